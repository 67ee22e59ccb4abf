// Moving from one CUE track to the next must cost no more CPU than playing on: the process CPU
// time of 3 s of playback on the null device (real time, no sound card) that crosses a track
// boundary continued by the same decoder (continueSpan), against 3 s within one track of the
// same FLAC image. Compare the two rows' CPU columns.
#include "vornaudio/engine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace va = vornaudio;

const std::string& image()
{
    static const std::string path = [] {
        const fs::path dir = fs::temp_directory_path() / ("vorn_cue_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path flac = dir / "image.flac";
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "\"aevalsrc=exprs='0.4*sin(2*PI*(300+5*t)*t)|0.4*sin(2*PI*(450+3*t)*t)':"
                                "s=44100:d=20\" '"
            + flac.string() + "'";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
        return flac.string();
    }();
    return path;
}

constexpr std::int64_t kBoundary = 10 * 75; // CD frames: the second track starts at 10 s
constexpr double kBefore = 1.5; // seconds played before the boundary
constexpr double kAfter = 1.5; // and after it

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void BM_PlayAcrossContinuedTrackBoundary(benchmark::State& state)
{
    const std::string& path = image();
    for (auto _ : state) {
        if (!va::openOutput(0))
            std::abort();
        const va::Handle h = va::openFileSpan(path, { 0, kBoundary });
        std::atomic<bool> continued { false };
        va::setSync(h, va::SyncType::Continued, [&](va::Handle) { continued = true; });
        if (!h || !va::continueSpan(h, -1))
            std::abort();
        va::setPosition(h, va::secondsToBytes(h, 10.0 - kBefore));
        va::play(h);
        waitUntil([&] {
            return continued.load() && va::bytesToSeconds(h, va::position(h)) >= kAfter;
        });
        va::freeChannel(h);
        va::closeOutput();
    }
}
BENCHMARK(BM_PlayAcrossContinuedTrackBoundary)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_PlayOnWithinOneTrack(benchmark::State& state)
{
    const std::string& path = image();
    for (auto _ : state) {
        if (!va::openOutput(0))
            std::abort();
        const va::Handle h = va::openFileSpan(path, { 0, -1 });
        if (!h)
            std::abort();
        va::setPosition(h, va::secondsToBytes(h, 10.0 - kBefore));
        va::play(h);
        waitUntil([&] { return va::bytesToSeconds(h, va::position(h)) >= 10.0 + kAfter; });
        va::freeChannel(h);
        va::closeOutput();
    }
}
BENCHMARK(BM_PlayOnWithinOneTrack)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
