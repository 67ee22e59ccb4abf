// MPEG audio (layers I, II and III) decoded by libmpg123: exact lengths (encoder delay and
// padding removed, the LAME/Xing header or a scan of every frame), sample-exact seeks.
// Tags are read elsewhere (TagLib).
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "content_sniff.h"
#include "decoder.h"
#include "vornaudio/engine.h"

namespace vornaudio::detail {
namespace {

    // Samples per channel of a file without a header frame, counted by walking its frame
    // headers: what libmpg123's own scan finds, without running every frame through its
    // reader (a 60 s file: well under a millisecond instead of 7). -1 when the walk meets
    // anything but plain frames and closing tags (junk, a truncated last frame): the caller
    // then lets libmpg123 scan. kHasHeaderFrame when the first frame is an
    // information frame (Xing, Info, VBRI), whose frame count libmpg123 goes by.
    constexpr std::int64_t kHasHeaderFrame = -2;
    std::int64_t countSamples(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat st { };
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return -1;
        }
        const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        std::vector<std::uint8_t> buffer(1 << 16);
        std::uint64_t bufferStart = 0;
        std::size_t bufferSize = 0;
        // The n bytes at offset; nullptr when the file ends before.
        auto at = [&](std::uint64_t offset, std::size_t n) -> const std::uint8_t* {
            if (offset + n > size)
                return nullptr;
            if (offset < bufferStart || offset + n > bufferStart + bufferSize) {
                const ssize_t got
                    = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                bufferStart = offset;
                bufferSize = got > 0 ? static_cast<std::size_t>(got) : 0;
                if (bufferSize < n)
                    return nullptr;
            }
            return buffer.data() + (offset - bufferStart);
        };
        std::uint64_t offset = 0;
        // Leading ID3v2 tags.
        while (const std::uint8_t* p = at(offset, 10)) {
            if (std::memcmp(p, "ID3", 3) != 0)
                break;
            offset += 10
                + ((std::uint64_t(p[6] & 127) << 21) | (std::uint64_t(p[7] & 127) << 14)
                    | (std::uint64_t(p[8] & 127) << 7) | (p[9] & 127))
                + ((p[5] & 0x10) ? 10 : 0);
        }
        std::int64_t samples = -1;
        std::int64_t count = 0;
        bool first = true;
        while (true) {
            const std::uint8_t* p = at(offset, 4);
            if (!p) {
                if (offset == size)
                    samples = count; // the last frame ends with the file
                break;
            }
            MpegHeader h;
            if (!parseMpegHeader(p, h)) {
                // Closing tags: ID3v1 (the last 128 bytes) or an APE tag.
                if ((offset + 128 == size && std::memcmp(p, "TAG", 3) == 0)
                    || ((p = at(offset, 8)) && std::memcmp(p, "APETAGEX", 8) == 0))
                    samples = count;
                break;
            }
            if (first) {
                // An information frame (Xing, Info, VBRI) is no audio: libmpg123 decides.
                const std::size_t n = std::min<std::size_t>(h.frameBytes, 64);
                const std::uint8_t* f = at(offset, n);
                bool info = !f;
                for (std::size_t i = 4; f && i + 4 <= n && !info; ++i)
                    info = std::memcmp(f + i, "Xing", 4) == 0 || std::memcmp(f + i, "Info", 4) == 0
                        || std::memcmp(f + i, "VBRI", 4) == 0;
                if (info) {
                    samples = kHasHeaderFrame;
                    break;
                }
                first = false;
            }
            count += h.samples;
            offset += h.frameBytes;
        }
        ::close(fd);
        return samples;
    }

    // Sets the formats a handle may decode to: mono or stereo 16-bit at any rate it knows.
    void allowAnyRate(mpg123_handle* handle)
    {
        mpg123_format_none(handle);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }

