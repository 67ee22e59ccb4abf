// Ogg Vorbis decoded by libvorbisfile: the length from the last granule position, sample-exact
// seeks (ov_pcm_seek). More than two channels are put into the WAV order the output's down-mix
// expects.
#include <algorithm>
#include <cstring>
#include <vector>
#include <vorbis/vorbisfile.h>

#include "decoder.h"
#include "vornaudio/engine.h"

namespace vornaudio::detail {
namespace {

    // For 3..8 channels: the Vorbis channel that goes to each position of the WAV order
    // (front left, front right, centre, LFE, back left/right, side left/right).
    constexpr int kWavOrder[9][8] = {
        {}, {}, {}, { 0, 2, 1 }, // L C R -> L R C
        { 0, 1, 2, 3 }, // quadraphonic: the same
        { 0, 2, 1, 3, 4 }, // L C R BL BR
        { 0, 2, 1, 5, 3, 4 }, // L C R BL BR LFE
        { 0, 2, 1, 6, 5, 3, 4 }, // L C R SL SR BC LFE
        { 0, 2, 1, 7, 5, 6, 3, 4 }, // L C R SL SR BL BR LFE
    };

    class VorbisDecoder final : public Decoder {
    public:
        ~VorbisDecoder() override
        {
            if (open_)
                ov_clear(&file_);
        }

        bool open(const std::string& path)
        {
            if (ov_fopen(path.c_str(), &file_) != 0)
                return false; // ov_fopen frees what it opened when it fails
            open_ = true;
            return setUp();
        }

        // A network stream: read through callbacks on the source, never seeking, so chained
        // streams (a radio's next song) follow one another as the source delivers them.
        bool openStream(std::unique_ptr<ByteSource> source)
        {
            source_ = std::move(source);
            if (!source_)
                return false;
            const ov_callbacks callbacks { &VorbisDecoder::readSource, nullptr, nullptr, nullptr };
            if (ov_open_callbacks(this, &file_, nullptr, 0, callbacks) != 0)
                return false; // nothing of file_ is left to free
            open_ = true;
            return setUp();
        }

        bool setUp()
        {
            const vorbis_info* info = ov_info(&file_, -1);
            if (!info || info->rate < 1000 || info->rate > 768000 || info->channels < 1
                || info->channels > 8)
                return false;
            rate_ = static_cast<int>(info->rate);
            channels_ = info->channels;
            seekable_ = ov_seekable(&file_) != 0;
            if (seekable_) {
                const ogg_int64_t total = ov_pcm_total(&file_, -1);
                length_ = total > 0 ? static_cast<std::int64_t>(total) : -1;
            }
            return true;
        }

        int sampleRate() const override { return rate_; }
        int channelCount() const override { return channels_; }
        std::int64_t lengthFrames() const override { return length_; }
        std::uint32_t type() const override { return ctype::kStreamOgg; }
        bool canSeek() const override { return seekable_; }
        ByteSource* source() const override { return source_.get(); }
        void abort() override
        {
            if (source_)
                source_->abort();
        }

        long read(std::int16_t* out, long frames) override
        {
            long done = 0;
            int holes = 0;
            while (!ended_ && done < frames) {
                int link = 0;
                const long want = (frames - done) * channels_ * 2;
                const long n = ov_read(&file_, reinterpret_cast<char*>(out + done * channels_),
                    static_cast<int>(std::min<long>(want, 1 << 20)), 0, 2, 1, &link);
                if (n == OV_HOLE && ++holes < 64)
                    continue; // a gap in the data: decoding goes on after it
                if (n <= 0) {
                    ended_ = true;
                    break;
                }
                if (link != link_) {
                    // A chained file: a later stream in another format ends the data.
                    const vorbis_info* info = ov_info(&file_, link);
                    if (!info || info->rate != rate_ || info->channels != channels_) {
                        ended_ = true;
                        break;
                    }
                    link_ = link;
                }
                const long got = n / (channels_ * 2);
                if (channels_ > 2)
                    reorder(out + done * channels_, got);
                done += got;
            }
            return done;
        }

        bool seek(std::int64_t frame) override
        {
            if (!seekable_ || frame < 0)
                return false;
            if (ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) != 0)
                return false;
            ended_ = false;
            return true;
        }

    private:
        static std::size_t readSource(void* buffer, std::size_t size, std::size_t count, void* self)
        {
            if (size == 0)
                return 0;
            const long n
                = static_cast<VorbisDecoder*>(self)->source_->read(static_cast<std::uint8_t*>(buffer), size * count);
            return n > 0 ? static_cast<std::size_t>(n) / size : 0; // 0: the end (or an abort)
        }

        void reorder(std::int16_t* samples, long frames) const
        {
            const int* order = kWavOrder[channels_];
            std::int16_t in[8];
            for (long i = 0; i < frames; ++i, samples += channels_) {
                std::memcpy(in, samples, sizeof(std::int16_t) * channels_);
                for (int ch = 0; ch < channels_; ++ch)
                    samples[ch] = in[order[ch]];
            }
        }

        std::unique_ptr<ByteSource> source_; // network streams only; outlives file_
        OggVorbis_File file_ {};
        bool open_ = false;
        bool seekable_ = false;
        bool ended_ = false;
        int rate_ = 0;
        int channels_ = 0;
        int link_ = 0;
        std::int64_t length_ = -1;
    };

} // namespace

std::unique_ptr<Decoder> openVorbisSource(std::unique_ptr<ByteSource> source)
{
    auto d = std::make_unique<VorbisDecoder>();
    if (!d->openStream(std::move(source)))
        return nullptr;
    return d;
}

std::unique_ptr<Decoder> openVorbisFile(const std::string& path)
{
    auto d = std::make_unique<VorbisDecoder>();
    if (!d->open(path))
        return nullptr;
    return d;
}

} // namespace vornaudio::detail
