// True peak by 4x oversampling (true_peak.h).
#include "true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vornaudio::detail {
namespace {

    // Odd, so one tap sits exactly at the centre, j = 24.
    constexpr int kTaps = 49;
    constexpr double kAlmostZero = 0.000001;
    constexpr std::size_t kBlockFrames = 4096;

    // Four floats, one instruction each where the processor has vectors (GCC and Clang lower
    // them to scalar code elsewhere).
    using Float4 = float __attribute__((vector_size(16)));

    // memcpy because the address can have any alignment: a tap's delay shifts the input by single
    // samples.
    inline Float4 load4(const float* p)
    {
        Float4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

} // namespace

// Lower rates get more oversampling: 48000 gives 4, 96000 gives 2, and from 192000 on the factor
// is 1, where no phases are built and add() finds the plain sample peak.
TruePeakMeter::TruePeakMeter(int channels, int sampleRate)
    : channels_(std::max(1, channels))
    , factor_(sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1)
{
    if (factor_ > 1) {
        // ITU-R BS.1770-4's interpolator as libebur128 builds it: a sinc of the oversampled
        // rate under a Hann window; each output phase takes every factor-th tap.
        phases_.resize(static_cast<std::size_t>(factor_));
        for (int j = 0; j < kTaps; ++j) {
            const double m = j - (kTaps - 1) / 2.0;
            double c = 1.0;
            // At the centre m is 0 and the quotient would be 0/0, so c keeps the sinc's limit, 1.
            if (std::fabs(m) > kAlmostZero)
                c = std::sin(m * M_PI / factor_) / (m * M_PI / factor_);
            c *= 0.5 * (1 - std::cos(2 * M_PI * j / (kTaps - 1)));
            // Dropping zero taps saves work and shortens the history. At factor 4, tap 24 goes to
            // phase 0 with delay 6; that phase's other taps fall on zeros of the sinc, so it is
            // left with one coefficient of 1.
            if (std::fabs(c) > kAlmostZero)
                phases_[static_cast<std::size_t>(j % factor_)].push_back(Tap { static_cast<float>(c), j / factor_ });
        }
        // The longest delay is how many earlier samples a block needs: 47 / 4 = 11 at factor 4, as
        // tap 48 has a window of 0.
        for (const auto& phase : phases_)
            for (const Tap& t : phase)
                history_ = std::max(history_, t.delay);
        // A phase that is the input itself, delayed, adds nothing to the sample peak.
        phases_.erase(std::remove_if(phases_.begin(), phases_.end(),
                          [](const std::vector<Tap>& p) { return p.size() == 1 && p[0].coefficient == 1.0f; }),
            phases_.end());
    }
    // Zeros stand for silence before the first sample.
    signal_.assign(static_cast<std::size_t>(channels_), std::vector<float>(static_cast<std::size_t>(history_), 0.0f));
}

// Takes interleaved frames, count per channel. Filter history and peak carry over between calls,
// so a stream may be split anywhere without changing the filter's input.
void TruePeakMeter::add(const std::int16_t* frames, std::size_t count)
{
    const auto channels = static_cast<std::size_t>(channels_);
    const auto history = static_cast<std::size_t>(history_);
    float largest = 0;
    while (count > 0) {
        const std::size_t n = std::min(count, kBlockFrames);
        // Rounded down to a multiple of 4, 10 to 8; scalar loops handle the rest.
        const std::size_t whole = n & ~std::size_t(3);
        sum_.resize(n);
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<float>& s = signal_[c];
            // Resizing keeps the leading history samples that the previous block moved there.
            s.resize(history + n);
            float* in = s.data() + history;
            for (std::size_t i = 0; i < n; ++i) {
                in[i] = static_cast<float>(frames[i * channels + c] / 32768.0);
                largest = std::max(largest, std::fabs(in[i]));
            }
            for (const std::vector<Tap>& phase : phases_) {
                std::fill(sum_.begin(), sum_.end(), 0.0f);
                float* out = sum_.data();
                for (const Tap& t : phase) {
                    // Reaches back into the history for the first samples; no delay exceeds
                    // history, so x stays inside the buffer.
                    const float* x = in - t.delay;
                    const Float4 k = { t.coefficient, t.coefficient, t.coefficient, t.coefficient };
                    std::size_t i = 0;
                    for (; i < whole; i += 4)
                        store4(out + i, load4(out + i) + k * load4(x + i));
                    for (; i < n; ++i)
                        out[i] += t.coefficient * x[i];
                }
                Float4 top = { 0, 0, 0, 0 };
                std::size_t i = 0;
                for (; i < whole; i += 4) {
                    const Float4 v = load4(out + i);
                    // Compares and selects lane by lane, giving four absolute values without a
                    // branch.
                    const Float4 a = v < 0 ? -v : v;
                    top = a > top ? a : top;
                }
                for (int lane = 0; lane < 4; ++lane)
                    largest = std::max(largest, top[lane]);
                for (; i < n; ++i)
                    largest = std::max(largest, std::fabs(out[i]));
            }
            // The last samples are the next block's history.
            std::memmove(s.data(), s.data() + n, history * sizeof(float));
        }
        frames += n * channels;
        count -= n;
    }
    peak_ = std::max(peak_, static_cast<double>(largest));
}

} // namespace vornaudio::detail
