#include "equalizer_stage.h"

#include <algorithm>
#include <cmath>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
    const double preamp = std::pow(10.0, curve.preamp / 20.0);
    set.preamp = Lanes { preamp, preamp };
    // Graphic mode keeps all ten sections, also at 0 dB, so that moving one slider keeps the
    // filters' state; a parametric filter at 0 dB is left out (it would pass the signal
    // unchanged).
    for (const EqFilter& f : curve.activeFilters()) {
        if (curve.mode == EqMode::Parametric && f.gain == 0.0)
            continue;
        const BiquadCoefficients c = designBiquad(f, rate);
        set.sections[static_cast<std::size_t>(set.count++)] = SectionLanes { Lanes { c.b0, c.b0 },
            Lanes { c.b1, c.b1 }, Lanes { c.b2, c.b2 }, Lanes { c.a1, c.a1 }, Lanes { c.a2, c.a2 } };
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

namespace {

    using Lanes = EqualizerStage::Lanes;

    struct Chain {
        const EqualizerStage::CoefficientSet* set;
        EqualizerStage::ChainState* state;
    };
    // What a block changes besides its output: the limiter's gain and the fade's progress.
    struct Progress {
        double limiterGain;
        int fadeLeft;
        int fadeTotal;
        double release;
    };

    // One frame through a chain of sections in transposed direct form II (two state values
    // per section and channel).
    __attribute__((always_inline)) inline Lanes runChain(const Chain& c, Lanes x)
    {
        if (c.set->bypass)
            return x;
        Lanes y = x * c.set->preamp;
        const int count = c.set->count;
        const EqualizerStage::SectionLanes* s = c.set->sections.data();
        Lanes* z1 = c.state->z1.data();
        Lanes* z2 = c.state->z2.data();
        for (int k = 0; k < count; ++k) {
            const Lanes out = s[k].b0 * y + z1[k];
            z1[k] = s[k].b1 * y + z2[k] - s[k].a1 * out;
            z2[k] = s[k].b2 * y - s[k].a2 * out;
            y = out;
        }
        return y;
    }

    // The block: the current chain (and, while the fade lasts, the old one beside it, blended
    // from old to new), then a peak limiter without look-ahead, linked across both channels:
    // a sample that would pass the ceiling lowers the gain at once to just what keeps it
    // there; the gain then recovers at a constant rate in dB, so the waveform is scaled rather
    // than clipped. Built for two instruction sets, chosen at load time: the baseline and one
    // with fused multiply-add, which halves the work of each section.
    __attribute__((target_clones("arch=x86-64-v3", "default"))) void runBlock(
        const std::int32_t* in, std::int16_t* out, std::size_t frames, Chain current,
        Chain fading, Progress& p)
    {
        constexpr double ceiling = EqualizerStage::kLimiterCeiling;
        for (std::size_t i = 0; i < frames; ++i) {
            const Lanes x = { static_cast<double>(in[2 * i]), static_cast<double>(in[2 * i + 1]) };
            Lanes y = runChain(current, x);
            if (p.fadeLeft > 0) {
                const Lanes from = runChain(fading, x);
                const double w = 1.0 - static_cast<double>(--p.fadeLeft) / p.fadeTotal;
                y = from + (y - from) * w;
            }
            double g = std::min(1.0, p.limiterGain * p.release);
            const double peak = std::max(std::fabs(y[0]), std::fabs(y[1]));
            if (peak * g > ceiling)
                g = ceiling / peak;
            p.limiterGain = g;
            y *= g;
#if defined(__SSE2__)
            // Rounded to nearest (the default rounding mode), saturated to 16 bits.
            const __m128i n = _mm_cvtpd_epi32(reinterpret_cast<__m128d>(y));
            const int packed = _mm_cvtsi128_si32(_mm_packs_epi32(n, n));
            std::memcpy(out + 2 * i, &packed, sizeof packed);
#else
            for (int ch = 0; ch < 2; ++ch)
                out[2 * i + ch] = static_cast<std::int16_t>(
                    std::lrint(std::clamp(y[ch], -32768.0, 32767.0)));
#endif
        }
    }

} // namespace

void EqualizerStage::process(const std::int32_t* in, std::int16_t* out, std::size_t frames)
{
    const FlushDenormals flush;
    Progress p { limiterGain_, fadeLeft_, fadeTotal_, current_.release };
    runBlock(in, out, frames, { &current_, &currentState_ }, { &fading_, &fadingState_ }, p);
    limiterGain_ = p.limiterGain;
    fadeLeft_ = p.fadeLeft;
}

EqualizerStage& outputEqualizer()
{
    // Never destroyed: an audio thread may still run at exit.
    static EqualizerStage* stage = new EqualizerStage;
    return *stage;
}

} // namespace vornaudio::detail
