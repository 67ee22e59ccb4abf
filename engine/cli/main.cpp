// vornaudio: command-line player and probe on libvornaudio.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "vornaudio/engine.h"

namespace {

// One row of the table that both the usage text and the dispatch in main walk.
struct Command {
    const char* name;
    const char* arguments;
    const char* description;
    int (*run)(const CommandArgs&);
};

// For play this yields the string "play" and the address of playCommand, so name and function
// cannot drift apart.
#define VORNAUDIO_TABLE_ROW(name, arguments, description)                                          \
    Command { #name, arguments, description, &name##Command },
const Command kCommands[] = { VORNAUDIO_COMMANDS(VORNAUDIO_TABLE_ROW) };
#undef VORNAUDIO_TABLE_ROW

// Usage asked for goes to stdout with status 0; usage shown after a mistake goes to stderr with
// status 2.
int usage(FILE* out)
{
    std::fprintf(out, "usage: vornaudio [-v] COMMAND [ARGS]\n");
    std::fprintf(out, "  -v, --verbose\n      print the engine's diagnostics (why an open failed) on stderr\n");
    for (const auto& c : kCommands)
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.arguments, c.description);
    return out == stderr ? 2 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Options before the command: -v sends the engine's log lines to stderr.
    while (argc >= 2 && (std::strcmp(argv[1], "-v") == 0 || std::strcmp(argv[1], "--verbose") == 0)) {
        vornaudio::setLogSink(
            [](const std::string& line) { std::fprintf(stderr, "vornaudio: %s\n", line.c_str()); });
        // Shifting argv makes the next word argv[1] again, so the code below never sees the
        // option. A -v after the command's name is passed on to the command.
        ++argv;
        --argc;
    }
    if (argc < 2)
        return usage(stderr);
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0
        || std::strcmp(argv[1], "help") == 0)
        return usage(stdout);
    for (const auto& c : kCommands) {
        // argc is at least 2 here, so the range is valid and simply empty when no words follow.
        if (std::strcmp(argv[1], c.name) == 0)
            return c.run(CommandArgs(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "vornaudio: unknown command '%s'\n", argv[1]);
    return usage(stderr);
}
