// vornaudio info FILE...: type, length in whole seconds and the seven tag fields.
#include <cstdio>

#include "commands.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

int infoCommand(const CommandArgs& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "usage: vornaudio info FILE...\n");
        return 2;
    }
    struct Field {
        const char* key;
        const char* id;
    };
    static constexpr Field fields[] = {
        { "track", "%TRCK" },
        { "title", "%TITL" },
        { "artist", "%ARTI" },
        { "album", "%ALBM" },
        { "genre", "%GNRE" },
        { "year", "%YEAR" },
        { "comment", "%CMNT" },
    };
    int status = 0;
    bool first = true;
    for (const auto& path : args) {
        vornaudio::Handle h = vornaudio::openFile(path, vornaudio::kDecodeOnly);
        if (!h)
            h = vornaudio::openModule(path, vornaudio::kDecodeOnly);
        if (!h) {
            std::fprintf(stderr, "vornaudio: cannot open %s\n", path.c_str());
            status = 1;
            continue;
        }
        if (args.size() > 1) {
            if (!first)
                std::printf("\n");
            std::printf("file: %s\n", path.c_str());
        }
        first = false;
        const double seconds = vornaudio::bytesToSeconds(h, vornaudio::length(h));
        std::printf("type: %s\n", typeName(vornaudio::channelType(h)).c_str());
        std::printf("length: %lld\n", seconds < 0 ? -1LL : static_cast<long long>(seconds));
        const vornaudio::TagFields tags = vornaudio::readTags(h);
        for (const auto& f : fields)
            std::printf("%s: %s\n", f.key, tags.field(f.id).c_str());
        vornaudio::freeChannel(h);
    }
    return status;
}
