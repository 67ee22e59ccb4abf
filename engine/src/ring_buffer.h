// Internal: single-producer single-consumer ring of interleaved stereo int16 frames.
// Producer: the channel's decoder thread (under the channel's decoder mutex).
// Consumer: the output's mixer (audio callback). No locks, no allocation after construction.
//
// Flushing (seek, restart): the producer publishes the write index at the moment of the flush;
// the consumer, on its next pass, moves its read index up to it, so everything written before
// is dropped and everything written after is kept.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vornaudio::detail {

class RingBuffer {
public:
    explicit RingBuffer(std::size_t framesPow2)
        : data_(framesPow2 * 2)
        , mask_(framesPow2 - 1)
    {
    }

    std::size_t capacity() const { return mask_ + 1; }

    // Producer.
    std::size_t freeFrames() const
    {
        const auto used = write_.load(std::memory_order_relaxed)
            - read_.load(std::memory_order_acquire);
        return used >= capacity() ? 0 : capacity() - used;
    }
    std::size_t write(const std::int16_t* frames, std::size_t count)
    {
        count = std::min(count, freeFrames());
        auto w = write_.load(std::memory_order_relaxed);
        for (std::size_t done = 0; done < count;) {
            const std::size_t at = (w + done) & mask_;
            const std::size_t n = std::min(count - done, capacity() - at);
            std::memcpy(&data_[at * 2], frames + done * 2, n * 2 * sizeof(std::int16_t));
            done += n;
        }
        write_.store(w + count, std::memory_order_release);
        return count;
    }
    // Producer, writing in place: the free frames that follow the write position without
    // wrapping; fill some of them, then commit that many.
    std::size_t writable(std::int16_t** at)
    {
        const auto w = write_.load(std::memory_order_relaxed);
        const std::size_t pos = w & mask_;
        *at = &data_[pos * 2];
        return std::min(freeFrames(), capacity() - pos);
    }
    void commit(std::size_t count)
    {
        write_.store(write_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    // Producer: frames waiting to be played, not counting those a flush the consumer has not
    // yet applied will drop.
    std::size_t queued() const
    {
        const auto w = write_.load(std::memory_order_relaxed);
        const auto r = std::max(read_.load(std::memory_order_acquire),
            flushPos_.load(std::memory_order_relaxed));
        return w > r ? w - r : 0;
    }
    // Producer: drop everything written so far. Returns the index from which new data counts.
    std::uint64_t flush()
    {
        const auto w = write_.load(std::memory_order_relaxed);
        flushPos_.store(w, std::memory_order_relaxed);
        flushSeq_.fetch_add(1, std::memory_order_release);
        return w;
    }

    // Consumer.
    void applyFlush()
    {
        const auto seq = flushSeq_.load(std::memory_order_acquire);
        if (seq != flushAck_) {
            flushAck_ = seq;
            const auto pos = flushPos_.load(std::memory_order_relaxed);
            if (pos > read_.load(std::memory_order_relaxed))
                read_.store(pos, std::memory_order_release);
        }
    }
    // Whether the producer has flushed since the consumer last applied a flush.
    bool flushPending() const
    {
        return flushSeq_.load(std::memory_order_acquire) != flushAck_;
    }
    // Frames that a pending flush will drop (those before it that are still to be read); all
    // available frames when no flush is pending. A seek fades these out before it jumps.
    std::size_t beforeFlush() const
    {
        if (!flushPending())
            return available();
        const auto pos = flushPos_.load(std::memory_order_relaxed);
        const auto r = read_.load(std::memory_order_relaxed);
        return pos > r ? pos - r : 0;
    }
    std::size_t available() const
    {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
    }
    // Pointer to up to count contiguous frames at the read position; returns their number.
    std::size_t peek(const std::int16_t** out, std::size_t count) const
    {
        const auto r = read_.load(std::memory_order_relaxed);
        const std::size_t at = r & mask_;
        *out = &data_[at * 2];
        return std::min({ count, available(), capacity() - at });
    }
    void consume(std::size_t count) { read_.fetch_add(count, std::memory_order_release); }

    // Any thread.
    std::uint64_t readIndex() const { return read_.load(std::memory_order_acquire); }
    std::uint64_t writeIndex() const { return write_.load(std::memory_order_acquire); }

private:
    std::vector<std::int16_t> data_;
    std::size_t mask_;
    std::atomic<std::uint64_t> write_ { 0 };
    std::atomic<std::uint64_t> read_ { 0 };
    std::atomic<std::uint64_t> flushPos_ { 0 };
    std::atomic<std::uint32_t> flushSeq_ { 0 };
    std::uint32_t flushAck_ = 0; // consumer only
};

} // namespace vornaudio::detail
