// What a crossfade costs over a gapless join: the process CPU time of playing the last 4 s of
// one MP3 file and all of a second (6 s) on the null device (real time, no sound card), joined
// gapless and with a 3 s crossfade, and the CPU time of decoding those 3 s of the second file
// alone. Both modes decode the same audio; the crossfade mixes two channels over the overlap
// (and plays 3 s less): the crossfade row should cost no more than the gapless row plus the
// third. The counter ahead_MB is the resident memory that the opened-ahead second file adds,
// from before it was opened to the end of the run, in each mode.
#include "vornaudio/engine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace va = vornaudio;

constexpr double kFirstSeconds = 12.0;
constexpr double kSecondSeconds = 6.0;
constexpr int kOverlapMs = 3000;
constexpr double kPlayedOfFirst = 4.0; // its last seconds

struct Files {
    std::string first, second;
};
const Files& files()
{
    static const Files f = [] {
        const fs::path dir
            = fs::temp_directory_path() / ("vorn_crossfade_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        auto make = [&](const char* name, int hz, double seconds) {
            const fs::path mp3 = dir / name;
            const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                    "\"sine=frequency="
                + std::to_string(hz) + ":sample_rate=44100:duration=" + std::to_string(seconds)
                + "\" -ac 2 -c:a libmp3lame -b:a 192k '" + mp3.string() + "'";
            if (std::system(cmd.c_str()) != 0)
                std::abort();
            return mp3.string();
        };
        return Files { make("first.mp3", 440, kFirstSeconds),
            make("second.mp3", 1000, kSecondSeconds) };
    }();
    return f;
}

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Plays the end of the first file and the whole second one, joined with `overlapMs` (0:
// gapless).
void playAcrossTheJoin(benchmark::State& state, int overlapMs)
{
    const Files& f = files();
    double ahead = 0;
    for (auto _ : state) {
        if (!va::openOutput(0))
            std::abort();
        const va::Handle first = va::openFile(f.first);
        if (!first)
            std::abort();
        va::setPosition(first, va::secondsToBytes(first, kFirstSeconds - kPlayedOfFirst));
        va::play(first);
        const double before = residentMegabytes();
        const va::Handle second = va::openFile(f.second);
        std::atomic<bool> ended { false };
        if (!second || !va::setFollower(first, second, overlapMs)
            || !va::setSync(second, va::SyncType::End, [&](va::Handle) { ended = true; }))
            std::abort();
        waitUntil([&] { return ended.load(); });
        ahead += residentMegabytes() - before;
        va::freeChannel(first);
        va::freeChannel(second);
        va::closeOutput();
    }
    state.counters["ahead_MB"]
        = benchmark::Counter(ahead / static_cast<double>(state.iterations()));
}

void BM_PlayAcrossGaplessJoin(benchmark::State& state) { playAcrossTheJoin(state, 0); }
BENCHMARK(BM_PlayAcrossGaplessJoin)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_PlayAcrossCrossfade(benchmark::State& state) { playAcrossTheJoin(state, kOverlapMs); }
BENCHMARK(BM_PlayAcrossCrossfade)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The yardstick: decoding the overlap of the second file, as fast as it goes.
void BM_DecodeOverlapOfSecondFile(benchmark::State& state)
{
    const Files& f = files();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        const va::Handle h = va::openFile(f.second, va::kDecodeOnly);
        if (!h)
            std::abort();
        const std::int64_t want = va::secondsToBytes(h, kOverlapMs / 1000.0);
        std::int64_t got = 0;
        while (got < want) {
            const std::int64_t n = va::decode(h, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            got += n;
        }
        va::freeChannel(h);
    }
}
BENCHMARK(BM_DecodeOverlapOfSecondFile)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
