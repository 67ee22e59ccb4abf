// vornaudio devices: the output devices by number, as --device takes them.
#include <cstdio>

#include "commands.h"
#include "vornaudio/engine.h"

int devicesCommand(const CommandArgs& args)
{
    for (int i = 1;; ++i) {
        const auto name = vornaudio::deviceName(i);
        if (!name)
            break;
        std::printf("%d: %s\n", i, name->c_str());
    }
    return 0;
}
