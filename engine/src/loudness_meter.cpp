// The loudness of one file (loudness_meter.h): the engine's decoders feed libebur128.
#include "loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "content_sniff.h"
#include "decoder.h"
#include "true_peak.h"
#include "vornaudio/engine.h"

namespace vornaudio::detail {

struct LoudnessBlocks {
    ebur128_state* state = nullptr;
};

void LoudnessBlocksFree::operator()(LoudnessBlocks* b) const
{
    if (b && b->state)
        ebur128_destroy(&b->state);
    delete b;
}

namespace {

    constexpr long kBlockFrames = 16384;

    // Where the PCM comes from: one of the engine's decoders, or a decode-only channel for the
    // formats only a plug-in plays (the engine keeps plug-in decoders in its channel table).
    class PcmSource {
    public:
        virtual ~PcmSource() = default;
        virtual int rate() const = 0;
        virtual int channels() const = 0;
        virtual std::int64_t lengthFrames() const = 0;
        virtual long read(std::int16_t* out, long frames) = 0;
    };

    class DecoderSource : public PcmSource {
    public:
        explicit DecoderSource(std::unique_ptr<Decoder> d)
            : d_(std::move(d))
        {
        }
        int rate() const override { return d_->sampleRate(); }
        int channels() const override { return d_->channelCount(); }
        std::int64_t lengthFrames() const override { return d_->lengthFrames(); }
        long read(std::int16_t* out, long frames) override { return d_->read(out, frames); }

    private:
        std::unique_ptr<Decoder> d_;
    };

    class ChannelSource : public PcmSource {
    public:
        // Takes the decode-only channel h. The channel count is not part of the engine's
        // interface: decode() reads whole frames only, so the smallest request that yields
        // data is one frame, and its size tells the count. That frame is kept for read().
        static std::unique_ptr<ChannelSource> open(Handle h)
        {
            auto s = std::unique_ptr<ChannelSource>(new ChannelSource(h));
            for (int n = 1; n <= 8; ++n) {
                const std::int64_t got = decode(h, s->first_, static_cast<std::size_t>(n) * 2);
                if (got > 0) {
                    s->channels_ = n;
                    s->pending_ = true;
                    break;
                }
            }
            if (s->channels_ == 0)
                return nullptr;
            s->rate_ = static_cast<int>(secondsToBytes(h, 1.0) / (s->channels_ * 2));
            const std::int64_t bytes = length(h);
            s->length_ = bytes < 0 ? -1 : bytes / (s->channels_ * 2);
            return s->rate_ > 0 ? std::move(s) : nullptr;
        }
        ~ChannelSource() override { freeChannel(h_); }
        int rate() const override { return rate_; }
        int channels() const override { return channels_; }
        std::int64_t lengthFrames() const override { return length_; }
        long read(std::int16_t* out, long frames) override
        {
            long n = 0;
            if (pending_ && frames > 0) {
                std::copy(first_, first_ + channels_, out);
                pending_ = false;
                out += channels_;
                --frames;
                n = 1;
            }
            const std::int64_t got = decode(h_, out, static_cast<std::size_t>(frames) * channels_ * 2);
            return n + (got > 0 ? static_cast<long>(got / (channels_ * 2)) : 0);
        }

    private:
        explicit ChannelSource(Handle h)
            : h_(h)
        {
        }
        Handle h_;
        int rate_ = 0;
        int channels_ = 0;
        std::int64_t length_ = -1;
        std::int16_t first_[8] {};
        bool pending_ = false;
    };

    struct Opened {
        std::unique_ptr<PcmSource> source;
        ScanIssue issue = ScanIssue::None;
    };

    Opened openSource(const std::string& path, bool includeModules)
    {
        const FileContent content = sniffContent(path);
        if (content == FileContent::ModuleMusic) {
            if (!includeModules)
                return { nullptr, ScanIssue::ModuleExcluded };
            std::unique_ptr<Decoder> d = openModuleFile(path);
            return { d ? std::make_unique<DecoderSource>(std::move(d)) : nullptr,
                d ? ScanIssue::None : ScanIssue::CannotDecode };
        }
        // Game music goes to FFmpeg first and then to the plug-ins; the rest as playback opens it.
        std::unique_ptr<Decoder> d
            = content == FileContent::GameMusic ? openFfmpegFile(path) : openStreamFile(path, content);
        if (d)
            return { std::make_unique<DecoderSource>(std::move(d)), ScanIssue::None };
        // What only a plug-in plays (game music and the like) counts with the modules.
        const Handle h = openFile(path, kDecodeOnly);
        if (!h)
            return { nullptr, ScanIssue::CannotDecode };
        if (!includeModules) {
            freeChannel(h);
            return { nullptr, ScanIssue::ModuleExcluded };
        }
        auto channel = ChannelSource::open(h);
        if (!channel)
            return { nullptr, ScanIssue::CannotDecode };
        return { std::move(channel), ScanIssue::None };
    }

