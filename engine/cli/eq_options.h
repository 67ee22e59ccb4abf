// The equalizer options of vornaudio play.
#pragma once

#include <optional>
#include <string>

#include "vornaudio/equalizer.h"

// --eq "FREQ:GAIN,...": graphic bands by their centre frequency in Hz ("1000:+6", "16000:-3";
// "1k" and "16k" also do) and optionally "preamp:DB". nullopt with a message in error when
// a frequency is no band centre or a value is no number.
std::optional<vornaudio::EqualizerCurve> graphicCurveFromOption(
    const std::string& text, std::string& error);

// --eq-file PATH: a ParametricEQ.txt. nullopt with a message in error when the file cannot
// be read or is not understood.
std::optional<vornaudio::EqualizerCurve> curveFromParametricEqFile(
    const std::string& path, std::string& error);
