// Engine open latency on local files (SDL's dummy output unless SDL_AUDIODRIVER says otherwise):
//  - BM_OpenToFirstSample: from the open call until the output has taken the first samples of
//    the channel (its position moves); target under 20 ms median. Two situations:
//    idle: nothing has played for a while, so the output device is closed and opens for the
//      channel; SDL asks for the first block at once.
//    running: another channel is playing, so the device runs and takes the new channel's
//      first samples on its next turn (one output block is 2048 frames, 46 ms; try
//      VORN_OUTPUT_FRAMES=1024).
//  - BM_ProbeOpen: a decode-only open with length and type, as the player's length probes do.
// Needs the fixtures (ctest -R make_media, or tests/fixtures/make_media.sh build/fixtures).
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "vornaudio/engine.h"

namespace va = vornaudio;
using Clock = std::chrono::steady_clock;

namespace {

std::string fixture(const char* name) { return std::string(VORN_FIXTURE_DIR) + "/" + name; }

va::Handle openAny(const std::string& path, std::uint32_t flags = 0)
{
    va::Handle h = va::openFile(path, flags);
    return h ? h : va::openModule(path, flags);
}

void BM_OpenToFirstSample(benchmark::State& state, const char* name, bool running)
{
    const std::string path = fixture(name);
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("fixture missing");
        return;
    }
    ::setenv("SDL_AUDIODRIVER", std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "dummy", 1);
    if (!va::outputIsOpen() && !va::openOutput(1)) {
        state.SkipWithError("no output");
        return;
    }
    va::Handle other = 0;
    if (running) {
        other = openAny(fixture("long.flac"));
        va::setOption(va::Option::StreamVolume, 10000);
        va::play(other);
    }
    std::vector<double> times;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> phase(0, 46000);
    for (auto _ : state) {
        state.PauseTiming();
        if (running) // opens come at any moment of the running output's cycle
            std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
        else // long enough for the output to close its idle device
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
        state.ResumeTiming();
        const auto start = Clock::now();
        const va::Handle h = openAny(path);
        va::play(h);
        while (h && va::position(h) <= 0 && Clock::now() - start < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        va::freeChannel(h);
    }
    va::freeChannel(other);
    std::sort(times.begin(), times.end());
    if (!times.empty())
        state.counters["median_ms"] = times[times.size() / 2] * 1000;
}

void BM_ProbeOpen(benchmark::State& state, const char* name)
{
    const std::string path = fixture(name);
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("fixture missing");
        return;
    }
    for (auto _ : state) {
        const va::Handle h = openAny(path, va::kDecodeOnly);
        benchmark::DoNotOptimize(va::length(h));
        va::freeChannel(h);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_OpenToFirstSample, mp3_idle, "long.mp3", false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, mp3_running, "long.mp3", true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, flac_idle, "long.flac", false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, flac_running, "long.flac", true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, ogg_idle, "tone.ogg", false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, ogg_running, "tone.ogg", true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, mod_idle, "tone.xm", false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, mod_running, "tone.xm", true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_ProbeOpen, mp3, "long.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProbeOpen, flac, "long.flac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProbeOpen, m4a, "tone.m4a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProbeOpen, mod, "tone.mod")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    va::closeOutput();
    return 0;
}
