// Test signals for fades and crossfades: sine WAV files written sample by sample (so their
// amplitude is exact, up to full scale), and the strength of one frequency in a stretch of
// played output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace enginetest {

// A 16-bit 44100 Hz stereo WAV of a sine of hz, both sides alike, from frame firstFrame of the
// sine (phase 0 at frame 0): two files cut from one sine continue each other. amplitude 1 is
// full scale (32767).
std::filesystem::path writeSineWav(const std::filesystem::path& path, double hz, double seconds,
    double amplitude, std::size_t firstFrame = 0);

// The amplitude (1 = full scale) of a sine of hz in the left side of frames [from, from + count)
// of interleaved stereo samples: one bin of a Fourier sum, exact for whole periods.
double toneAmplitude(
    const std::vector<std::int16_t>& samples, double hz, std::size_t from, std::size_t count);

// The largest difference between two consecutive samples of one side, over frames
// [from, to).
int largestStep(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to);

} // namespace enginetest
