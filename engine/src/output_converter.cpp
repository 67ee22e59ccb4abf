// Channel mapping and rate conversion for the output (see output_converter.h).
#include "output_converter.h"

#include <algorithm>
#include <cmath>
#include <soxr.h>

namespace vornaudio::detail {
namespace {

    // Where each channel of the WAV order sits: a front side, the centre, LFE, or a rear or
    // side speaker of one side; back centre goes to both sides.
    enum Speaker { FrontLeft, FrontRight, Centre, Lfe, RearLeft, RearRight, RearCentre };

    // Speakers of 3..8 channels in the WAV (and FLAC) order.
    const std::vector<Speaker>& speakers(int channels)
    {
        // Indexed by channel count. Rows 0 to 2 stay empty because create() asks for a layout only
        // above two channels. The order inside a row must match the order of samples in a frame,
        // since entry ch sets the weight of input sample ch.
        static const std::vector<Speaker> table[9] = {
            {},
            {},
            {},
            { FrontLeft, FrontRight, Centre },
            { FrontLeft, FrontRight, RearLeft, RearRight },
            { FrontLeft, FrontRight, Centre, RearLeft, RearRight },
            { FrontLeft, FrontRight, Centre, Lfe, RearLeft, RearRight },
            { FrontLeft, FrontRight, Centre, Lfe, RearCentre, RearLeft, RearRight },
            { FrontLeft, FrontRight, Centre, Lfe, RearLeft, RearRight, RearLeft, RearRight },
        };
        return table[std::clamp(channels, 0, 8)];
    }

