/*
 * Presents the frames from start_ up to end_ of an inner decoder as a stream of its own, shifting
 * seeks by start_ and cutting reads at end_. at_ follows the inner decoder's position in the
 * file's frames, so it moves only after a read or seek has succeeded. advance() and retreat()
 * change the bounds alone and leave at_ where it is.
 */
#include "span_decoder.h"

#include <algorithm>

namespace vornaudio::detail {

std::int64_t cdFramesToFrames(std::int64_t cdFrames, int rate)
{
    // Multiplying before dividing keeps the fraction until the end: 2 CD frames at 32000 Hz give
    // 64000 / 75 = 853, not 2 * 426 = 852.
    return cdFrames * rate / 75;
}

std::unique_ptr<SpanDecoder> SpanDecoder::create(
    std::unique_ptr<Decoder> inner, std::int64_t start, std::int64_t end)
{
    if (!inner || start < 0)
        return nullptr;
    const std::int64_t fileLength = inner->lengthFrames();
    if (fileLength >= 0) {
        if (start >= fileLength)
            return nullptr;
        if (end > fileLength)
            end = -1;
    }
    if (end >= 0 && end <= start)
        return nullptr;
    if (start > 0 && (!inner->canSeek() || !inner->seek(start)))
        return nullptr;
    std::unique_ptr<SpanDecoder> span(new SpanDecoder(std::move(inner), start, end));
    span->at_ = start;
    return span;
}

std::int64_t SpanDecoder::lengthFrames() const
{
    if (end_ >= 0)
        return end_ - start_;
    const std::int64_t fileLength = inner_->lengthFrames();
    return fileLength < 0 ? -1 : fileLength - start_;
}

long SpanDecoder::read(std::int16_t* out, long frames)
{
    // With end_ 1000 and at_ 900, a request for 256 frames becomes 100, and the next one becomes
    // 0.
    if (end_ >= 0)
        frames = static_cast<long>(std::clamp<std::int64_t>(end_ - at_, 0, frames));
    if (frames <= 0)
        return 0;
    const long n = inner_->read(out, frames);
    if (n > 0)
        at_ += n;
    return n;
}

bool SpanDecoder::seek(std::int64_t frame)
{
    if (frame < 0 || (end_ >= 0 && start_ + frame > end_))
        return false;
    if (!inner_->seek(start_ + frame))
        return false;
    at_ = start_ + frame;
    return true;
}

bool SpanDecoder::advance(std::int64_t end)
{
    if (end_ < 0 || (end >= 0 && end <= end_))
        return false;
    const std::int64_t fileLength = inner_->lengthFrames();
    if (fileLength >= 0 && end_ >= fileLength)
        return false;
    if (fileLength >= 0 && end > fileLength)
        end = -1;
    previousStart_ = start_;
    start_ = end_;
    end_ = end;
    return true;
}

void SpanDecoder::retreat()
{
    if (previousStart_ < 0)
        return;
    // The spans adjoin, so the current start is the earlier span's end. Only one step back is
    // remembered, and a position at or past that end reads 0 frames until a seek.
    end_ = start_;
    start_ = previousStart_;
    previousStart_ = -1;
}

} // namespace vornaudio::detail
