// Native FLAC decoded by libFLAC: the length from STREAMINFO, sample-exact seeks, 4..32-bit
// samples brought to 16 bits.
#include <FLAC/stream_decoder.h>
#include <algorithm>
#include <cstring>
#include <vector>

#include "decoder.h"
#include "vornaudio/engine.h"

namespace vornaudio::detail {
namespace {

    // process_single() calls that make no sample in a row before the data counts as ended
    // (a damaged file can keep the decoder looking for a frame).
    constexpr int kMaxIdleSteps = 64;

    // The decoder is driven by pull: read() runs libFLAC one step at a time, libFLAC calls
    // onWrite() inside that step, and onWrite() leaves 16-bit samples in pending_ for read() to
    // copy out. open() must succeed first, because it sets the channel count that read() divides
    // by.
    class FlacDecoder final : public Decoder {
    public:
        FlacDecoder()
            : decoder_(FLAC__stream_decoder_new())
        {
        }
        ~FlacDecoder() override
        {
            // Also reached after a failed open(); finish() returns at once on a decoder that was
            // never initialised.
            if (decoder_) {
                FLAC__stream_decoder_finish(decoder_);
                FLAC__stream_decoder_delete(decoder_);
            }
        }

        bool open(const std::string& path)
        {
            if (!decoder_)
                return false;
            // Has to come before the init call, since libFLAC refuses settings on an initialised
            // decoder.
            FLAC__stream_decoder_set_md5_checking(decoder_, false);
            // libFLAC keeps this as the client pointer for its callbacks, so the object must stay
            // at its address from here on.
            if (FLAC__stream_decoder_init_file(decoder_, path.c_str(), &FlacDecoder::onWrite,
                    &FlacDecoder::onMetadata, &FlacDecoder::onError, this)
                != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return false;
            // onMetadata() runs inside this call and fills the format fields; haveInfo_ stays
            // false when no STREAMINFO came.
            if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || !haveInfo_)
                return false;
            if (rate_ < 1000 || rate_ > 768000 || channels_ < 1 || channels_ > 8 || bits_ < 4
                || bits_ > 32)
                return false;
            return true;
        }

        int sampleRate() const override { return rate_; }
        int channelCount() const override { return channels_; }
        std::int64_t lengthFrames() const override { return length_; }
        std::uint32_t type() const override { return ctype::kStreamOther; }

        long read(std::int16_t* out, long frames) override
        {
            long done = 0;
            int idle = 0;
            while (done < frames) {
                // pending_ counts samples and pendingPos_ counts frames: 8192 stereo samples are
                // 4096 frames.
                const std::size_t pendingFrames = pending_.size() / channels_;
                if (pendingPos_ < pendingFrames) {
                    // A block may outlast the request: after read() takes 1000 of 4096 frames,
                    // pendingPos_ is 1000 and the next call goes on from there.
                    const std::size_t n
                        = std::min<std::size_t>(frames - done, pendingFrames - pendingPos_);
                    std::memcpy(out + done * channels_, pending_.data() + pendingPos_ * channels_,
                        n * channels_ * sizeof(std::int16_t));
                    pendingPos_ += n;
                    done += static_cast<long>(n);
                    idle = 0;
                    continue;
                }
                // Tested only once pending_ is used up, so the last block is delivered before the
                // end is reported by a short count.
                if (ended_)
                    break;
                pending_.clear();
                pendingPos_ = 0;
                const bool ok = FLAC__stream_decoder_process_single(decoder_);
                const auto state = FLAC__stream_decoder_get_state(decoder_);
                // The states from OGG_ERROR upwards are failures too, so one comparison covers
                // them.
                if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM
                    || state >= FLAC__STREAM_DECODER_OGG_ERROR)
                    ended_ = true; // what this step made is still handed out above
                // Metadata and rejected frames also leave pending_ empty. The 65th such step in a
                // row ends the stream; copying any frames resets the count.
                if (pending_.empty() && ++idle > kMaxIdleSteps)
                    ended_ = true;
            }
            return done;
        }