    constexpr double kMinus3dB = 0.7071067811865476;

} // namespace

OutputConverter::OutputConverter(int inRate, int inChannels, int outRate)
    : inRate_(inRate)
    , inChannels_(inChannels)
    , outRate_(outRate)
{
}

OutputConverter::~OutputConverter() { soxr_delete(resampler_); }

std::unique_ptr<OutputConverter> OutputConverter::create(int inRate, int inChannels, int outRate)
{
    // The upper limit of 8 matches the last row of the speaker table and the size of the weight
    // arrays below. The lower limit on inRate also keeps the division in convert() away from zero.
    if (inRate < 1000 || outRate < 1000 || inChannels < 1 || inChannels > 8)
        return nullptr;
    std::unique_ptr<OutputConverter> c(new OutputConverter(inRate, inChannels, outRate));
    if (inChannels > 2) {
        // Front sides in full, centre and rear at -3 dB, LFE left out; each side scaled so
        // that a full-scale signal on every input cannot clip.
        double l[8] = {}, r[8] = {};
        const auto& layout = speakers(inChannels);
        for (int ch = 0; ch < inChannels; ++ch) {
            switch (layout[ch]) {
            case FrontLeft:
                l[ch] = 1;
                break;
            case FrontRight:
                r[ch] = 1;
                break;
            case Centre:
            case RearCentre:
                l[ch] = r[ch] = kMinus3dB;
                break;
            case RearLeft:
                l[ch] = kMinus3dB;
                break;
            case RearRight:
                r[ch] = kMinus3dB;
                break;
            case Lfe:
                break;
            }
        }
        double sumL = 0, sumR = 0;
        for (int ch = 0; ch < inChannels; ++ch) {
            sumL += l[ch];
            sumR += r[ch];
        }
        // Every layout has both fronts, so neither sum is zero. With 5.1 input the left sum is 1 +
        // 0.7071 + 0.7071 = 2.4142, which gives 27146 for the front and 19195 each for centre and
        // rear, 65536 together.
        for (int ch = 0; ch < inChannels; ++ch) {
            c->left_.push_back(static_cast<std::int32_t>(std::lround(l[ch] / sumL * 65536)));
            c->right_.push_back(static_cast<std::int32_t>(std::lround(r[ch] / sumR * 65536)));
        }
    }
    if (!c->start())
        return nullptr;
    return c;
}

// Leaves resampler_ null when the rates are equal, which convert() takes as "copy the mapped
// frames". The resampler is made for two channels because mixToStereo() has already run by then.
bool OutputConverter::start()
{
    soxr_delete(resampler_);
    resampler_ = nullptr;
    if (inRate_ == outRate_)
        return true;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER; // silence stays silence, and the output is reproducible
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_ = soxr_create(inRate_, outRate_, 2, &error, &io, &quality, &runtime);
    if (error) {
        soxr_delete(resampler_);
        resampler_ = nullptr;
        return false;
    }
    return true;
}

void OutputConverter::reset()
{
    if (resampler_)
        soxr_clear(resampler_);
}

void OutputConverter::mixToStereo(const std::int16_t* in, long frames, std::int16_t* out) const
{
    // One and two channels must return before the weighted loop: create() fills left_ and right_
    // only for more than two.
    if (inChannels_ == 1) {
        for (long i = 0; i < frames; ++i)
            out[2 * i] = out[2 * i + 1] = in[i];
        return;
    }
    if (inChannels_ == 2) {
        std::copy(in, in + frames * 2, out);
        return;
    }
    for (long i = 0; i < frames; ++i, in += inChannels_) {
        // 64 bits are needed because the rounded weights can add up to slightly more than 65536.
        // For 7.1 a side gets 20996 + 3 * 14847 = 65537, and -32768 on all its inputs then sums to
        // -2147516416, below the 32-bit range.
        std::int64_t l = 0, r = 0;
        for (int ch = 0; ch < inChannels_; ++ch) {
            l += static_cast<std::int64_t>(in[ch]) * left_[ch];
            r += static_cast<std::int64_t>(in[ch]) * right_[ch];
        }
        // The shift takes the 1/65536 scale back out, rounding down. In the 7.1 case above it
        // yields -32769, which the clamp brings back to -32768 instead of letting it wrap to a
        // loud positive sample.
        out[2 * i] = static_cast<std::int16_t>(std::clamp<std::int64_t>(l >> 16, -32768, 32767));
        out[2 * i + 1]
            = static_cast<std::int16_t>(std::clamp<std::int64_t>(r >> 16, -32768, 32767));
    }
}

void OutputConverter::convert(const std::int16_t* in, long frames, std::vector<std::int16_t>& out)
{
    if (!in)
        frames = 0;
    const std::int16_t* stereo = in;
    if (in && inChannels_ != 2) {
        stereo_.resize(static_cast<std::size_t>(frames) * 2);
        mixToStereo(in, frames, stereo_.data());
        stereo = stereo_.data();
    }
    // Without a resampler nothing is held back between calls, so a flush gives an empty result.
    if (!resampler_) {
        if (stereo)
            out.assign(stereo, stereo + frames * 2);
        else
            out.clear();
        return;
    }
    // Room for what these frames make plus what the filter held back; a flush, or a block
    // that fills the room, takes more rounds.
    std::size_t room
        = static_cast<std::size_t>(static_cast<double>(frames) * outRate_ / inRate_) + 1024;
    // Sizes here count frames, and the vector holds two samples for each. 1152 frames from 44100
    // to 48000 Hz give 1253 + 1024 = 2277 frames of room, or 4554 samples.
    out.resize(room * 2);
    std::size_t produced = 0;
    std::size_t consumed = 0;
    const std::size_t total = stereo ? static_cast<std::size_t>(frames) : 0;
    while (true) {
        std::size_t used = 0, made = 0;
        // A null input tells soxr that the signal has ended, so it releases its held frames. The
        // output pointer is worked out anew each round because the resize below may move the
        // buffer.
        const soxr_error_t error
            = soxr_process(resampler_, stereo ? stereo + consumed * 2 : nullptr, total - consumed,
                &used, out.data() + produced * 2, room - produced, &made);
        if (error)
            break;
        consumed += used;
        produced += made;
        // Space left over shows that soxr had no more to give for now. A completely filled buffer
        // may hide further frames, so it takes another round even when all input is used.
        if (produced < room && consumed >= total)
            break;
        // A round that neither takes nor makes frames would repeat forever.
        if (used == 0 && made == 0)
            break;
        room += 4096;
        out.resize(room * 2);
    }
    // Cuts the unused room off, so the size of out tells the caller how many frames were made.
    out.resize(produced * 2);
}

} // namespace vornaudio::detail
