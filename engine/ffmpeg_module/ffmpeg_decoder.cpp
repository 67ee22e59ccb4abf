// libvornaudio_ffmpeg.so: streams decoded by FFmpeg, local files (seekable) and network sources
// (sequential). The engine loads this module on first need (ffmpeg_loader.cpp) and reaches it
// only through vorn_ffmpeg_module() below.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "ffmpeg_module.h"
#include "vornaudio/engine.h"

namespace vornaudio::detail {
namespace {

    // Filled in by vorn_ffmpeg_module() when the engine connects. Until then its pointers are
    // null, which is why moduleLog() tests before calling.
    FfmpegModuleHost host {};

    // Drops the line when the host gave no log function. The host gets a pointer into the string,
    // valid only during the call.
    void moduleLog(const std::string& line)
    {
        if (host.log)
            host.log(line.c_str());
    }

    // The order the engine's down-mix expects for more than two channels (the WAV and FLAC
    // order); FFmpeg's own default for four channels has a centre, the others agree.
    void outputLayout(AVChannelLayout* layout, int channels)
    {
        if (channels == 4)
            *layout = AV_CHANNEL_LAYOUT_QUAD;
        else
            av_channel_layout_default(layout, channels);
    }

    // Demuxers that wrap tracker or game-music libraries: these files are module music
    // (libopenmpt) or belong to a plug-in, never a plain stream.
    bool isForeignDemuxer(const char* name)
    {
        // Whole names are compared, so a demuxer is refused only when its name is exactly one of
        // these. setUp() turns a match into a failed open.
        for (const char* n : { "libopenmpt", "libgme", "libmodplug" })
            if (std::strcmp(name, n) == 0)
                return true;
        return false;
    }

