#include "equalizer_stage.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace vornaudio::detail {
namespace {

    // After a peak the limiter's gain rises back at this many dB a second: a constant rate
    // in dB keeps the gain nearly steady between the peaks of a deeply limited tone (a
    // linear approach to unity would rise most when the gain is lowest, and modulate it).
    constexpr double kLimiterReleaseDbPerSecond = 40.0;

#if defined(__SSE2__)
    // Flushes denormals to zero while the stage runs: a filter's state decaying in silence
    // would otherwise reach them after some seconds and slow every operation on it.
    class FlushDenormals {
    public:
        FlushDenormals()
            : saved_(_mm_getcsr())
        {
            _mm_setcsr(saved_ | 0x8040); // FTZ | DAZ
        }
        ~FlushDenormals() { _mm_setcsr(saved_); }

    private:
        unsigned saved_;
    };
#else
    struct FlushDenormals { };
#endif

} // namespace

void EqualizerStage::setCurve(const EqualizerCurve& curve)
{
    std::lock_guard lock(writerMutex_);
    curve_ = curve.clamped();
    publish();
}

EqualizerCurve EqualizerStage::curve() const
{
    std::lock_guard lock(writerMutex_);
    return curve_;
}

void EqualizerStage::setRate(int rate)
{
    std::lock_guard lock(writerMutex_);
    if (rate == rate_)
        return;
    rate_ = rate;
    publish();
}

EqualizerStage::CoefficientSet EqualizerStage::design(const EqualizerCurve& curve, int rate)
{
    CoefficientSet set;
    set.fadeFrames = std::max(1, rate * kEqualizerFadeMs / 1000);
    set.release = std::pow(10.0, kLimiterReleaseDbPerSecond / 20.0 / rate);
    if (curve.isTransparent())
        return set;
    set.bypass = false;
    set.preamp = std::pow(10.0, curve.preamp / 20.0);
    // Graphic mode keeps all ten sections, also at 0 dB, so that moving one slider keeps the
    // filters' state; a parametric filter at 0 dB is left out (it would pass the signal
    // unchanged).
    for (const EqFilter& f : curve.activeFilters()) {
        if (curve.mode == EqMode::Parametric && f.gain == 0.0)
            continue;
        set.sections[static_cast<std::size_t>(set.count++)] = designBiquad(f, rate);
    }
    return set;
}

void EqualizerStage::publish()
{
    slots_[static_cast<std::size_t>(back_)] = design(curve_, rate_);
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndexMask;
}

bool EqualizerStage::beginBlock()
{
    if (fadeLeft_ == 0 && (middle_.load(std::memory_order_acquire) & kFresh)) {
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndexMask;
        const CoefficientSet& next = slots_[static_cast<std::size_t>(front_)];
        fading_ = current_;
        fadingState_ = currentState_;
        // The same sections with other gains go on from the running state (the smoothest
        // start); anything else starts from rest and is faded in.
        if (next.bypass || current_.bypass || next.count != current_.count)
            currentState_ = {};
        if (current_.bypass)
            limiterGain_ = 1.0;
        current_ = next;
        if (!(fading_.bypass && current_.bypass)) {
            fadeTotal_ = current_.fadeFrames;
            fadeLeft_ = fadeTotal_;
        }
    }
    return !current_.bypass || fadeLeft_ > 0;
}

inline EqualizerStage::Lanes EqualizerStage::runChain(
    const CoefficientSet& set, ChainState& state, Lanes x)
{
    if (set.bypass)
        return x;
    // Transposed direct form II: two state values per section and channel.
    Lanes y = x * set.preamp;
    for (int k = 0; k < set.count; ++k) {
        const BiquadCoefficients& c = set.sections[static_cast<std::size_t>(k)];
        Lanes& z1 = state.z1[static_cast<std::size_t>(k)];
        Lanes& z2 = state.z2[static_cast<std::size_t>(k)];
        const Lanes out = c.b0 * y + z1;
        z1 = c.b1 * y - c.a1 * out + z2;
        z2 = c.b2 * y - c.a2 * out;
        y = out;
    }
    return y;
}

// A peak limiter without look-ahead, linked across both channels: a sample that would pass
// the ceiling lowers the gain at once to just what keeps it there; the gain then recovers
// smoothly, so the waveform is scaled rather than clipped.
inline EqualizerStage::Lanes EqualizerStage::limit(Lanes y, double release)
{
    double g = std::min(1.0, limiterGain_ * release);
    const double peak = std::max(std::fabs(y[0]), std::fabs(y[1]));
    if (peak * g > kLimiterCeiling)
        g = kLimiterCeiling / peak;
    limiterGain_ = g;
    return y * g;
}

void EqualizerStage::process(const std::int32_t* in, std::int16_t* out, std::size_t frames)
{
    const FlushDenormals flush;
    const double release = current_.release;
    auto write = [&](std::size_t i, Lanes y) {
        y = limit(y, release);
        for (int ch = 0; ch < 2; ++ch) {
            const double v = std::clamp(y[ch], -32768.0, 32767.0);
            out[2 * i + static_cast<std::size_t>(ch)]
                = static_cast<std::int16_t>(v < 0 ? v - 0.5 : v + 0.5);
        }
    };
    std::size_t i = 0;
    // The old curve fades out while the new one fades in, both running on the same input.
    for (; i < frames && fadeLeft_ > 0; ++i) {
        const Lanes x = { static_cast<double>(in[2 * i]), static_cast<double>(in[2 * i + 1]) };
        const Lanes from = runChain(fading_, fadingState_, x);
        const Lanes to = runChain(current_, currentState_, x);
        const double w = 1.0 - static_cast<double>(--fadeLeft_) / fadeTotal_;
        write(i, from + (to - from) * w);
    }
    if (current_.bypass) {
        for (; i < frames; ++i)
            write(i, Lanes { static_cast<double>(in[2 * i]), static_cast<double>(in[2 * i + 1]) });
        return;
    }
    for (; i < frames; ++i) {
        const Lanes x = { static_cast<double>(in[2 * i]), static_cast<double>(in[2 * i + 1]) };
        write(i, runChain(current_, currentState_, x));
    }
}

EqualizerStage& outputEqualizer()
{
    // Never destroyed: an audio thread may still run at exit.
    static EqualizerStage* stage = new EqualizerStage;
    return *stage;
}

} // namespace vornaudio::detail
