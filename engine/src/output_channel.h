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
};

} // namespace vornaudio::detail