    // Picks the demuxer for a network source from its declared content type. Null is a normal
    // result: FFmpeg then works out the format from the data itself.
    const AVInputFormat* formatForMime(const std::string& mime)
    {
        std::string m;
        // Keeps the part before any parameters, in lower case: "Audio/MPEG; rate=44100" becomes
        // "audio/mpeg". The table is compared exactly, so its entries must be lower case too.
        for (char c : mime) {
            if (c == ';' || c == ' ')
                break;
            m += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        struct Map {
            const char* mime;
            const char* format;
        };
        static constexpr Map table[] = {
            { "audio/mpeg", "mp3" },
            { "audio/mp3", "mp3" },
            { "audio/aac", "aac" },
            { "audio/aacp", "aac" },
            { "audio/ogg", "ogg" },
            { "application/ogg", "ogg" },
            { "audio/flac", "flac" },
        };
        for (const auto& e : table)
            if (m == e.mime)
                return av_find_input_format(e.format);
        return nullptr;
    }

    // Limit on errors inside one decodeMore() call. Each call counts from zero, so damage
    // scattered between good frames does not add up, while a stretch of pure garbage still comes
    // to an end.
    constexpr int kMaxConsecutiveErrors = 64;

    // Turns one audio stream into interleaved 16-bit samples at a fixed rate and channel count. An
    // object is opened once, through openFile() or openSource(), both ending in setUp(). After
    // that read() empties pending_ and calls decodeMore() for more, which feeds packets to the
    // codec and passes each frame to convertFrame() to resample, trim and place in pending_.
    // seek() moves the demuxer and resets that state, leaving convertFrame() to drop what lies
    // before the target. No locking is done here.
    class FfmpegDecoder final : public Decoder {
    public:
        // Also runs for objects whose opening failed half-way; the FFmpeg free functions accept
        // null pointers. Closing the format leaves a custom I/O context alone, so that is freed
        // afterwards, with its buffer taken from the context because FFmpeg may have replaced the
        // one first allocated. source_ is a member and outlives this body, so readSource() stays
        // valid throughout.
        ~FfmpegDecoder() override
        {
            av_frame_free(&frame_);
            av_packet_free(&packet_);
            swr_free(&swr_);
            avcodec_free_context(&codec_);
            avformat_close_input(&format_);
            if (avio_) {
                av_freep(&avio_->buffer);
                avio_context_free(&avio_);
            }
        }

        bool openFile(const std::string& path)
        {
            if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0)
                return false;
            return setUp();
        }

        // Takes the source over even when opening fails. It must not be null, since its MIME type
        // is read below without a test.
        bool openSource(std::unique_ptr<ByteSource> source)
        {
            source_ = std::move(source);
            constexpr int kBufferSize = 32768;
            // The buffer has to come from FFmpeg's allocator, because the I/O context may free or
            // reallocate it.
            auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
            if (!buffer)
                return false;
            // The context keeps this object's address for readSource(), so the decoder must not be
            // moved or copied once opened.
            avio_ = avio_alloc_context(buffer, kBufferSize, 0, this, &FfmpegDecoder::readSource,
                nullptr, nullptr);
            // Only a context that was created takes charge of the buffer; without one it must be
            // freed here.
            if (!avio_) {
                av_free(buffer);
                return false;
            }
            avio_->seekable = 0;
            format_ = avformat_alloc_context();
            if (!format_)
                return false;
            format_->pb = avio_;
            // Marks the I/O context as ours, so that closing the format does not close it as well.
            format_->flags |= AVFMT_FLAG_CUSTOM_IO;
            // A stream that cannot seek needs no index, yet demuxers with a generic index add
            // an entry for every packet: about 1 kB a second for an MP3 radio, for hours.
            format_->max_index_size = 4096;
            AVDictionary* options = nullptr;
            // Bounds what is read before playback can begin: 65536 bytes of probing and 1000000
            // microseconds, one second, of stream analysis.
            av_dict_set(&options, "probesize", "65536", 0);
            av_dict_set(&options, "analyzeduration", "1000000", 0);
            const AVInputFormat* hint = formatForMime(source_->mimeType());
            int r = avformat_open_input(&format_, nullptr, hint, &options);
            // FFmpeg leaves options it did not use in the dictionary, so it is freed whether or
            // not the open succeeded.
            av_dict_free(&options);
            if (r < 0) {
                format_ = nullptr; // freed by avformat_open_input on failure
                return false;
            }
            // Must come before setUp(), which can only turn seeking off and which decides about
            // the exact end by this flag.
            seekable_ = false;
            return setUp();
        }

        int sampleRate() const override { return rate_; }
        int channelCount() const override { return channels_; }
        std::int64_t lengthFrames() const override { return length_; }
        std::uint32_t type() const override { return type_; }
        bool canSeek() const override { return seekable_; }
        ByteSource* source() const override { return source_.get(); }
        // Passed on to the byte source; a decoder opened on a local file has none, and the call
        // does nothing.
        void abort() override
        {
            if (source_)
                source_->abort();
        }

        // Counts are in frames, so out needs room for frames * channels_ samples. With 400 frames
        // pending and 1000 wanted, it copies 400, decodes again and goes on. A result below the
        // request means the decoder has reached its end; 0 means nothing was left.
        long read(std::int16_t* out, long frames) override
        {
            long done = 0;
            while (done < frames) {
                if (pendingPos_ >= pendingFrames_) {
                    if (!decodeMore())
                        break;
                    continue;
                }
                const long n = std::min<long>(frames - done, pendingFrames_ - pendingPos_);
                std::memcpy(out + done * channels_, pending_.data() + pendingPos_ * channels_,
                    n * channels_ * sizeof(std::int16_t));
                pendingPos_ += n;
                done += n;
            }
            return done;
        }

        // Sample-exact: the demuxer goes to a point at or before the target and convertFrame()
        // discards the rest. If both attempts fail, the decoding state below has not been reset.
        bool seek(std::int64_t frame) override
        {
            if (!seekable_ || frame < 0)
                return false;
            AVStream* st = format_->streams[stream_];
            // A stream's timestamps need not begin at zero, so the start is added here and
            // subtracted again in convertFrame(). With a time base of 1/1000 and 48000 Hz, frame
            // 96000 becomes 2000 plus the start.
            const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
            const std::int64_t ts = av_rescale_q(frame, AVRational { 1, rate_ }, st->time_base) + start;
            if (av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0
                && avformat_seek_file(format_, stream_, INT64_MIN, ts, ts, 0) < 0)
                return false;
            // Drops frames from the old position and lets a codec that was already drained accept
            // packets again. Freeing the resampler discards the samples it still holds;
            // convertFrame() builds a new one.
            avcodec_flush_buffers(codec_);
            swr_free(&swr_);
            pendingPos_ = pendingFrames_ = 0;
            endOfInput_ = false;
            finished_ = false;
            // Where the demuxer landed is not known yet: -1 makes the next converted frame take
            // its position from its timestamp.
            nextFrame_ = -1;
            discardUntil_ = frame;
            // The exact-end cut measures against this count, so it has to restart at the target.
            delivered_ = frame;
            return true;
        }

    private:
        // FFmpeg's read callback. An end of data must be reported as AVERROR_EOF, not as 0 bytes,
        // and a negative result from the source becomes an I/O error.
        static int readSource(void* opaque, std::uint8_t* buffer, int size)
        {
            auto* self = static_cast<FfmpegDecoder*>(opaque);
            const long n = self->source_->read(buffer, static_cast<std::size_t>(size));
            if (n == 0)
                return AVERROR_EOF;
            if (n < 0)
                return AVERROR(EIO);
            return static_cast<int>(n);
        }

        // Shared second half of both ways to open. On failure it leaves what it has allocated to
        // the destructor.
        bool setUp()
        {
            if (isForeignDemuxer(format_->iformat->name))
                return false;
            // May read and decode some packets to learn the format. FFmpeg keeps them for
            // av_read_frame(), so a source that cannot seek loses nothing.
            if (avformat_find_stream_info(format_, nullptr) < 0)
                return false;
            const AVCodec* codec = nullptr;
            stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
            if (stream_ < 0 || !codec)
                return false;
            // Lets the demuxer skip streams such as cover art or video. decodeMore() still checks
            // the stream index, as packets of other streams may turn up.
            for (unsigned i = 0; i < format_->nb_streams; ++i)
                if (static_cast<int>(i) != stream_)
                    format_->streams[i]->discard = AVDISCARD_ALL;
            AVStream* st = format_->streams[stream_];
            codec_ = avcodec_alloc_context3(codec);
            if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0)
                return false;
            // Timestamps handed to the codec are in this unit, and convertFrame() reads them back
            // in it.
            codec_->pkt_timebase = st->time_base;
            if (avcodec_open2(codec_, codec, nullptr) < 0)
                return false;
            // Fixed from here on: frames that later arrive with another rate or channel count are
            // converted to these values.
            rate_ = codec_->sample_rate;
            channels_ = codec_->ch_layout.nb_channels;
            if (rate_ < 1000 || rate_ > 768000 || channels_ < 1 || channels_ > 16)
                return false;
            packet_ = av_packet_alloc();
            frame_ = av_frame_alloc();
            if (!packet_ || !frame_)
                return false;

            // The stream's own duration is preferred; the container's is in microseconds, so
            // 2500000 at 44100 Hz gives 110250 frames. With neither, the length stays -1, unknown.
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                length_ = av_rescale_q(st->duration, st->time_base, AVRational { 1, rate_ });
            else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
                length_ = av_rescale(format_->duration, rate_, AV_TIME_BASE);
            // Seeking also needs an I/O context that can go to any byte; this can clear the flag
            // but not set it.
            if (!seekable_ || !format_->pb || !(format_->pb->seekable & AVIO_SEEKABLE_NORMAL))
                seekable_ = false;
            // Needs rate_, length_ and the final value of seekable_, so it comes after all three.
            findExactEnd(st);

            const AVCodecID id = codec_->codec_id;
            if (id == AV_CODEC_ID_MP3)
                type_ = ctype::kStreamMp3;
            else if (id == AV_CODEC_ID_MP2)
                type_ = ctype::kStreamMp2;
            else if (id == AV_CODEC_ID_MP1)
                type_ = ctype::kStreamMp1;
            else if (id == AV_CODEC_ID_VORBIS)
                type_ = ctype::kStreamOgg;
            else if (std::strcmp(format_->iformat->name, "wav") == 0 && id >= AV_CODEC_ID_PCM_S16LE
                && id < AV_CODEC_ID_ADPCM_IMA_QT)
                type_ = ctype::kStreamWav;
            else
                type_ = ctype::kStreamOther;
            nextFrame_ = 0;
            return true;
        }

