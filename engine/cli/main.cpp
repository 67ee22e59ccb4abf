// vornaudio: command-line player and probe on libvornaudio.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
    const char* name;
    const char* arguments;
    const char* description;
    int (*run)(const CommandArgs&);
};

#define VORNAUDIO_TABLE_ROW(name, arguments, description)                                          \
    Command { #name, arguments, description, &name##Command },
const Command kCommands[] = { VORNAUDIO_COMMANDS(VORNAUDIO_TABLE_ROW) };
#undef VORNAUDIO_TABLE_ROW

int usage(FILE* out)
{
    std::fprintf(out, "usage: vornaudio COMMAND [ARGS]\n");
    for (const auto& c : kCommands)
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.arguments, c.description);
    return out == stderr ? 2 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage(stderr);
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0
        || std::strcmp(argv[1], "help") == 0)
        return usage(stdout);
    for (const auto& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0)
            return c.run(CommandArgs(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "vornaudio: unknown command '%s'\n", argv[1]);
    return usage(stderr);
}
