// Internal: what the output mixes of a channel. The channel table (engine.cpp) makes each
// channel as a subclass of OutputChannel and hands it to the output while the channel is open
// for playing; the output reads and consumes its ring and sets the fields below.
//
// Threads: the channel's decoder thread writes the ring and drained/endIndex; the mixer (audio
// callback) consumes the ring and writes peak; state and gain are set from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "fade_ramp.h"
#include "ring_buffer.h"
#include "vornaudio/engine.h"

namespace vornaudio::detail {

// setGain's factor 1 in the units the mixer multiplies with.
constexpr int kUnityGain = 10000;

struct OutputChannel {
    bool music = false; // mixed at the music volume, else at the stream volume

    std::unique_ptr<RingBuffer> ring;
    std::atomic<int> state { static_cast<int>(State::Stopped) };
    std::atomic<std::uint32_t> peak { 0 };
    std::atomic<int> gain { kUnityGain }; // loudness factor x kUnityGain (setGain)
    std::atomic<bool> drained { false }; // all decoded data is in the ring
    std::atomic<std::uint64_t> endIndex { 0 }; // ring index of the end when drained

    // The channel that starts in the output block in which this one runs out (setFollower),
    // and the block in which this one was started that way. Guarded by the output's mix lock.
    OutputChannel* follower = nullptr;
    std::uint64_t joinedBlock = 0;
    // Output frames by which the follower overlaps this channel's end (a crossfade); 0 for a
    // gapless join. Guarded by the mix lock.
    std::atomic<std::int64_t> overlapFrames { 0 };
    // The ring index at which the crossfade into the follower begins, worked out by the decoder
    // thread from the channel's length and position; kNoIndex while unknown.
    static constexpr std::uint64_t kNoIndex = ~std::uint64_t { 0 };
    std::atomic<std::uint64_t> crossfadeAt { kNoIndex };
    std::atomic<std::uint64_t> expectedEnd { kNoIndex }; // ring index of the channel's end
    // Set by the mixer when the follower's crossfade began: the decoder thread then reports
    // the channel Stopped and fires its End, while the mixer plays its fading tail.
    std::atomic<bool> crossfadeBegun { false };

    // Fades. The mixer's own view, guarded by the mix lock.
    FadeRamp ramp; // the channel's gain and its change under way
    bool audible = false; // mixed in the last block (playing, or the tail of a fade-out)
    bool tailing = false; // fading out after a pause, stop, free or crossfade: not playing
    bool seekFading = false; // fading out what a seek drops, before jumping
    // The length (output frames) and curve of the fade that the next change of state starts,
    // asked by fadeIn/fadeOut; -1: the output's own fade length, straight.
    std::int64_t askedFadeFrames = -1;
    bool askedEqualPower = false;
    // The channel whose crossfade into this one is still sounding: cut short with a short
    // fade when this one is paused, stopped, sought or freed, so it never plays on alone.
    OutputChannel* fadingFrom = nullptr;
    // audible, for other threads: a freed channel lingers until its tail has sounded.
    std::atomic<bool> sounding { false };
};

} // namespace vornaudio::detail
