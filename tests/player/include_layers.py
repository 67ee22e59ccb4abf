#!/usr/bin/env python3
"""The player's folders include one another downwards only.

  include_layers.py PLAYER_DIR

player/shell/ builds the window and connects every part; the parts below it (playback/,
playlist/, trackinfo/, online/, presentation/) know nothing of it, so each can be built and
tested without the window. Prints every #include of a lower folder that names player/shell/
and exits 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main():
    player = sys.argv[1]
    faults = []
    for folder in sorted(os.listdir(player)):
        path = os.path.join(player, folder)
        if folder == "shell" or not os.path.isdir(path):
            continue
        for root, _, files in os.walk(path):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                file = os.path.join(root, name)
                with open(file, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1).startswith(("player/shell/", "shell/", "../shell/")):
                            faults.append(f"{os.path.relpath(file, player)}:{number}: {m.group(1)}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
