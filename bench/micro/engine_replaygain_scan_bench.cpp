// Playback beside a ReplayGain scan: does the output keep up, and what does the scan cost the
// output thread?
//
// Plays PLAYFILE for SECONDS through SDL's disk driver twice in one process: once alone and once
// while ReplayGain scans of FILES run one after the other on the engine's workers (one per core,
// below playback's priority, no tags written: the player's Scan ReplayGain without the writes).
// For each run it prints one line:
//   alone: output-cpu-s-per-min=X underruns=N
//   scan: output-cpu-s-per-min=Y underruns=M files=K
// output-cpu is the CPU time of SDL's audio thread (the one that mixes the channels and writes
// the output) from /proc/self/task/TID/schedstat, in nanoseconds, scaled to a minute;
// underruns counts the runs of 16 or more silent frames between the first and the last sound of
// the recorded output: PLAYFILE must be a continuous tone (the bench's play60.flac).
//
// Usage: engine_replaygain_scan_bench [--scan-first] PLAYFILE SECONDS FILE...
// (--scan-first: the run beside the scan comes first, so that repetitions can alternate the
// order and neither run always pays for a cold start.)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "vornaudio/engine.h"
#include "vornaudio/replaygain_scan.h"

namespace va = vornaudio;
namespace fs = std::filesystem;

namespace {

// The thread ids of this process whose name begins with prefix.
std::vector<std::string> threadsNamed(const std::string& prefix)
{
    std::vector<std::string> out;
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0)
            out.emplace_back(e->d_name);
    }
    ::closedir(d);
    return out;
}

// Nanoseconds the thread has run so far.
std::uint64_t threadRunNs(const std::string& tid)
{
    std::ifstream in("/proc/self/task/" + tid + "/schedstat");
    std::uint64_t ns = 0;
    in >> ns;
    return ns;
}

int underruns(const fs::path& raw)
{
    std::error_code ec;
    const auto bytes = fs::file_size(raw, ec);
    if (ec)
        return -1;
    std::ifstream in(raw, std::ios::binary);
    std::vector<std::int16_t> pcm(bytes / 2);
    in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    const std::size_t frames = pcm.size() / 2;
    auto silent = [&](std::size_t f) { return pcm[2 * f] == 0 && pcm[2 * f + 1] == 0; };
    std::size_t first = 0;
    while (first < frames && silent(first))
        ++first;
    std::size_t last = frames;
    while (last > first && silent(last - 1))
        --last;
    int gaps = 0;
    std::size_t run = 0;
    for (std::size_t f = first; f < last; ++f) {
        run = silent(f) ? run + 1 : 0;
        if (run == 16)
            ++gaps;
    }
    return gaps;
}

struct Run {
    double cpuPerMinute = -1;
    int gaps = -1;
    std::size_t files = 0;
};

Run play(const std::string& file, double seconds, const std::vector<std::string>* scanFiles)
{
    Run r;
    const fs::path raw = fs::temp_directory_path() / ("vorn_rg_bench_" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    if (!va::openOutput(1)) {
        std::fprintf(stderr, "engine_replaygain_scan_bench: no output\n");
        return r;
    }
    const va::Handle h = va::openFile(file);
    if (!h || !va::play(h)) {
        std::fprintf(stderr, "engine_replaygain_scan_bench: cannot play %s\n", file.c_str());
        va::closeOutput();
        return r;
    }
    std::vector<std::string> audio;
    for (int i = 0; i < 200 && audio.empty(); ++i) {
        audio = threadsNamed("SDLAudio");
        if (audio.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::atomic<bool> stop { false };
    std::atomic<std::size_t> scanned { 0 };
    std::thread scanner;
    if (scanFiles) {
        scanner = std::thread([&] {
            while (!stop.load()) {
                va::ScanOptions options;
                options.grouping = va::AlbumGrouping::None;
                options.writeTags = false;
                va::ReplayGainScan scan(*scanFiles, options);
                scan.start();
                while (!scan.progress().finished && !stop.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                scan.cancel();
                scan.wait();
                for (const auto& report : scan.reports())
                    scanned += report.measured;
            }
        });
    }
    std::uint64_t before = 0;
    for (const auto& t : audio)
        before += threadRunNs(t);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)
        && va::state(h) == va::State::Playing)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::uint64_t after = 0;
    for (const auto& t : audio)
        after += threadRunNs(t);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    if (scanner.joinable())
        scanner.join();
    va::freeChannel(h);
    va::closeOutput();
    if (!audio.empty())
        r.cpuPerMinute = (after - before) / 1e9 * 60.0 / elapsed;
    r.gaps = underruns(raw);
    r.files = scanned.load();
    fs::remove(raw);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const bool scanFirst = argc > 1 && std::string(argv[1]) == "--scan-first";
    if (scanFirst) {
        ++argv;
        --argc;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: engine_replaygain_scan_bench [--scan-first] PLAYFILE SECONDS FILE...\n");
        return 2;
    }
    const std::string file = argv[1];
    const double seconds = std::atof(argv[2]);
    const std::vector<std::string> files(argv + 3, argv + argc);
    Run alone;
    Run scan;
    if (scanFirst) {
        scan = play(file, seconds, &files);
        alone = play(file, seconds, nullptr);
    } else {
        alone = play(file, seconds, nullptr);
        scan = play(file, seconds, &files);
    }
    std::printf("alone: output-cpu-s-per-min=%.5f underruns=%d\n", alone.cpuPerMinute, alone.gaps);
    std::printf("scan: output-cpu-s-per-min=%.5f underruns=%d files=%zu\n", scan.cpuPerMinute, scan.gaps, scan.files);
    return alone.gaps < 0 || scan.gaps < 0 ? 1 : 0;
}