    // Decodes into out until `frames` frames are there or the data ends (ended is set then).
    // moreInput is asked when the decoder needs input and nothing is decoded yet in this call
    // (what is decoded goes out before waiting on a network); false ends the data. Returns bytes.
    template <typename MoreInput>
    std::size_t decodeInto(mpg123_handle* handle, std::int16_t* out, long frames, int channels,
        bool& ended, MoreInput&& moreInput)
    {
        auto* bytes = reinterpret_cast<unsigned char*>(out);
        const std::size_t wanted = static_cast<std::size_t>(frames) * channels * 2;
        std::size_t done = 0;
        int idle = 0;
        while (done < wanted) {
            std::size_t n = 0;
            const int r = mpg123_read(handle, bytes + done, wanted - done, &n);
            done += n;
            if (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
                // Guards against a stream that keeps answering without data.
                if (n == 0 && ++idle > 64) {
                    ended = true;
                    break;
                }
                continue;
            }
            if (r == MPG123_NEED_MORE) {
                if (done > 0)
                    break;
                if (moreInput())
                    continue;
            }
            // MPG123_DONE at the end; an error, or a format change the decoder gives up on,
            // ends the data as well.
            ended = true;
            break;
        }
        return done;
    }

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
            // A file stitched together from streams of other formats is not followed into
            // them: the format found at the start holds for the whole file.
            mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_NO_FRANKENSTEIN, 0);
            // Mono stays mono and stereo stereo, at the file's own rate, as 16-bit samples.
            allowAnyRate(handle_);
            if (mpg123_open(handle_, path.c_str()) != MPG123_OK)
                return false;
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK
                || encoding != MPG123_ENC_SIGNED_16 || rate < 1000 || channels < 1 || channels > 2)
                return false;
            mpg123_format_none(handle_);
            mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16);
            rate_ = static_cast<int>(rate);
            channels_ = channels;
            mpg123_frameinfo info {};
            if (mpg123_info(handle_, &info) != MPG123_OK)
                return false;
            type_ = info.layer == 1 ? ctype::kStreamMp1
                : info.layer == 2   ? ctype::kStreamMp2
                                    : ctype::kStreamMp3;
            // The exact length: from the header frame (with the encoder's delay and padding
            // removed), else by counting the frames.
            const std::int64_t counted = countSamples(path);
            if (counted >= 0) {
                length_ = counted;
                return true;
            }
            if (counted != kHasHeaderFrame && mpg123_scan(handle_) != MPG123_OK)
                return false;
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
            // The file reader never runs dry before the end.
            const std::size_t done
                = decodeInto(handle_, out, frames, channels_, ended_, [] { return false; });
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

    // A network stream of MPEG audio through libmpg123's feed interface: the bytes are handed
    // to the decoder as they come from the source, so nothing seeks and nothing is read ahead
    // beyond what one frame needs. The format found in the first frame holds for the stream.
    class MpegStreamDecoder final : public Decoder {
    public:
        explicit MpegStreamDecoder(std::unique_ptr<ByteSource> source)
            : source_(std::move(source))
            , handle_(mpg123_new(nullptr, nullptr))
        {
        }
        ~MpegStreamDecoder() override
        {
            if (handle_)
                mpg123_delete(handle_);
        }

        bool open()
        {
            if (!handle_ || !source_)
                return false;
            mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
            // A reconnected stream goes on after a cut frame: look for the next header
            // however far away it is instead of giving up.
            mpg123_param(handle_, MPG123_RESYNC_LIMIT, -1, 0);
            allowAnyRate(handle_);
            if (mpg123_open_feed(handle_) != MPG123_OK)
                return false;
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            while (true) {
                const int r = mpg123_getformat(handle_, &rate, &channels, &encoding);
                if (r == MPG123_OK)
                    break;
                if (r != MPG123_NEED_MORE || !feed() || ++feeds_ > 64)
                    return false;
            }
            if (encoding != MPG123_ENC_SIGNED_16 || rate < 1000 || channels < 1 || channels > 2)
                return false;
            mpg123_format_none(handle_);
            mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16);
            rate_ = static_cast<int>(rate);
            channels_ = channels;
            mpg123_frameinfo info {};
            if (mpg123_info(handle_, &info) == MPG123_OK)
                type_ = info.layer == 1 ? ctype::kStreamMp1
                    : info.layer == 2   ? ctype::kStreamMp2
                                        : ctype::kStreamMp3;
            return true;
        }

        int sampleRate() const override { return rate_; }
        int channelCount() const override { return channels_; }
        std::int64_t lengthFrames() const override { return -1; }
        std::uint32_t type() const override { return type_; }
        bool canSeek() const override { return false; }
        bool seek(std::int64_t) override { return false; }
        ByteSource* source() const override { return source_.get(); }
        void abort() override { source_->abort(); }

        long read(std::int16_t* out, long frames) override
        {
            if (ended_ || frames <= 0)
                return 0;
            const std::size_t done
                = decodeInto(handle_, out, frames, channels_, ended_, [this] { return feed(); });
            return static_cast<long>(done / (channels_ * 2));
        }

    private:
        // Hands the next bytes of the source to the decoder; false at its end or on abort.
        bool feed()
        {
            const long n = source_->read(input_, sizeof input_);
            if (n <= 0)
                return false;
            return mpg123_feed(handle_, input_, static_cast<std::size_t>(n)) == MPG123_OK;
        }

        std::unique_ptr<ByteSource> source_;
        mpg123_handle* handle_;
        unsigned char input_[16384];
        int feeds_ = 0;
        int rate_ = 0;
        int channels_ = 0;
        std::uint32_t type_ = ctype::kStreamMp3;
        bool ended_ = false;
    };

    void initMpg123()
    {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
    }

} // namespace

std::unique_ptr<Decoder> openMpegSource(std::unique_ptr<ByteSource> source)
{
    initMpg123();
    auto d = std::make_unique<MpegStreamDecoder>(std::move(source));
    if (!d->open())
        return nullptr;
    return d;
}

std::unique_ptr<Decoder> openMpegFile(const std::string& path)
{
    initMpg123();
    auto d = std::make_unique<MpegDecoder>();
    if (!d->open(path))
        return nullptr;
    return d;
}

} // namespace vornaudio::detail
