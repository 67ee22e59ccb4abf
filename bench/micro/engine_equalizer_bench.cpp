// The equalizer stage alone, as the mixer runs it on an output block of 2048 stereo frames:
// ten graphic bands, sixteen parametric filters, a block during a cross-fade (both curves
// computed), and the bypass test of a transparent curve. per_frame is the time of one
// stereo frame (targets: 15 ns for ten bands, 25 ns for sixteen filters).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "../../engine/src/equalizer_stage.h"

namespace va = vornaudio;
using va::detail::EqualizerStage;

namespace {

constexpr std::size_t kFrames = 2048;

std::vector<std::int32_t> block()
{
    std::vector<std::int32_t> in(kFrames * 2);
    for (std::size_t i = 0; i < kFrames; ++i) {
        in[2 * i] = static_cast<std::int32_t>(8000 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0));
        in[2 * i + 1] = static_cast<std::int32_t>(8000 * std::sin(2 * std::numbers::pi * 660 * i / 44100.0));
    }
    return in;
}

va::EqualizerCurve tenBands()
{
    va::EqualizerCurve c;
    c.enabled = true;
    c.bands = { 4, -3, 2, 1, -2, 3, -1, 2, 4, -3 };
    c.preamp = -4;
    return c;
}

va::EqualizerCurve sixteenFilters()
{
    va::EqualizerCurve c;
    c.enabled = true;
    c.mode = va::EqMode::Parametric;
    c.preamp = -6;
    for (int i = 0; i < va::kMaxParametricFilters; ++i) {
        const auto type = i == 0 ? va::FilterType::LowShelf
            : i == 15            ? va::FilterType::HighShelf
                                 : va::FilterType::Peaking;
        c.filters.push_back({ type, 30.0 * std::pow(1.5, i), (i % 2 ? -2.5 : 3.0), 1.2 });
    }
    return c;
}

void run(benchmark::State& state, const va::EqualizerCurve& curve, bool fading)
{
    EqualizerStage stage;
    stage.setRate(48000);
    stage.setRate(44100);
    const auto in = block();
    std::vector<std::int16_t> out(kFrames * 2);
    stage.setCurve(curve);
    stage.beginBlock();
    va::EqualizerCurve other = curve;
    other.preamp -= 1;
    bool flip = false;
    for (auto _ : state) {
        if (fading) {
            // Every block starts a new cross-fade, which lasts 882 of its frames.
            state.PauseTiming();
            stage.setCurve(flip ? curve : other);
            flip = !flip;
            state.ResumeTiming();
        }
        if (stage.beginBlock())
            stage.process(in.data(), out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per frame (shown as e.g. "12.3n").
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TenGraphicBands(benchmark::State& s) { run(s, tenBands(), false); }
void BM_SixteenParametricFilters(benchmark::State& s) { run(s, sixteenFilters(), false); }
void BM_TenBandsCrossFading(benchmark::State& s) { run(s, tenBands(), true); }
void BM_TransparentBypassed(benchmark::State& s)
{
    va::EqualizerCurve flat;
    flat.enabled = true;
    run(s, flat, false);
}

} // namespace

BENCHMARK(BM_TenGraphicBands);
BENCHMARK(BM_SixteenParametricFilters);
BENCHMARK(BM_TenBandsCrossFading);
BENCHMARK(BM_TransparentBypassed);
BENCHMARK_MAIN();
