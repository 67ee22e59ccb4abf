// Internal: a span of another decoder's frames as a decoder of its own, for the tracks of an
// album image. Frame 0 is the span's first frame and the length is the span's; reads stop at its
// end. advance() moves the span on to the one that follows it without touching the decoder
// underneath, so the next track continues where the last one stopped, sample for sample.
//
// Lifecycle: as any Decoder (decoder.h): used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "decoder.h"

namespace vornaudio::detail {

// CD frames (75 a second, as CUE sheets count) to frames of a file at rate: rounded down.
std::int64_t cdFramesToFrames(std::int64_t cdFrames, int rate);

class SpanDecoder final : public Decoder {
public:
    // inner's frames [start, end); end -1 or past the file's known end: to the file's end.
    // nullptr when the span is empty, starts past the file's end or cannot be reached (a
    // decoder that cannot seek, for a span not starting at 0).
    static std::unique_ptr<SpanDecoder> create(
        std::unique_ptr<Decoder> inner, std::int64_t start, std::int64_t end);

    int sampleRate() const override { return inner_->sampleRate(); }
    int channelCount() const override { return inner_->channelCount(); }
    std::int64_t lengthFrames() const override;
    long read(std::int16_t* out, long frames) override;
    bool seek(std::int64_t frame) override;
    bool canSeek() const override { return inner_->canSeek(); }
    std::uint32_t type() const override { return inner_->type(); }
    std::string tag(const std::string& field) override { return inner_->tag(field); }
    void abort() override { inner_->abort(); }

    // The end of the span in the file's frames, -1 for the file's end.
    std::int64_t end() const { return end_; }
    // The span that begins where this one ends and runs to end (-1: the file's end) becomes
    // the current one; the next read goes on from where the last stopped. False when the
    // current span runs to the file's end or end is not after it.
    bool advance(std::int64_t end);
    // Back to the span before the last advance() (a seek within the track still heard).
    void retreat();

private:
    SpanDecoder(std::unique_ptr<Decoder> inner, std::int64_t start, std::int64_t end)
        : inner_(std::move(inner))
        , start_(start)
        , end_(end)
    {
    }

    std::unique_ptr<Decoder> inner_;
    std::int64_t start_;
    std::int64_t end_; // -1: the file's end
    std::int64_t at_ = 0; // the file's frame the next read starts at
    std::int64_t previousStart_ = -1; // before the last advance(); -1 when none
};

} // namespace vornaudio::detail
