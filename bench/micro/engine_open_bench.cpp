// Engine open latency on local files (SDL's dummy output unless SDL_AUDIODRIVER says otherwise):
//  - BM_OpenToFirstSample: from the open call until the output has taken the first samples of
//    the channel (its position moves); target under 20 ms median. The output callback runs
//    once per 1024-frame block (23 ms), so about half a block of that is waiting for the
//    device's next turn.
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

void BM_OpenToFirstSample(benchmark::State& state, const char* name)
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
    std::vector<double> times;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> phase(0, 23000);
    for (auto _ : state) {
        // Opens come at any moment of the output's 23 ms cycle, not just after a block.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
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

BENCHMARK_CAPTURE(BM_OpenToFirstSample, mp3, "long.mp3")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, flac, "long.flac")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, ogg, "tone.ogg")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_OpenToFirstSample, mod, "tone.xm")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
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
