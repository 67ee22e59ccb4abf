#include "tone_signal.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

namespace enginetest {

std::filesystem::path writeSineWav(const std::filesystem::path& path, double hz, double seconds,
    double amplitude, std::size_t firstFrame)
{
    const auto frames = static_cast<std::uint32_t>(seconds * 44100);
    const std::uint32_t dataBytes = frames * 4;
    std::ofstream o(path, std::ios::binary);
    auto le32 = [&](std::uint32_t v) {
        const char b[4] = { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
        o.write(b, 4);
    };
    auto le16 = [&](std::uint16_t v) {
        const char b[2] = { char(v), char(v >> 8) };
        o.write(b, 2);
    };
    o.write("RIFF", 4);
    le32(36 + dataBytes);
    o.write("WAVEfmt ", 8);
    le32(16);
    le16(1); // PCM
    le16(2);
    le32(44100);
    le32(44100 * 4);
    le16(4);
    le16(16);
    o.write("data", 4);
    le32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * 32767.0
            * std::sin(2 * std::numbers::pi * hz * static_cast<double>(firstFrame + i) / 44100.0);
        const auto s = static_cast<std::int16_t>(std::lrint(v));
        le16(static_cast<std::uint16_t>(s));
        le16(static_cast<std::uint16_t>(s));
    }
    return path;
}

double toneAmplitude(
    const std::vector<std::int16_t>& samples, double hz, std::size_t from, std::size_t count)
{
    double re = 0;
    double im = 0;
    std::size_t n = 0;
    for (std::size_t i = from; i < from + count && 2 * i < samples.size(); ++i, ++n) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0;
        re += samples[2 * i] * std::cos(phase);
        im += samples[2 * i] * std::sin(phase);
    }
    return n == 0 ? 0.0 : 2.0 * std::hypot(re, im) / static_cast<double>(n) / 32767.0;
}

int largestStep(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to)
{
    int largest = 0;
    for (std::size_t i = from + 1; i < to && 2 * i + 1 < samples.size(); ++i)
        for (std::size_t side = 0; side < 2; ++side)
            largest
                = std::max(largest, std::abs(samples[2 * i + side] - samples[2 * (i - 1) + side]));
    return largest;
}

} // namespace enginetest