        // An MP4 file says exactly how many samples it holds: its edit list gives the length
        // without the encoder's priming and padding, or iTunes' iTunSMPB note does ("00000000
        // priming padding length ..." in hexadecimal) where there is no edit list. The decoder
        // delivers whole AAC frames, so the padding would play as a gap at a gapless join; it is
        // cut off at that length. Other containers end where their data ends.
        void findExactEnd(const AVStream* st)
        {
            // The demuxer's name is a list that includes "mp4", hence the substring search.
            if (!seekable_ || std::strstr(format_->iformat->name, "mp4") == nullptr)
                return;
            // The note is tried first; the container's duration serves when it is missing or
            // rejected.
            if (const AVDictionaryEntry* e = av_dict_get(format_->metadata, "iTunSMPB", nullptr, 0)) {
                unsigned priming = 0, padding = 0;
                unsigned long long samples = 0;
                // A note claiming more samples than the container's frames hold is wrong.
                const std::int64_t held = st->duration != AV_NOPTS_VALUE && st->duration > 0
                    ? av_rescale_q(st->duration, st->time_base, AVRational { 1, rate_ })
                    : -1;
                // The first number is skipped and not counted, so three matches are a full note.
                // "00000000 00000840 000003C0 0000000000010000" gives priming 2112, padding 960
                // and 65536 samples, and only the last is used. When the codec puts out a
                // different rate from the container's, the sample count would not be in output
                // frames, so the note is ignored.
                if (std::sscanf(e->value, "%*x %x %x %llx", &priming, &padding, &samples) == 3
                    && samples > 0 && (held < 0 || static_cast<std::int64_t>(samples) <= held)
                    && codec_->sample_rate == st->codecpar->sample_rate) {
                    length_ = static_cast<std::int64_t>(samples);
                    exactEnd_ = true;
                    return;
                }
            }
            // A length taken from the container's overall duration is not precise enough to cut
            // at; only the stream's own counts.
            exactEnd_ = length_ > 0 && st->duration != AV_NOPTS_VALUE && st->duration > 0;
        }

