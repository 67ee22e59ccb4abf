// Equalizer curves as text: AutoEq's ParametricEQ.txt (the format Equalizer APO reads, in
// which AutoEq publishes its headphone corrections), and the short forms the player keeps
// in its settings.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vornaudio/equalizer.h"

namespace vornaudio {

// Why a ParametricEQ.txt was refused.
enum class ParametricEqError {
    None,
    NoFilters, // neither a preamp nor one filter line that is on
    BadLine, // a line that is none of the forms below, or a number that is no number
    UnsupportedType, // a filter that is on, of a type other than PK, LSC or HSC
    OutOfRange, // a frequency, gain or Q outside the limits of vornaudio/equalizer.h
    TooManyFilters, // more than kMaxParametricFilters filters that are on
};

struct ParametricEqRead {
    // The curve, in parametric mode and enabled; empty on an error.
    std::optional<EqualizerCurve> curve;
    ParametricEqError error = ParametricEqError::None;
    int line = 0; // 1-based line of the error; 0 when the error is not one line's
};

// Reads the text of a ParametricEQ.txt:
//   Preamp: -6.2 dB
//   Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70
//   Filter 2: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71
// LS and HS (with a Q) are read as LSC and HSC. Filters that are OFF, blank lines and
// comments ("#") are skipped; several preamp lines add up. Keywords match without regard to
// case. A file that is not entirely understood gives an error and no curve.
ParametricEqRead readParametricEq(std::string_view text);

// The curve in the same format: its preamp and its active filters (a graphic curve as ten
// peaking filters at the band centres), whether or not it is enabled. Lines end in "\n".
std::string writeParametricEq(const EqualizerCurve& curve);

// A number as the settings and files show it: at most two decimals, no trailing zeros
// ("-3.1", "105", "0.71").
std::string formatEqNumber(double value);

// The ten band gains as "0,1.5,-3,...". A text with other than ten numbers gives nullopt.
std::string formatBands(const std::array<double, kGraphicBandCount>& bands);
std::optional<std::array<double, kGraphicBandCount>> parseBands(std::string_view text);

// A filter list as "PK 105 -3.1 0.7;LSC 105 5.5 0.71" (type, Hz, dB, Q); empty for none. A
// text that is not such a list gives nullopt.
std::string formatFilters(const std::vector<EqFilter>& filters);
std::optional<std::vector<EqFilter>> parseFilters(std::string_view text);

} // namespace vornaudio
