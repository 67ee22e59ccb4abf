#!/usr/bin/env python3
"""The engine's files depend on each other without a circle.

  dependency_cycles.py SOURCE_DIR OBJECTS

Two checks: no header of SOURCE_DIR includes itself through other headers (#include "..."),
and no object file of OBJECTS (a ;-separated list, the objects of libvornaudio) uses a symbol
of another object that in turn, directly or through others, uses one of its own. Prints each
circle and exits 1 when there is one.
"""
import os
import re
import subprocess
import sys


def strongly_connected(nodes, edges):
    """Tarjan's algorithm: the components of more than one node (the circles)."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1 or v in edges.get(v, ()):
                out.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in nodes:
        if v not in index:
            visit(v)
    return out


def include_circles(source_dir):
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
    files = []
    for root, _, names in os.walk(source_dir):
        files += [os.path.join(root, n) for n in names if n.endswith((".h", ".cpp"))]
    edges = {}
    for f in files:
        with open(f, encoding="utf-8", errors="replace") as text:
            for name in include.findall(text.read()):
                target = os.path.normpath(os.path.join(os.path.dirname(f), name))
                if os.path.exists(target):
                    edges.setdefault(f, set()).add(target)
    return [[os.path.relpath(p, source_dir) for p in c] for c in strongly_connected(files, edges)]


def object_circles(objects):
    owner, used = {}, {}
    # One run of nm for all objects: the global symbols each defines (T, D, B, R, V; weak
    # inline copies, W, belong to no one file) or uses (U).
    out = subprocess.run(["nm", "-g", "-A", *objects], capture_output=True, text=True, check=True)
    for line in out.stdout.splitlines():
        where, _, rest = line.rpartition(": ") if ": " in line else line.partition(":")
        parts = rest.split()
        if len(parts) == 2 and parts[0] == "U":
            used.setdefault(where, set()).add(parts[1])
        elif len(parts) == 3 and parts[1] in "TDBRV":
            owner.setdefault(parts[2], where)
    used = {o: used.get(o, set()) for o in objects}
    edges = {o: {owner[s] for s in used[o] if s in owner and owner[s] != o} for o in objects}
    common = os.path.commonpath(objects) if objects else ""
    return [[os.path.relpath(p, common) for p in c] for c in strongly_connected(objects, edges)]


def main():
    source_dir, objects = sys.argv[1], [o for o in sys.argv[2].split(";") if o]
    if not objects:
        print("no object files given")
        return 1
    failed = False
    for circle in include_circles(source_dir):
        print("headers including each other in a circle:", " -> ".join(circle))
        failed = True
    for circle in object_circles(objects):
        print("files using each other in a circle:", ", ".join(circle))
        failed = True
    if not failed:
        print(f"no circles among the engine's files ({len(objects)} objects)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