        bool configureResampler(const AVFrame* f)
        {
            swr_free(&swr_);
            AVChannelLayout outLayout;
            outputLayout(&outLayout, channels_);
            AVChannelLayout inLayout {};
            // An unspecified order tells the number of channels but not their positions, so the
            // usual layout for that number is assumed, as it is when the copy fails.
            if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                || av_channel_layout_copy(&inLayout, &f->ch_layout) < 0)
                av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
            int r = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, rate_, &inLayout,
                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&inLayout);
            if (r < 0 || swr_init(swr_) < 0) {
                swr_free(&swr_);
                return false;
            }
            // Remembered as the input this resampler was built for; convertFrame() compares each
            // frame with these and rebuilds on a difference.
            swrRate_ = f->sample_rate;
            swrFormat_ = f->format;
            swrChannels_ = f->ch_layout.nb_channels;
            return true;
        }

        // Decodes until at least one converted frame is pending; false at the end of the data.
        bool decodeMore()
        {
            // Stays set until seek() clears it, so reading on after the end keeps returning
            // nothing.
            if (finished_)
                return false;
            int errors = 0;
            while (true) {
                // Frames are taken out before another packet goes in. A packet is read only once
                // the codec asks for input, so it has room for it.
                int r = avcodec_receive_frame(codec_, frame_);
                if (r == 0) {
                    const bool produced = convertFrame();
                    av_frame_unref(frame_);
                    if (produced)
                        return true;
                    // The frame gave nothing to play: it was empty, lay wholly before a seek
                    // target, was past the exact end or stayed in the resampler.
                    continue;
                }
                if (r == AVERROR_EOF) {
                    finished_ = true;
                    return false;
                }
                if (r != AVERROR(EAGAIN)) {
                    // The first 63 errors are passed over and the 64th ends decoding. Errors other
                    // than invalid data end it at once.
                    if (r == AVERROR_INVALIDDATA && ++errors < kMaxConsecutiveErrors)
                        continue;
                    moduleLog("ffmpeg: decoding ends on an error");
                    finished_ = true;
                    return false;
                }
                // The codec wants input but there is none left; without this the loop would go
                // back to reading past the end.
                if (endOfInput_) {
                    finished_ = true;
                    return false;
                }
                r = av_read_frame(format_, packet_);
                if (r < 0) {
                    // A read error is treated like the end of the file. The null packet makes the
                    // codec give up the frames it still holds before it reports its own end.
                    endOfInput_ = true;
                    avcodec_send_packet(codec_, nullptr);
                    continue;
                }
                if (packet_->stream_index != stream_) {
                    av_packet_unref(packet_);
                    continue;
                }
                r = avcodec_send_packet(codec_, packet_);
                av_packet_unref(packet_);
                // A packet the codec rejects is skipped and the loop goes on with the next, until
                // the error limit is reached.
                if (r < 0 && r != AVERROR(EAGAIN)) {
                    if (++errors >= kMaxConsecutiveErrors) {
                        moduleLog("ffmpeg: decoding ends after too many damaged packets");
                        finished_ = true;
                        return false;
                    }
                }
            }
        }

        // Replaces the contents of pending_, which is allowed because decodeMore() is called only
        // when everything in it has been read. Returns true only if at least one frame is left to
        // play after trimming.
        bool convertFrame()
        {
            const AVFrame* f = frame_;
            if (f->nb_samples <= 0 || f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0)
                return false;
            // The format can change in mid-stream, and after a seek there is no resampler at all.
            if (!swr_ || f->sample_rate != swrRate_ || f->format != swrFormat_
                || f->ch_layout.nb_channels != swrChannels_) {
                if (!configureResampler(f))
                    return false;
            }
            // An upper limit that includes samples still held in the resampler; the number
            // actually produced is n, which may be smaller or zero.
            const int maxOut = swr_get_out_samples(swr_, f->nb_samples);
            if (maxOut <= 0)
                return false;
            pending_.resize(static_cast<std::size_t>(maxOut) * channels_);
            auto* out = reinterpret_cast<std::uint8_t*>(pending_.data());
            const int n = swr_convert(swr_, &out, maxOut,
                const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
            if (n <= 0)
                return false;
            pendingPos_ = 0;
            pendingFrames_ = n;

            // Where these samples lie: known at the start and after the first frame of a seek.
            if (nextFrame_ < 0) {
                const AVStream* st = format_->streams[stream_];
                const std::int64_t ts = f->best_effort_timestamp;
                if (ts != AV_NOPTS_VALUE) {
                    const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
                    nextFrame_ = av_rescale_q(ts - start, st->time_base, AVRational { 1, rate_ });
                } else {
                    // Without a timestamp the demuxer is assumed to have landed exactly on the
                    // target, so nothing is discarded.
                    nextFrame_ = discardUntil_ < 0 ? 0 : discardUntil_;
                }
            }
            const std::int64_t first = nextFrame_;
            nextFrame_ += n;
            // After a seek to 10000, a block of 1024 starting at 9216 loses its first 784 frames
            // and 240 remain. One starting at 8192 is dropped whole, and discardUntil_ stays set
            // for the next block.
            if (discardUntil_ > first) {
                const std::int64_t drop = std::min<std::int64_t>(n, discardUntil_ - first);
                pendingPos_ = static_cast<long>(drop);
                if (pendingPos_ >= pendingFrames_)
                    return false;
            }
            discardUntil_ = -1;
            // Counted by what goes out rather than by timestamps, which may lie a few samples
            // off where priming was removed.
            if (exactEnd_) {
                // With a length of 65536 and 65024 delivered, a block of 1024 is cut to 512. Later
                // blocks have nothing left and are dropped until the codec reports its end.
                const std::int64_t left = std::max<std::int64_t>(0, length_ - delivered_);
                pendingFrames_ = static_cast<long>(
                    std::min<std::int64_t>(pendingFrames_, pendingPos_ + left));
                delivered_ += pendingFrames_ - pendingPos_;
                if (pendingPos_ >= pendingFrames_)
                    return false; // padding after the last sample
            }
            return true;
        }

        // Null for local files, which FFmpeg opens itself.
        std::unique_ptr<ByteSource> source_;
        AVIOContext* avio_ = nullptr;
        AVFormatContext* format_ = nullptr;
        AVCodecContext* codec_ = nullptr;
        SwrContext* swr_ = nullptr;
        AVPacket* packet_ = nullptr;
        AVFrame* frame_ = nullptr;
        int stream_ = -1;
        int rate_ = 0;
        int channels_ = 0;
        int swrRate_ = 0;
        int swrFormat_ = -1;
        int swrChannels_ = 0;
        std::int64_t length_ = -1;
        std::uint32_t type_ = ctype::kStreamOther;
        bool seekable_ = true;
        bool exactEnd_ = false; // length_ is exact: nothing after it is played
        std::int64_t delivered_ = 0; // frame after the last one handed out (with exactEnd_)
        bool endOfInput_ = false;
        bool finished_ = false;
        // Interleaved samples. pendingPos_ and pendingFrames_ count frames, so an index into this
        // vector is multiplied by channels_.
        std::vector<std::int16_t> pending_;
        long pendingPos_ = 0;
        long pendingFrames_ = 0;
        std::int64_t nextFrame_ = 0; // frame index of pending_[0]'s successor; -1 unknown
        // Frames before this index are dropped after a seek; -1 when there is nothing to drop.
        std::int64_t discardUntil_ = -1;
    };

} // namespace

