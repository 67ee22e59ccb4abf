// vornaudio info FILE...: type, length in whole seconds and the seven tag fields; for a CUE
// sheet its tracks, each with its file and its start and length in samples of that file.
#include <cstdio>

#include "commands.h"
#include "cue_tracks_of.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

namespace {

// "track: N", "title:", "file:", "start:" and "length:" (samples; -1 unknown) or "error:" of
// each track. false when the sheet is refused.
bool printSheet(const std::string& path)
{
    // A track that cannot play is printed with its error and the listing goes on; false is kept
    // for a sheet that could not be read at all.
    std::vector<CliCueTrack> tracks;
    std::string error;
    if (!cueTracksOf(path, tracks, error)) {
        std::fprintf(stderr, "vornaudio: %s\n", error.c_str());
        return false;
    }
    std::printf("tracks: %zu\n", tracks.size());
    for (const CliCueTrack& t : tracks) {
        std::printf("\ntrack: %d\ntitle: %s\n", t.position, t.title.c_str());
        if (!t.error.empty()) {
            std::printf("error: %s\n", t.error.c_str());
            continue;
        }
        std::printf("file: %s\n", t.file.c_str());
        // The span is opened for decoding just to learn its sample rate, channel count and length,
        // then freed again.
        const vornaudio::Handle h = vornaudio::openFileSpan(t.file, t.span, vornaudio::kDecodeOnly);
        if (!h) {
            std::printf("error: cannot open the span\n");
            continue;
        }
        const int rate = vornaudio::sampleRate(h);
        const long long bytes = vornaudio::length(h);
        // Length is counted in bytes, two per sample and channel: 176400 bytes of stereo are
        // 176400 / 4 = 44100 samples. A negative length stays -1 instead of being divided.
        const long long frames = bytes < 0 ? -1 : bytes / (2 * vornaudio::channelCount(h));
        std::printf("start: %lld\nlength: %lld\n",
            static_cast<long long>(vornaudio::cdFramesToSamples(t.span.start, rate)), frames);
        vornaudio::freeChannel(h);
    }
    return true;
}

} // namespace

// Handles the arguments one by one. One that fails sets the status to 1 and the rest are still
// printed; a call without files returns 2.
int infoCommand(const CommandArgs& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "usage: vornaudio info FILE...\n");
        return 2;
    }
    struct Field {
        // key is the label printed, id the name handed to TagFields::field. The array order is the
        // output order.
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
        if (isCueSheetName(path)) {
            // The file heading appears when several arguments were given. first puts a blank line
            // between entries but none before the first one printed, even if earlier files failed
            // to open.
            if (args.size() > 1)
                std::printf("%sfile: %s\n", first ? "" : "\n", path.c_str());
            first = false;
            if (!printSheet(path))
                status = 1;
            continue;
        }
        // Modules have an opener of their own, tried once the general one has refused the file.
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
        // The cast drops the fraction, so 59.9 seconds print as 59; a negative value prints as -1.
        std::printf("length: %lld\n", seconds < 0 ? -1LL : static_cast<long long>(seconds));
        const vornaudio::TagFields tags = vornaudio::readTags(h);
        for (const auto& f : fields)
            std::printf("%s: %s\n", f.key, tags.field(f.id).c_str());
        vornaudio::freeChannel(h);
    }
    return status;
}
