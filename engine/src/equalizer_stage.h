// Internal: the equalizer stage of the output's mixer (see vornaudio/equalizer.h).
//
// Coefficients reach the audio thread through a triple buffer of preallocated sets: a writer
// designs the new set into its back slot and swaps it with the middle slot, marked fresh; the
// mixer, at the start of a block, swaps a fresh middle slot with its front one. Neither side
// waits for the other, and the audio thread never allocates or locks.
//
// Threads: setCurve, curve and setRate from any thread (serialised among themselves by the
// writer mutex); beginBlock and process on the audio thread only, under the output's mix lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "biquad.h"
#include "vornaudio/equalizer.h"

namespace vornaudio::detail {

class EqualizerStage {
public:
    EqualizerStage() = default;
    EqualizerStage(const EqualizerStage&) = delete;
    EqualizerStage& operator=(const EqualizerStage&) = delete;

    // Any thread.
    void setCurve(const EqualizerCurve& curve);
    EqualizerCurve curve() const;
    // The output's sample rate, for the filters' design; the curve is designed anew.
    void setRate(int rate);

    // Audio thread, once per block before process: takes up a newly set curve (unless the
    // last change is still fading in) and says whether the block must go through process.
    // False means bypassed: the mixer writes its sum as it would without an equalizer.
    bool beginBlock();
    // Audio thread: the mixed block (16-bit scale, with headroom) filtered, limited and
    // rounded into out.
    void process(const std::int32_t* in, std::int16_t* out, std::size_t frames);

    // Largest sample the limiter lets through (-0.18 dBFS), so rounding never clips.
    static constexpr double kLimiterCeiling = 0.98 * 32768.0;

private:
    static constexpr int kMaxSections = kMaxParametricFilters;

public:
    // Two doubles, left and right: one SSE2 register, so both channels cost one operation.
    using Lanes = double __attribute__((vector_size(16)));
    // A section's coefficients, each held twice (for both lanes).
    struct SectionLanes {
        Lanes b0, b1, b2, a1, a2;
    };
    struct CoefficientSet {
        bool bypass = true;
        int count = 0;
        Lanes preamp = { 1.0, 1.0 }; // linear
        int fadeFrames = 882;
        double release = 1.0; // factor per frame of the limiter's recovery toward unity gain
        std::array<SectionLanes, kMaxSections> sections {};
    };
    struct ChainState {
        std::array<Lanes, kMaxSections> z1 {};
        std::array<Lanes, kMaxSections> z2 {};
    };

private:
    static CoefficientSet design(const EqualizerCurve& curve, int rate);
    void publish(); // under writerMutex_

    static constexpr int kFresh = 4;
    static constexpr int kIndexMask = 3;
    std::array<CoefficientSet, 3> slots_ {};
    std::atomic<int> middle_ { 1 };

    // Writer side, guarded by writerMutex_.
    mutable std::mutex writerMutex_;
    EqualizerCurve curve_;
    int rate_ = 44100;
    int back_ = 0;

    // Audio thread only.
    int front_ = 2;
    CoefficientSet current_;
    ChainState currentState_;
    CoefficientSet fading_; // the set being faded out while fadeLeft_ > 0
    ChainState fadingState_;
    int fadeLeft_ = 0;
    int fadeTotal_ = 1;
    double limiterGain_ = 1.0;
};

// The stage of the process-wide output (never destroyed).
EqualizerStage& outputEqualizer();

} // namespace vornaudio::detail