namespace {
    // The log level is one setting for the whole process, so it is set once however often the
    // engine connects.
    void quietFfmpeg()
    {
        static std::once_flag once;
        std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
    }

    // The caller owns the decoder it gets. Null means failure, with everything already released.
    Decoder* openFile(const char* path)
    {
        auto d = std::make_unique<FfmpegDecoder>();
        if (!path || !d->openFile(path))
            return nullptr;
        return d.release();
    }

    // Owns the source from the first line, so it is destroyed on failure too and the caller must
    // not delete it in either case.
    Decoder* openSource(ByteSource* raw)
    {
        std::unique_ptr<ByteSource> source(raw);
        if (!source)
            return nullptr;
        auto d = std::make_unique<FfmpegDecoder>();
        if (!d->openSource(std::move(source)))
            return nullptr;
        return d.release();
    }

    // Constant for as long as the module is loaded, so the engine can keep the pointer it is
    // given.
    constexpr FfmpegModuleApi api { kFfmpegModuleAbi, &openFile, &openSource };
} // namespace

} // namespace vornaudio::detail

// The one symbol the engine looks up; C linkage keeps its name unmangled. It has to succeed before
// the table can be used.
extern "C" __attribute__((visibility("default"))) const vornaudio::detail::FfmpegModuleApi*
vorn_ffmpeg_module(int abi, const vornaudio::detail::FfmpegModuleHost* host)
{
    using namespace vornaudio::detail;
    // The version is checked before the host structure is read, since its layout may differ
    // between versions.
    if (abi != kFfmpegModuleAbi || !host)
        return nullptr;
    // The qualified name is needed because the parameter hides the variable. The structure is
    // copied, so the caller's need not outlive the call, but the functions it points to must.
    vornaudio::detail::host = *host;
    quietFfmpeg();
    return &api;
}
