// vornaudio scan [--album] [--no-write] [--sample-peak] [--modules] [--jobs N] FILE...:
// measures the loudness of files (EBU R128) and writes their ReplayGain tags.
//
// One line per track, then (with --album) one per album, on stdout:
//   track -20.00 LUFS  gain +2.00 dB  peak 0.100000  FILE
//   album -20.00 LUFS  gain +2.00 dB  peak 0.100000  ALBUM (FOLDER)
// Silence reads "-inf LUFS" with a gain of +0.00 dB. Files that were skipped or failed are named
// on stderr with the reason; the exit status is 1 when any file failed.
#include <cmath>
#include <cstdio>
#include <string>

#include "commands.h"
#include "vornaudio/replaygain_scan.h"
#include "vornaudio/tags.h"

namespace {

std::string loudnessText(double lufs)
{
    if (!std::isfinite(lufs))
        return "-inf";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", lufs);
    return buffer;
}

void printLine(const char* kind, const vornaudio::Loudness& l, const std::string& name)
{
    std::printf("%s %s LUFS  gain %s  peak %s  %s\n", kind, loudnessText(l.lufs).c_str(),
        vornaudio::formatGainDb(vornaudio::replayGainDb(l.lufs)).c_str(),
        vornaudio::formatPeak(l.peak).c_str(), name.c_str());
}

std::string albumName(const std::string& firstPath)
{
    const auto slash = firstPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : firstPath.substr(0, slash);
    const std::string album = vornaudio::readFileTags(firstPath).album;
    return album.empty() ? folder : album + " (" + folder + ")";
}

int usage()
{
    std::fprintf(stderr,
        "usage: vornaudio scan [--album] [--no-write] [--sample-peak] [--modules] [--jobs N] FILE...\n"
        "  --album        album values too, for files grouped by album tag and folder\n"
        "  --no-write     measure only, leave the files as they are\n"
        "  --sample-peak  sample peaks instead of true peaks\n"
        "  --modules      scan tracker modules and game music too\n"
        "  --jobs N       N files at a time (default: one per core)\n");
    return 2;
}

} // namespace

int scanCommand(const CommandArgs& args)
{
    vornaudio::ScanOptions options;
    options.grouping = vornaudio::AlbumGrouping::None;
    options.background = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--album") {
            options.grouping = vornaudio::AlbumGrouping::ByTagAndFolder;
        } else if (a == "--no-write") {
            options.writeTags = false;
        } else if (a == "--sample-peak") {
            options.peak = vornaudio::PeakMode::Sample;
        } else if (a == "--modules") {
            options.includeModules = true;
        } else if (a == "--jobs") {
            long n = 0;
            if (i + 1 >= args.size() || !parseInt(args[i + 1], n) || n < 1 || n > 256)
                return usage();
            options.workers = static_cast<int>(n);
            ++i;
        } else if (a == "--") {
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.empty())
        return usage();

    vornaudio::ReplayGainScan scan(files, options);
    scan.start();
    scan.wait();
    const std::vector<vornaudio::ScanFileReport> reports = scan.reports();

    // Album by album, in the order of their first files; each album's line after its tracks.
    std::size_t albums = 0;
    for (const auto& r : reports)
        albums = std::max(albums, r.album + 1);
    int status = 0;
    for (std::size_t a = 0; a < albums; ++a) {
        const vornaudio::ScanFileReport* first = nullptr;
        for (const auto& r : reports) {
            if (r.album != a)
                continue;
            if (r.measured) {
                printLine("track", r.track, r.path);
                if (!first)
                    first = &r;
            }
            if (r.issue == vornaudio::ScanIssue::None)
                continue;
            const bool failed = vornaudio::isFailure(r.issue);
            if (failed)
                status = 1;
            std::fprintf(stderr, "vornaudio: %s: %s%s%s%s\n", r.path.c_str(), failed ? "" : "skipped: ",
                vornaudio::describe(r.issue), r.detail.empty() ? "" : ": ", r.detail.c_str());
        }
        if (first && first->albumLoudness)
            printLine("album", *first->albumLoudness, albumName(first->path));
    }
    std::fflush(stdout);
    return status;
}
