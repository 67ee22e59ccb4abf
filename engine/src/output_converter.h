// Internal: turns a channel's decoded 16-bit PCM into the output's format, interleaved stereo
// at the output's rate. Channels are mapped first (mono to both sides at full level, more than
// two channels, taken in the WAV order, down-mixed), then libsoxr changes the rate.
//
// Lifecycle: made when a channel is made, used by its decoder thread (under the channel's
// decoder mutex), reset after a seek, destroyed with the channel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace vornaudio::detail {

class OutputConverter {
public:
    // True when data of this format must go through a converter to reach the output.
    static bool needed(int inRate, int inChannels, int outRate)
    {
        return inRate != outRate || inChannels != 2;
    }
    // nullptr when the format cannot be converted.
    static std::unique_ptr<OutputConverter> create(int inRate, int inChannels, int outRate);
    ~OutputConverter();

    // Replaces out with the stereo frames converted from frames input frames. in == nullptr
    // flushes what the resampler still holds (the end of the data).
    void convert(const std::int16_t* in, long frames, std::vector<std::int16_t>& out);
    // Forgets held data, as after a seek.
    void reset();

private:
    OutputConverter(int inRate, int inChannels, int outRate);
    bool start();
    void mixToStereo(const std::int16_t* in, long frames, std::int16_t* out) const;

    int inRate_;
    int inChannels_;
    int outRate_;
    // Down-mix weights per input channel, 1/65536 units (left, right).
    std::vector<std::int32_t> left_;
    std::vector<std::int32_t> right_;
    soxr* resampler_ = nullptr; // nullptr when the rates are equal
    std::vector<std::int16_t> stereo_;
};

} // namespace vornaudio::detail
