// The output's equalizer: a graphic curve of ten bands at the ISO octave centres, or a
// parametric list of up to 16 filters (peaking, low shelf, high shelf), each with a preamp.
// It processes the mixed output after every channel's volume and ReplayGain, in double
// precision, and ends in a soft limiter, so a boosted curve never clips.
//
// A new curve is heard from the next output block on, cross-faded from the old one over
// kEqualizerFadeMs, so moving a slider during playback does not click. A curve that changes
// nothing (off, or a preamp of 0 dB and every filter at 0 dB) is not computed at all: the
// output is then bit for bit what it is without an equalizer.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vornaudio {

enum class FilterType { Peaking, LowShelf, HighShelf };

// One filter after the Audio EQ Cookbook (R. Bristow-Johnson): a peaking filter's gain is
// exact at its frequency; a shelf's Q shapes its slope (0.71 is the usual, flattest one).
struct EqFilter {
    FilterType type = FilterType::Peaking;
    double frequency = 1000.0; // Hz
    double gain = 0.0; // dB
    double q = 0.71;
    bool operator==(const EqFilter&) const = default;
};

enum class EqMode { Graphic, Parametric };

constexpr int kGraphicBandCount = 10;
inline constexpr std::array<double, kGraphicBandCount> kGraphicBandCentres { 31, 62, 125, 250,
    500, 1000, 2000, 4000, 8000, 16000 };
// Each band is a peaking filter one octave wide.
constexpr double kGraphicBandQ = 1.41;
constexpr double kBandGainLimitDb = 12.0; // bands and the graphic preamp: -12..+12 dB
constexpr int kMaxParametricFilters = 16;
// Parametric values are kept within these (imported curves rarely come near them).
constexpr double kFilterGainLimitDb = 30.0;
constexpr double kPreampMinDb = -30.0;
constexpr double kPreampMaxDb = 12.0;
constexpr double kFilterMinQ = 0.05;
constexpr double kFilterMaxQ = 40.0;
constexpr double kFilterMinFrequency = 10.0;
constexpr double kFilterMaxFrequency = 24000.0; // above half the output rate: held just below it
constexpr int kEqualizerFadeMs = 20;

struct EqualizerCurve {
    bool enabled = false;
    EqMode mode = EqMode::Graphic;
    double preamp = 0.0; // dB
    std::array<double, kGraphicBandCount> bands {}; // dB, graphic mode
    std::vector<EqFilter> filters; // parametric mode
    bool operator==(const EqualizerCurve&) const = default;

    // The filters the curve applies in its mode: the ten bands as peaking filters at their
    // centres, or the parametric list.
    std::vector<EqFilter> activeFilters() const;
    // True when applying the curve changes nothing: off, or a preamp of 0 dB with every
    // active filter at 0 dB.
    bool isTransparent() const;
    // The same curve with every value within its range and at most kMaxParametricFilters
    // filters; NaN counts as 0 dB.
    EqualizerCurve clamped() const;
};

// Applies the curve to the output (any thread; clamped first). It holds for outputs opened
// later, too.
void setEqualizer(const EqualizerCurve& curve);
// The curve last set (clamped); off and flat at first.
EqualizerCurve equalizer();

struct EqPreset {
    const char* name;
    std::array<double, kGraphicBandCount> bands;
};
// The built-in graphic presets: Flat, Rock, Pop, Classical, Bass, Treble, Vocal.
const std::vector<EqPreset>& builtInPresets();

} // namespace vornaudio