    // Channel roles in the decoders' order. A mono file counts twice: it is heard from both
    // speakers of a stereo output, as a stereo file with the same signal on each side would.
    void mapChannels(ebur128_state* st, int channels)
    {
        if (channels == 1) {
            ebur128_set_channel(st, 0, EBUR128_DUAL_MONO);
        } else if (channels == 4) { // quadraphonic: front and back pairs
            ebur128_set_channel(st, 2, EBUR128_LEFT_SURROUND);
            ebur128_set_channel(st, 3, EBUR128_RIGHT_SURROUND);
        }
        // 3, 5, 6 (5.1 with the LFE unused) and more: libebur128's defaults match.
    }

    double largestSamplePeak(ebur128_state* st, int channels)
    {
        double peak = 0;
        for (int c = 0; c < channels; ++c) {
            double p = 0;
            if (ebur128_sample_peak(st, static_cast<unsigned>(c), &p) == EBUR128_SUCCESS && std::isfinite(p))
                peak = std::max(peak, p);
        }
        return peak;
    }

} // namespace

TrackMeasurement measureFile(const std::string& path, PeakMode peak, bool includeModules,
    const std::atomic<bool>* cancel, const std::function<void(double)>& progress)
{
    TrackMeasurement m;
    const std::optional<FileStamp> stamp = fileStamp(path);
    if (!stamp) {
        m.issue = ScanIssue::Missing;
        return m;
    }
    m.stamp = *stamp;
    Opened opened = openSource(path, includeModules);
    if (!opened.source) {
        m.issue = opened.issue;
        return m;
    }
    PcmSource& source = *opened.source;
    const int channels = source.channels();
    // libebur128 measures the loudness and the sample peak; true peaks come from our own
    // oversampler (true_peak.h: the same filter, several times faster).
    const int mode = EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK;
    Ebur128State blocks(new LoudnessBlocks);
    blocks->state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(source.rate()), mode);
    ebur128_state* st = blocks->state;
    if (!st) {
        m.issue = ScanIssue::CannotDecode;
        return m;
    }
    mapChannels(st, channels);
    std::unique_ptr<TruePeakMeter> truePeak;
    if (peak == PeakMode::True)
        truePeak = std::make_unique<TruePeakMeter>(channels, source.rate());

    std::vector<std::int16_t> buffer(static_cast<std::size_t>(kBlockFrames) * channels);
    const std::int64_t length = source.lengthFrames();
    std::int64_t frames = 0;
    int sinceReport = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            m.issue = ScanIssue::Cancelled;
            return m;
        }
        const long n = source.read(buffer.data(), kBlockFrames);
        if (n <= 0)
            break;
        ebur128_add_frames_short(st, buffer.data(), static_cast<std::size_t>(n));
        if (truePeak)
            truePeak->add(buffer.data(), static_cast<std::size_t>(n));
        frames += n;
        if (progress && length > 0 && ++sinceReport == 8) {
            sinceReport = 0;
            progress(std::min(1.0, static_cast<double>(frames) / static_cast<double>(length)));
        }
    }
    if (frames == 0) {
        m.issue = ScanIssue::CannotDecode;
        return m;
    }
    double lufs = -std::numeric_limits<double>::infinity();
    if (ebur128_loudness_global(st, &lufs) != EBUR128_SUCCESS)
        lufs = -std::numeric_limits<double>::infinity();
    m.loudness.lufs = std::isfinite(lufs) ? lufs : -std::numeric_limits<double>::infinity();
    m.loudness.peak = largestSamplePeak(st, channels);
    if (truePeak)
        m.loudness.peak = std::max(m.loudness.peak, truePeak->peak());
    m.blocks = std::move(blocks);
    return m;
}

Loudness albumLoudness(const std::vector<const TrackMeasurement*>& tracks)
{
    std::vector<ebur128_state*> states;
    Loudness album;
    album.lufs = -std::numeric_limits<double>::infinity();
    for (const TrackMeasurement* t : tracks) {
        if (!t || !t->blocks)
            continue;
        states.push_back(t->blocks->state);
        album.peak = std::max(album.peak, t->loudness.peak);
    }
    double lufs = 0;
    if (!states.empty()
        && ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) == EBUR128_SUCCESS
        && std::isfinite(lufs))
        album.lufs = lufs;
    return album;
}

} // namespace vornaudio::detail
