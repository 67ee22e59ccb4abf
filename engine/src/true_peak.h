// Internal: the true peak of 16-bit PCM (ITU-R BS.1770-4, Annex 2): the largest magnitude of
// the signal oversampled 4 times (2 times from 96 kHz, not at all from 192 kHz) by a 49-tap
// Hann-windowed sinc, the very interpolator libebur128 uses, so both give the same values.
//
// It exists because libebur128's own true-peak path computes each of the 4 output phases tap
// by tap through an index table and a double accumulator, which made it most of a ReplayGain
// scan's CPU time; this one filters a block at a time with the taps in the outer loop and four
// samples per step. The filter's history carries over from one add() to the next, so a stream
// may be fed in blocks of any size. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornaudio::detail {

class TruePeakMeter {
public:
    TruePeakMeter(int channels, int sampleRate);
    // Interleaved frames of `channels` samples.
    void add(const std::int16_t* frames, std::size_t count);
    // The largest true peak of any channel so far, 1.0 = full scale; never below the sample peak.
    double peak() const { return peak_; }

private:
    struct Tap {
        float coefficient;
        int delay; // in input samples
    };
    int channels_;
    int factor_;
    int history_ = 0; // input samples of history a block needs
    std::vector<std::vector<Tap>> phases_; // the phases that interpolate (not the pure delay)
    std::vector<std::vector<float>> signal_; // per channel: history, then the current block
    std::vector<float> sum_;
    double peak_ = 0;
};

} // namespace vornaudio::detail
