// The equalizer's curve model and its built-in presets.
#include "vornaudio/equalizer.h"

#include <algorithm>
#include <cmath>

namespace vornaudio {
namespace {

    // A NaN becomes 0 dB, moved to the nearest limit if 0 lies outside the range. It needs its own
    // test because std::clamp compares with less-than, which is false for NaN, and would hand it
    // straight through to the filter design.
    double within(double value, double low, double high)
    {
        return std::isnan(value) ? std::clamp(0.0, low, high) : std::clamp(value, low, high);
    }

} // namespace

std::vector<EqFilter> EqualizerCurve::activeFilters() const
{
    // Parametric filters are returned as stored, including those at 0 dB. Graphic bands become
    // peaking filters in band order, so a section's index stays tied to its slider.
    if (mode == EqMode::Parametric)
        return filters;
    std::vector<EqFilter> out;
    out.reserve(kGraphicBandCount);
    for (std::size_t i = 0; i < bands.size(); ++i)
        out.push_back({ FilterType::Peaking, kGraphicBandCentres[i], bands[i], kGraphicBandQ });
    return out;
}

bool EqualizerCurve::isTransparent() const
{
    if (!enabled)
        return true;
    // The comparisons with zero are exact, so even a 0.01 dB preamp or band gain keeps the stage
    // running.
    if (preamp != 0.0)
        return false;
    const auto active = activeFilters();
    return std::all_of(
        active.begin(), active.end(), [](const EqFilter& f) { return f.gain == 0.0; });
}

EqualizerCurve EqualizerCurve::clamped() const
{
    EqualizerCurve c = *this;
    if (c.mode == EqMode::Graphic)
        c.preamp = within(c.preamp, -kBandGainLimitDb, kBandGainLimitDb);
    else
        c.preamp = within(c.preamp, kPreampMinDb, kPreampMaxDb);
    for (double& b : c.bands)
        b = within(b, -kBandGainLimitDb, kBandGainLimitDb);
    // Filters beyond the limit are dropped from the end. The stage's section array has room for
    // exactly this many, so a longer list must not reach it.
    if (c.filters.size() > static_cast<std::size_t>(kMaxParametricFilters))
        c.filters.resize(static_cast<std::size_t>(kMaxParametricFilters));
    for (EqFilter& f : c.filters) {
        // Zero is no usable frequency or Q, so NaN gets a mid-range default here instead of going
        // through within().
        f.frequency = std::isnan(f.frequency)
            ? 1000.0
            : std::clamp(f.frequency, kFilterMinFrequency, kFilterMaxFrequency);
        f.gain = within(f.gain, -kFilterGainLimitDb, kFilterGainLimitDb);
        f.q = std::isnan(f.q) ? 0.71 : std::clamp(f.q, kFilterMinQ, kFilterMaxQ);
    }
    return c;
}

const std::vector<EqPreset>& builtInPresets()
{
    // dB at 31 62 125 250 500 1k 2k 4k 8k 16k Hz.
    static const std::vector<EqPreset> presets {
        { "Flat", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "Rock", { 4.5, 3.5, 2, -1, -2, -1, 1.5, 3, 4, 4.5 } },
        { "Pop", { -1, 0.5, 2.5, 4, 4.5, 3, 1, 0, -0.5, -1 } },
        { "Classical", { 0, 0, 0, 0, 0, 0, -2, -3, -3, -4.5 } },
        { "Bass", { 6, 5, 4, 2, 0.5, 0, 0, 0, 0, 0 } },
        { "Treble", { 0, 0, 0, 0, 0, 0.5, 2, 4, 5, 6 } },
        { "Vocal", { -2, -2, -1, 1, 3, 4, 3.5, 2, 0, -1 } },
    };
    return presets;
}

} // namespace vornaudio