        bool seek(std::int64_t frame) override
        {
            // With an unknown length (-1) only negative targets are refused here, and libFLAC
            // decides the rest.
            if (frame < 0 || (length_ >= 0 && frame > length_))
                return false;
            pending_.clear();
            pendingPos_ = 0;
            ended_ = false;
            // libFLAC refuses a target equal to the total, so the end position is handled without
            // it.
            if (length_ >= 0 && frame == length_) {
                ended_ = true; // at the very end there is nothing left to decode
                return true;
            }
            // The frame holding the target arrives through onWrite() during the seek, cut so
            // that it starts at the target.
            if (FLAC__stream_decoder_seek_absolute(decoder_, static_cast<FLAC__uint64>(frame)))
                return true;
            // After a seek error libFLAC decodes nothing more until it is flushed.
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_SEEK_ERROR)
                FLAC__stream_decoder_flush(decoder_);
            // Drops whatever onWrite() delivered during the failed seek, so read() cannot play
            // audio from a stray position.
            pending_.clear();
            return false;
        }

    private:
        static FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*,
            const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
        {
            auto* self = static_cast<FlacDecoder*>(client);
            const unsigned channels = frame->header.channels;
            const unsigned bits
                = frame->header.bits_per_sample ? frame->header.bits_per_sample : self->bits_;
            // Frames that disagree with STREAMINFO are not played (the format is fixed).
            if (channels != static_cast<unsigned>(self->channels_) || bits < 4 || bits > 32)
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            const unsigned blocksize = frame->header.blocksize;
            // Appends instead of overwriting, so a block delivered earlier in the same step or
            // seek is kept.
            const std::size_t base = self->pending_.size();
            self->pending_.resize(base + static_cast<std::size_t>(blocksize) * channels);
            std::int16_t* out = self->pending_.data() + base;
            for (unsigned ch = 0; ch < channels; ++ch) {
                const FLAC__int32* in = buffer[ch];
                // libFLAC hands over one array per channel; starting at ch and stepping by the
                // channel count interleaves them.
                std::int16_t* o = out + ch;
                if (bits == 16) {
                    for (unsigned i = 0; i < blocksize; ++i, o += channels)
                        *o = static_cast<std::int16_t>(in[i]);
                } else if (bits > 16) {
                    // Keeps the top 16 bits without rounding or dither: for 24-bit input the shift
                    // is 8, and 0x123456 becomes 0x1234.
                    const unsigned shift = bits - 16;
                    for (unsigned i = 0; i < blocksize; ++i, o += channels)
                        *o = static_cast<std::int16_t>(in[i] >> shift);
                } else {
                    // Scales up to full range: for 8-bit input the shift is 8, and 100 becomes
                    // 25600. The unsigned cast keeps negative samples from being shifted left as
                    // signed values.
                    const unsigned shift = 16 - bits;
                    for (unsigned i = 0; i < blocksize; ++i, o += channels)
                        *o = static_cast<std::int16_t>(static_cast<std::uint32_t>(in[i]) << shift);
                }
            }
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void onMetadata(
            const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
        {
            auto* self = static_cast<FlacDecoder*>(client);
            if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
                return;
            const auto& info = metadata->data.stream_info;
            self->rate_ = static_cast<int>(info.sample_rate);
            self->channels_ = static_cast<int>(info.channels);
            self->bits_ = info.bits_per_sample;
            // A total of 0 in STREAMINFO means unknown, which becomes -1 here.
            self->length_
                = info.total_samples > 0 ? static_cast<std::int64_t>(info.total_samples) : -1;
            self->haveInfo_ = true;
        }

        static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
        {
            // Damaged frames are skipped; the decoder finds the next one itself.
        }

        FLAC__StreamDecoder* decoder_;
        bool haveInfo_ = false;
        int rate_ = 0;
        int channels_ = 0;
        unsigned bits_ = 16;
        std::int64_t length_ = -1;
        // Interleaved samples not yet handed out; read() empties it before each decoding step.
        std::vector<std::int16_t> pending_;
        std::size_t pendingPos_ = 0;
        // Stops further decoding until a seek() clears it.
        bool ended_ = false;
    };

} // namespace

std::unique_ptr<Decoder> openFlacFile(const std::string& path)
{
    auto d = std::make_unique<FlacDecoder>();
    if (!d->open(path))
        return nullptr;
    return d;
}

} // namespace vornaudio::detail
