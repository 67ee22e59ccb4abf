// Internal: the process-wide output and its mixer.
//
// The output is "open" from open() to close(), but the SDL device itself runs only while some
// channel is playing, and for a moment after the last one stopped, paused, ended or was freed
// (so the next track of a playlist or a quick resume finds it running). Starting to play from
// silence opens the device, and SDL asks for the first block at once, so sound starts as soon as
// the channel has data rather than when a running device next comes round. An idle player has
// no audio thread waking up at all.
//
// Closing an SDL device waits for its thread (up to a block on some drivers), so devices are
// closed on a thread of the output's own (the closer); a new device may open meanwhile. A device
// being closed no longer mixes: its callback sees its slot retired and writes silence.
//
// Device 0 is the null device: no sound, but a thread of its own mixes in real time, so channels
// advance as they would on a sound card.
//
// Lifecycle: open() and close() are called by the channel table under its own lock; add() and
// remove() bracket each playing channel's time in the mix list; the other calls may come from
// any thread while the output is open.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output_channel.h"

namespace vornaudio::detail {

class Output {
public:
    Output();
    ~Output();

    // device: 0 = the null device, 1 = the system default, 2.. = SDL's devices in SDL's order.
    // False (with a log line saying why) when the device does not exist or cannot be opened.
    bool open(int device, int rate);
    // Closes every device (waiting for the closer) or stops the null device; empties the mix
    // list.
    void close();

    bool isOpen() const { return open_; }
    int rate() const { return rate_; }

    void add(OutputChannel* c);
    // Takes c out of the mix list and unlinks every follower link to it.
    void remove(OutputChannel* c);

    // Decoder thread, before c stops at its end: a channel that had nothing left to mix when
    // a block came (no frames at all, or its end found only after its ring ran dry) starts
    // its follower here rather than never. Does nothing when the mixer did it already.
    void startFollowerOf(OutputChannel* c);

    // Makes next (or nobody, for nullptr) start where c runs out, or overlapFrames before, as
    // a crossfade. Both are in the mix list.
    void setFollower(OutputChannel* c, OutputChannel* next, std::int64_t overlapFrames = 0);

    // Changes c's state (Playing or Stopped) with a fade of its own: frames long, on an
    // equal-power curve. A channel that starts this way rises from silence.
    void changeState(OutputChannel* c, State state, std::int64_t frames);
    // For a channel being freed: true when it is sounding and fades out (a pause or stop fade,
    // or a crossfade under way), so it stays in the mix list, reported Stopped, until its tail
    // has sounded (OutputChannel::sounding turns false); the caller removes it then. False:
    // remove it now. Its follower links are undone either way.
    bool keepTail(OutputChannel* c);

    // Pause, resume, stop and seek fade over this many milliseconds (0: at once).
    std::atomic<int> fadeMs { 0 };

    // After a channel's state changed. Opens the device when something plays and none
    // runs; closes it when nothing has played for kIdleGrace. False when a device was
    // needed and could not be opened.
    bool update();

    // Whether an SDL device runs now (for tests of the device's life).
    bool deviceRunning();

    // The name of output device n (1 = "Default", 2.. = SDL's devices); nullopt past the last
    // device or when SDL's audio cannot start.
    static std::optional<std::string> deviceName(int device);

    std::atomic<int> streamVolume { 10000 };
    std::atomic<int> musicVolume { 10000 };

private:
    static constexpr auto kIdleGrace = std::chrono::milliseconds(500);

    struct DeviceSlot;

    static bool initSdl();
    std::mutex& mixLock() { return nullThread_.joinable() ? nullMutex_ : mixMutex_; }
    bool anyPlaying();
    bool startDevice(std::unique_lock<std::mutex>& lock);
    void retireDevice(std::unique_lock<std::mutex>& lock);
    void runCloser();
    void stopCloser();
    static void sdlCallback(void* userdata, std::uint8_t* stream, int len);
    void mix(std::int16_t* out, std::size_t frames);
    std::int64_t fadeFrames() const;
    bool prepare(OutputChannel* c, std::int64_t fade);
    void endTail(OutputChannel* c);
    void cutShort(OutputChannel* c, std::int64_t frames);
    std::size_t mixChannel(OutputChannel* c, std::int32_t* acc, std::size_t frames, int vol,
        std::int64_t fade);
    void mixChain(OutputChannel* c, std::int32_t* acc, std::size_t offset, std::size_t frames,
        std::int64_t fade);
    bool beginCrossfade(OutputChannel* c, OutputChannel* next);
    static bool crossfadeWithin(const OutputChannel* c, std::size_t frames);
    int volumeOf(const OutputChannel* c) const;
    OutputChannel* startFollower(OutputChannel* c);
    void runNullDevice();

    std::atomic<bool> open_ { false };
    int rate_ = 44100;
    std::optional<std::string> deviceName_; // nullopt: the system default
    std::size_t frames_ = 1024;
    std::vector<std::int32_t> mixBuffer_;
    std::vector<std::int16_t> outBuffer_;

    std::mutex mixMutex_; // the mix list and slot liveness; held by the callback per block
    std::vector<OutputChannel*> mixList_;
    std::uint64_t block_ = 0; // blocks mixed so far (under the mix lock)

    std::mutex deviceMutex_; // taken before mixMutex_, never inside the callback
    std::unique_ptr<DeviceSlot> current_;
    std::vector<std::unique_ptr<DeviceSlot>> retiring_; // waiting for the closer
    std::size_t closing_ = 0; // retired and not yet closed
    std::optional<std::chrono::steady_clock::time_point> closeAt_;
    std::thread closer_;
    std::condition_variable closerWake_;
    std::condition_variable closedAll_;
    bool closerRunning_ = false;

    std::thread nullThread_;
    std::mutex nullMutex_;
    std::condition_variable nullWake_;
    bool nullRunning_ = false;
};

} // namespace vornaudio::detail
