// MPEG audio (layers I, II and III) decoded by libmpg123: exact lengths (encoder delay and
// padding removed, the LAME/Xing header or a scan of every frame), sample-exact seeks.
// Tags are read elsewhere (TagLib).
#include <mpg123.h>
#include <mutex>

#include "decoder.h"
#include "vornaudio/engine.h"

namespace vornaudio::detail {
namespace {

    class MpegDecoder final : public Decoder {
    public:
        MpegDecoder()
            : handle_(mpg123_new(nullptr, nullptr))
        {
        }
        ~MpegDecoder() override
        {
            if (handle_) {
                mpg123_close(handle_);
                mpg123_delete(handle_);
            }
        }

        bool open(const std::string& path)
        {
            if (!handle_)
                return false;
            mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
            mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
            // Mono stays mono and stereo stereo, at the file's own rate, as 16-bit samples;
            // the format is then held for the whole file, the length comes from the header
            // frame or a scan of every frame.
            if (mpg123_open_fixed(
                    handle_, path.c_str(), MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16)
                != MPG123_OK)
                return false;
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK
                || encoding != MPG123_ENC_SIGNED_16 || rate < 1000 || channels < 1 || channels > 2)
                return false;
            rate_ = static_cast<int>(rate);
            channels_ = channels;
            mpg123_frameinfo info {};
            if (mpg123_info(handle_, &info) != MPG123_OK)
                return false;
            type_ = info.layer == 1 ? ctype::kStreamMp1
                : info.layer == 2   ? ctype::kStreamMp2
                                    : ctype::kStreamMp3;
            const off_t length = mpg123_length(handle_);
            length_ = length > 0 ? static_cast<std::int64_t>(length) : -1;
            return true;
        }

        int sampleRate() const override { return rate_; }
        int channelCount() const override { return channels_; }
        std::int64_t lengthFrames() const override { return length_; }
        std::uint32_t type() const override { return type_; }

        long read(std::int16_t* out, long frames) override
        {
            if (ended_ || frames <= 0)
                return 0;
            auto* bytes = reinterpret_cast<unsigned char*>(out);
            const std::size_t wanted = static_cast<std::size_t>(frames) * channels_ * 2;
            std::size_t done = 0;
            int idle = 0;
            while (done < wanted) {
                std::size_t n = 0;
                const int r = mpg123_read(handle_, bytes + done, wanted - done, &n);
                done += n;
                if (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
                    // Guards against a stream that keeps answering without data.
                    if (n == 0 && ++idle > 64) {
                        ended_ = true;
                        break;
                    }
                    continue;
                }
                // MPG123_DONE at the end; an error ends the data as well.
                ended_ = true;
                break;
            }
            return static_cast<long>(done / (channels_ * 2));
        }

        bool seek(std::int64_t frame) override
        {
            if (frame < 0)
                return false;
            const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
            if (at < 0)
                return false;
            ended_ = false;
            return true;
        }

    private:
        mpg123_handle* handle_;
        int rate_ = 0;
        int channels_ = 0;
        std::int64_t length_ = -1;
        std::uint32_t type_ = ctype::kStreamMp3;
        bool ended_ = false;
    };

} // namespace

std::unique_ptr<Decoder> openMpegFile(const std::string& path)
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    auto d = std::make_unique<MpegDecoder>();
    if (!d->open(path))
        return nullptr;
    return d;
}

} // namespace vornaudio::detail
