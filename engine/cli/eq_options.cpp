/*
 * Builds an equalizer curve from either a command-line band list or a parametric text file. Both
 * functions hand back nullopt and fill in a message for the user on failure, so the caller has
 * just one check to make before applying the curve.
 */
#include "eq_options.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vornaudio/equalizer_text.h"

namespace {

// A whole decimal number, sign allowed ("+6", "-3.5").
bool parseSigned(const std::string& text, double& value)
{
    // strtod stops at the first character it cannot use, so "6dB" fails the end test. Empty text
    // would pass that test and is refused separately; an overflowing number becomes infinite and
    // fails isfinite.
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

} // namespace

std::optional<vornaudio::EqualizerCurve> graphicCurveFromOption(
    const std::string& text, std::string& error)
{
    vornaudio::EqualizerCurve curve;
    curve.enabled = true;
    curve.mode = vornaudio::EqMode::Graphic;
    std::stringstream items(text);
    std::string item;
    // A band given twice keeps its last gain, and an empty item between two commas is an error.
    while (std::getline(items, item, ',')) {
        const auto colon = item.find(':');
        double gain = 0;
        if (colon == std::string::npos || !parseSigned(item.substr(colon + 1), gain)) {
            error = "not FREQ:GAIN: " + item;
            return std::nullopt;
        }
        std::string freq = item.substr(0, colon);
        if (freq == "preamp") {
            curve.preamp = gain;
            continue;
        }
        // "16k" becomes 16 with scale 1000, so 16000 is compared with the band centres.
        double scale = 1;
        if (!freq.empty() && (freq.back() == 'k' || freq.back() == 'K')) {
            freq.pop_back();
            scale = 1000;
        }
        double hz = 0;
        bool found = false;
        if (parseSigned(freq, hz)) {
            for (std::size_t i = 0; i < vornaudio::kGraphicBandCentres.size(); ++i) {
                if (std::fabs(vornaudio::kGraphicBandCentres[i] - hz * scale) < 0.5) {
                    curve.bands[i] = gain;
                    found = true;
                }
            }
        }
        if (!found) {
            error = "no band at " + item.substr(0, colon)
                + " Hz (bands: 31 62 125 250 500 1000 2000 4000 8000 16000)";
            return std::nullopt;
        }
    }
    // Gains are not range-checked above; clamped() is applied to the finished curve instead.
    return curve.clamped();
}

std::optional<vornaudio::EqualizerCurve> curveFromParametricEqFile(
    const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    const std::string text { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    const auto read = vornaudio::readParametricEq(text);
    if (!read.curve) {
        error = path + ": not a ParametricEQ.txt"
            + (read.line > 0 ? " (line " + std::to_string(read.line) + ")" : std::string());
        return std::nullopt;
    }
    return read.curve;
}
