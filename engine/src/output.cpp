// The output: SDL device lifecycle (opened while something plays, closed on the closer thread),
// the mixer that the audio callback runs, and the null device. See output.h.
#include "output.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "equalizer_stage.h"
#include "log.h"

namespace vornaudio::detail {
namespace {

    // Frames of one output block: kOutputFrames unless VORN_OUTPUT_FRAMES says otherwise
    // (256..8192). Larger blocks wake the audio thread less often. Sound started from idle
    // comes at once whatever the size, because the device opens for it (see Output); on a
    // running device a new channel waits for the next block.
    Uint16 outputFrames()
    {
        const char* env = std::getenv("VORN_OUTPUT_FRAMES");
        const long n = env ? std::strtol(env, nullptr, 10) : kOutputFrames;
        return static_cast<Uint16>(std::clamp(n, 256L, 8192L));
    }

    struct Peak {
        std::int32_t left = 0;
        std::int32_t right = 0;
        std::uint32_t packed() const
        {
            return static_cast<std::uint32_t>(left) | (static_cast<std::uint32_t>(right) << 16);
        }
    };

    // Hands up to `frames` of the channel's next frames to use(samples, count, offset) in
    // contiguous pieces (the ring may wrap), consuming them. Returns the frames taken.
    template <typename Use>
    std::size_t take(OutputChannel* c, std::size_t frames, Use&& use)
    {
        std::size_t done = 0;
        while (done < frames) {
            const std::int16_t* p = nullptr;
            const std::size_t n = c->ring->peek(&p, frames - done);
            if (n == 0)
                break;
            use(p, n, done);
            c->ring->consume(n);
            done += n;
        }
        return done;
    }

    // Largest magnitude of the left and right samples of n interleaved frames: a running
    // minimum and maximum over eight samples at a time (one SSE2 min and max each), even
    // lanes left, odd lanes right.
    void addPeak(const std::int16_t* p, std::size_t n, Peak& peak)
    {
        using Lanes = std::int16_t __attribute__((vector_size(16)));
        constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(std::int16_t);
        Lanes hi, lo;
        for (std::size_t k = 0; k < kLanes; ++k) {
            hi[k] = std::numeric_limits<std::int16_t>::min();
            lo[k] = std::numeric_limits<std::int16_t>::max();
        }
        const std::size_t samples = n * 2;
        std::size_t i = 0;
        for (; i + kLanes <= samples; i += kLanes) {
            Lanes v;
            std::memcpy(&v, p + i, sizeof v);
            hi = v > hi ? v : hi;
            lo = v < lo ? v : lo;
        }
        for (; i < samples; ++i) { // the tail; i is even here, so lanes keep their side
            const std::size_t k = i % 2;
            hi[k] = std::max<std::int16_t>(hi[k], p[i]);
            lo[k] = std::min<std::int16_t>(lo[k], p[i]);
        }
        for (std::size_t k = 0; k < kLanes; ++k) {
            std::int32_t& side = (k % 2 == 0) ? peak.left : peak.right;
            side = std::max({ side, static_cast<std::int32_t>(hi[k]),
                -static_cast<std::int32_t>(lo[k]) });
        }
    }

    // The volume (0..10000) times the channel's loudness factor, in the same units: one
    // multiply per sample serves both.
    int withGain(const OutputChannel* c, int vol)
    {
        const int g = c->gain.load(std::memory_order_relaxed);
        return g == kUnityGain
            ? vol
            : static_cast<int>(static_cast<std::int64_t>(vol) * g / kUnityGain);
    }

    // The only playing channel, written to the device block without the 32-bit sum:
    // at full volume a copy, below it scaled (it cannot clip); a loudness factor above 1
    // clips each sample to full scale.
    // Returns the frames taken from the channel; the rest of the block is silence.
    std::size_t mixOne(OutputChannel* c, int vol, std::int16_t* out, std::size_t frames)
    {
        Peak peak;
        const std::size_t taken
            = take(c, frames, [&](const std::int16_t* p, std::size_t n, std::size_t done) {
                  std::int16_t* o = out + done * 2;
                  if (vol == 10000) {
                      std::memcpy(o, p, n * 2 * sizeof(std::int16_t));
                  } else if (vol < 10000) {
                      for (std::size_t i = 0; i < n * 2; ++i)
                          o[i] = static_cast<std::int16_t>(p[i] * vol / 10000);
                  } else {
                      for (std::size_t i = 0; i < n * 2; ++i)
                          o[i] = static_cast<std::int16_t>(
                              std::clamp(p[i] * vol / 10000, -32768, 32767));
                  }
                  addPeak(o, n, peak);
              });
        std::fill(out + taken * 2, out + frames * 2, std::int16_t { 0 });
        c->peak.store(peak.packed(), std::memory_order_relaxed);
        return taken;
    }

} // namespace

// One opened SDL device. The callback mixes only while the slot is live.
struct Output::DeviceSlot {
    Output* output = nullptr;
    SDL_AudioDeviceID id = 0;
    bool live = true; // guarded by the output's mixMutex_
};

Output::Output() = default;
Output::~Output() = default;

bool Output::open(int device, int rate)
{
    rate_ = rate;
    outputEqualizer().setRate(rate);
    if (device == 0) {
        frames_ = 1024;
        mixBuffer_.assign(frames_ * 2, 0);
        outBuffer_.assign(frames_ * 2, 0);
        nullRunning_ = true;
        nullThread_ = std::thread([this] { runNullDevice(); });
        open_ = true;
        return true;
    }
    if (!initSdl())
        return false;
    if (device >= 2) {
        const char* name = SDL_GetAudioDeviceName(device - 2, 0);
        if (!name) {
            log("output: no device " + std::to_string(device) + " (SDL lists "
                + std::to_string(std::max(SDL_GetNumAudioDevices(0), 0)) + ")");
            return false;
        }
        deviceName_ = name;
    } else if (device == 1) {
        deviceName_.reset();
    } else {
        return false;
    }
    // The mix buffer is sized for the largest block before any callback can run.
    frames_ = 8192;
    mixBuffer_.assign(frames_ * 2, 0);
    closerRunning_ = true;
    closer_ = std::thread([this] { runCloser(); });
    // Opening proves the device is there; it closes again if nothing plays soon.
    std::unique_lock lock(deviceMutex_);
    if (!startDevice(lock)) {
        lock.unlock();
        stopCloser();
        return false;
    }
    closeAt_ = std::chrono::steady_clock::now() + kIdleGrace;
    closerWake_.notify_all();
    open_ = true;
    return true;
}

void Output::close()
{
    if (!open_)
        return;
    if (nullThread_.joinable()) {
        {
            std::lock_guard lock(nullMutex_);
            nullRunning_ = false;
        }
        nullWake_.notify_all();
        nullThread_.join();
    } else {
        {
            std::unique_lock lock(deviceMutex_);
            if (current_)
                retireDevice(lock);
        }
        stopCloser(); // closes every retired device first
    }
    std::lock_guard lock(mixMutex_);
    mixList_.clear();
    open_ = false;
}

void Output::add(OutputChannel* c)
{
    std::lock_guard lock(mixLock());
    mixList_.push_back(c);
}

void Output::remove(OutputChannel* c)
{
    {
        std::lock_guard lock(mixLock());
        mixList_.erase(std::remove(mixList_.begin(), mixList_.end(), c), mixList_.end());
        for (OutputChannel* other : mixList_) {
            if (other->follower == c)
                other->follower = nullptr;
            if (other->fadingFrom == c)
                other->fadingFrom = nullptr;
        }
        c->follower = nullptr;
        c->fadingFrom = nullptr;
        c->audible = false;
        c->sounding.store(false);
    }
    update();
}

void Output::startFollowerOf(OutputChannel* c)
{
    std::lock_guard lock(mixLock());
    startFollower(c);
}

void Output::setFollower(OutputChannel* c, OutputChannel* next, std::int64_t overlapFrames)
{
    std::lock_guard lock(mixLock());
    c->follower = next;
    c->overlapFrames.store(next ? std::max<std::int64_t>(overlapFrames, 0) : 0);
}

void Output::changeState(OutputChannel* c, State state, std::int64_t frames)
{
    std::lock_guard lock(mixLock());
    const bool playing = c->state.load() == static_cast<int>(State::Playing);
    const bool toPlaying = state == State::Playing;
    // A fade-in asked of a channel that sounds already, or a fade-out of one that is silent,
    // changes nothing but the state.
    const bool changes = toPlaying ? !(playing && c->audible) : c->audible;
    c->askedFadeFrames = changes ? std::max<std::int64_t>(frames, 0) : -1;
    c->state.store(static_cast<int>(state));
}

bool Output::keepTail(OutputChannel* c)
{
    std::lock_guard lock(mixLock());
    for (OutputChannel* other : mixList_)
        if (other->follower == c)
            other->follower = nullptr;
    c->follower = nullptr;
    c->overlapFrames.store(0);
    if (!c->audible || c->ring->available() == 0)
        return false;
    const bool fadingOut = c->tailing && c->ramp.target() == 0.0 && c->ramp.running();
    c->state.store(static_cast<int>(State::Stopped));
    return fadingOut || c->askedFadeFrames > 0 || fadeFrames() > 0;
}

bool Output::update()
{
    if (nullThread_.joinable() || !open_)
        return true;
    std::unique_lock lock(deviceMutex_);
    if (anyPlaying()) {
        closeAt_.reset();
        return current_ || startDevice(lock);
    }
    if (current_ && !closeAt_) {
        closeAt_ = std::chrono::steady_clock::now() + kIdleGrace;
        closerWake_.notify_all();
    }
    return true;
}

bool Output::deviceRunning()
{
    std::lock_guard lock(deviceMutex_);
    return current_ != nullptr;
}

std::optional<std::string> Output::deviceName(int device)
{
    if (device < 1)
        return std::nullopt;
    if (!initSdl())
        return std::nullopt;
    if (device == 1)
        return std::string("Default");
    const char* name = SDL_GetAudioDeviceName(device - 2, 0);
    if (!name)
        return std::nullopt;
    return std::string(name);
}

bool Output::initSdl()
{
    if (SDL_WasInit(SDL_INIT_AUDIO))
        return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log(std::string("output: ") + SDL_GetError());
        return false;
    }
    return true;
}

bool Output::anyPlaying()
{
    std::lock_guard lock(mixMutex_);
    for (OutputChannel* c : mixList_)
        if (c->state.load(std::memory_order_acquire) == static_cast<int>(State::Playing))
            return true;
    return false;
}

// Under deviceMutex_.
bool Output::startDevice(std::unique_lock<std::mutex>& lock)
{
    auto slot = std::make_unique<DeviceSlot>();
    slot->output = this;
    SDL_AudioSpec want {};
    want.freq = rate_;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = outputFrames();
    want.callback = &Output::sdlCallback;
    want.userdata = slot.get();
    SDL_AudioSpec have {};
    const char* name = deviceName_ ? deviceName_->c_str() : nullptr;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0 && closing_ > 0) {
        // A driver that opens one device at a time (SDL's dummy driver, plain ALSA
        // hardware): wait for the old one to close.
        closerWake_.notify_all();
        closedAll_.wait(lock, [this] { return closing_ == 0; });
        id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    }
    if (id == 0) {
        log(std::string("output: ") + SDL_GetError());
        return false;
    }
    slot->id = id;
    current_ = std::move(slot);
    SDL_PauseAudioDevice(id, 0);
    return true;
}

// Under deviceMutex_: hands the running device to the closer thread.
void Output::retireDevice(std::unique_lock<std::mutex>&)
{
    {
        std::lock_guard mix(mixMutex_);
        current_->live = false;
    }
    retiring_.push_back(std::move(current_));
    ++closing_;
    closeAt_.reset();
    closerWake_.notify_all();
}

void Output::runCloser()
{
    std::unique_lock lock(deviceMutex_);
    while (true) {
        if (closeAt_ && std::chrono::steady_clock::now() >= *closeAt_) {
            closeAt_.reset();
            if (current_ && !anyPlaying())
                retireDevice(lock);
        }
        if (!retiring_.empty()) {
            auto slots = std::move(retiring_);
            retiring_.clear();
            lock.unlock();
            for (auto& slot : slots)
                SDL_CloseAudioDevice(slot->id);
            lock.lock();
            closing_ -= slots.size();
            slots.clear();
            if (closing_ == 0)
                closedAll_.notify_all();
            continue;
        }
        if (!closerRunning_)
            break;
        if (closeAt_)
            closerWake_.wait_until(lock, *closeAt_);
        else
            closerWake_.wait(lock);
    }
}

void Output::stopCloser()
{
    {
        std::lock_guard lock(deviceMutex_);
        closerRunning_ = false;
    }
    closerWake_.notify_all();
    if (closer_.joinable())
        closer_.join();
}

void Output::sdlCallback(void* userdata, std::uint8_t* stream, int len)
{
    auto* slot = static_cast<DeviceSlot*>(userdata);
    Output* self = slot->output;
    std::lock_guard lock(self->mixMutex_);
    if (!slot->live) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    std::size_t frames = static_cast<std::size_t>(len) / 4;
    while (frames > 0) {
        const std::size_t n = std::min(frames, self->frames_);
        self->mix(out, n);
        out += n * 2;
        frames -= n;
    }
}

int Output::volumeOf(const OutputChannel* c) const
{
    return withGain(c,
        c->music ? musicVolume.load(std::memory_order_relaxed)
                 : streamVolume.load(std::memory_order_relaxed));
}

std::int64_t Output::fadeFrames() const
{
    return static_cast<std::int64_t>(fadeMs.load(std::memory_order_relaxed)) * rate_ / 1000;
}

// Audio thread, under the mix lock: no allocation, no logging.
void Output::mix(std::int16_t* out, std::size_t frames)
{
    ++block_;
    EqualizerStage& equalizer = outputEqualizer();
    const bool equalize = equalizer.beginBlock();
    const std::int64_t fade = fadeFrames();
    OutputChannel* only = nullptr;
    std::size_t sounding = 0;
    for (OutputChannel* c : mixList_) {
        if (prepare(c, fade)) {
            only = c;
            ++sounding;
        }
    }
    // One channel at full gain, the usual case: its samples go straight to the device (unless
    // the equalizer works on them). When it runs out within the block, its follower fills the
    // rest of the same block.
    const bool steady = sounding == 1 && !only->tailing && !only->seekFading
        && !only->ramp.running() && only->ramp.gain() == 1.0
        && !crossfadeWithin(only, frames);
    if (steady && !equalize) {
        std::size_t done = 0;
        for (OutputChannel* c = only; c; c = startFollower(c))
            if (done < frames)
                done += mixOne(c, volumeOf(c), out + done * 2, frames - done);
        return;
    }
    std::int32_t* acc = mixBuffer_.data();
    std::fill(acc, acc + frames * 2, 0);
    for (OutputChannel* first : mixList_) {
        if (!first->audible || first->joinedBlock == block_)
            continue;
        mixChain(first, acc, 0, frames, fade);
    }
    // The sum keeps what passes full scale, for the equalizer's limiter to scale back.
    if (equalize) {
        equalizer.process(acc, out, frames);
        return;
    }
    for (std::size_t i = 0; i < frames * 2; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
}

// Audio thread: whether c's crossfade into its follower may begin within the next `frames`.
bool Output::crossfadeWithin(const OutputChannel* c, std::size_t frames)
{
    if (!c->follower || c->overlapFrames.load(std::memory_order_relaxed) <= 0)
        return false;
    const std::uint64_t at = c->crossfadeAt.load(std::memory_order_acquire);
    const std::uint64_t read = c->ring->readIndex();
    // Unknown yet: the general path, which looks again at every step.
    return at == OutputChannel::kNoIndex || at < read + frames;
}

// Audio thread, at the start of a block: follows c's changes of state since the last one. A
// start or resume fades in (from silence only when it was faded out, or fadeIn asked it), a
// pause or stop fades out what follows in the ring (its tail; the position moves on by the
// fade), a seek first fades out what the jump drops. Returns whether c is mixed in this block.
bool Output::prepare(OutputChannel* c, std::int64_t fade)
{
    const bool playing = c->state.load(std::memory_order_acquire) == static_cast<int>(State::Playing);
    const std::int64_t asked = std::exchange(c->askedFadeFrames, -1);
    if (playing && (!c->audible || c->tailing)) {
        // Started, or resumed (perhaps while its fade-out was still under way).
        c->tailing = false;
        if (c->seekFading) {
            // Resumed while a seek's fade-out was under way: it goes on, then fades in.
        } else if (asked >= 0) {
            c->ring->applyFlush();
            c->ramp.set(0.0);
            c->ramp.start(1.0, asked, true);
        } else {
            c->ring->applyFlush();
            if (c->ramp.target() < 1.0 || c->ramp.gain() < 1.0)
                c->ramp.start(1.0, fade, false);
        }
        c->audible = true;
    } else if (playing) {
        if (c->ring->flushPending() && !c->seekFading) {
            if (fade > 0 && c->ring->beforeFlush() > 0) {
                c->seekFading = true;
                c->ramp.start(0.0, fade, false);
                cutShort(c->fadingFrom, fade);
            } else {
                c->ring->applyFlush();
            }
        }
    } else if (c->audible && !c->tailing) {
        // Paused or stopped since the last block: its tail. Nothing left to hear (the end of
        // its data) leaves it at full gain, as it was.
        c->tailing = true;
        if (c->seekFading) {
            // Goes on fading out what the seek drops; the jump comes at its end.
        } else if (c->ring->available() == 0) {
            endTail(c);
            c->ramp.set(1.0);
        } else if (asked >= 0) {
            c->ramp.start(0.0, asked, true);
        } else if (!(c->ramp.target() == 0.0 && c->ramp.running())) {
            c->ramp.start(0.0, fade, false);
        }
        // A crossfade into c still sounding ends with c's fade.
        cutShort(c->fadingFrom, std::max(fade, c->ramp.remaining()));
        if (c->tailing && !c->ramp.running())
            endTail(c);
    } else if (!c->audible) {
        c->ring->applyFlush();
    }
    c->sounding.store(c->audible, std::memory_order_relaxed);
    return c->audible;
}

// Audio thread: c has faded out (or had nothing left to fade); it is silent until played again.
void Output::endTail(OutputChannel* c)
{
    c->audible = false;
    c->tailing = false;
    if (c->seekFading) {
        c->seekFading = false;
        c->ring->applyFlush();
    }
    for (OutputChannel* other : mixList_)
        if (other->fadingFrom == c)
            other->fadingFrom = nullptr;
    c->sounding.store(false, std::memory_order_relaxed);
}

// Audio thread: the outgoing side of a crossfade whose incoming side stops sounding (a pause,
// a stop, a seek, a free) is shortened to `frames`, so it does not play on alone.
void Output::cutShort(OutputChannel* c, std::int64_t frames)
{
    if (!c || !c->audible || !c->tailing || c->ramp.target() != 0.0)
        return;
    if (c->ramp.remaining() > frames)
        c->ramp.start(0.0, frames, false);
}

// Audio thread: adds up to `frames` of c at its volume and fade gain into acc; returns the
// frames taken. A seek's fade-out takes only what the seek drops, then jumps and fades in;
// a tail takes only as much as its fade lasts.
std::size_t Output::mixChannel(
    OutputChannel* c, std::int32_t* acc, std::size_t frames, int vol, std::int64_t fade)
{
    Peak peak;
    std::size_t done = 0;
    while (done < frames) {
        if (c->seekFading && (!c->ramp.running() || c->ring->beforeFlush() == 0)) {
            c->seekFading = false;
            c->ring->applyFlush();
            if (c->tailing) {
                endTail(c);
                break;
            }
            c->ramp.start(1.0, fade, false);
        }
        if (c->tailing && !c->ramp.running()) {
            endTail(c);
            break;
        }
        std::size_t limit = frames - done;
        if (c->tailing || c->seekFading)
            limit = std::min<std::size_t>(limit, static_cast<std::size_t>(c->ramp.remaining()));
        if (c->seekFading)
            limit = std::min(limit, c->ring->beforeFlush());
        const bool plain = !c->ramp.running() && c->ramp.gain() == 1.0;
        const double scale = vol / 10000.0;
        const std::size_t n
            = take(c, limit, [&](const std::int16_t* p, std::size_t count, std::size_t at) {
                  std::int32_t* a = acc + (done + at) * 2;
                  for (std::size_t i = 0; i < count; ++i) {
                      std::int32_t l, r;
                      if (plain) {
                          l = p[2 * i] * vol / 10000;
                          r = p[2 * i + 1] * vol / 10000;
                      } else {
                          const double g = scale * c->ramp.next();
                          l = static_cast<std::int32_t>(std::lrint(p[2 * i] * g));
                          r = static_cast<std::int32_t>(std::lrint(p[2 * i + 1] * g));
                      }
                      a[2 * i] += l;
                      a[2 * i + 1] += r;
                      peak.left = std::max(peak.left, l < 0 ? -l : l);
                      peak.right = std::max(peak.right, r < 0 ? -r : r);
                  }
              });
        done += n;
        if (n == 0 && c->tailing && !c->seekFading) {
            // Its data ended within the fade.
            endTail(c);
            c->ramp.set(1.0);
            break;
        }
        if (n < limit || n == 0)
            break; // the ring ran dry
    }
    c->peak.store(peak.packed(), std::memory_order_relaxed);
    return done;
}

// Audio thread: mixes c from `offset` to the end of the block, and the channels that follow it:
// a gapless follower from the frame after c's last, a crossfading one from the frame where the
// overlap begins.
void Output::mixChain(OutputChannel* c, std::int32_t* acc, std::size_t offset, std::size_t frames,
    std::int64_t fade)
{
    while (c && offset < frames) {
        OutputChannel* next = c->follower;
        std::size_t until = frames - offset;
        bool crossing = false;
        if (next && c->overlapFrames.load(std::memory_order_relaxed) > 0 && !c->tailing
            && !c->seekFading) {
            const std::uint64_t at = c->crossfadeAt.load(std::memory_order_acquire);
            const std::uint64_t read = c->ring->readIndex();
            if (at != OutputChannel::kNoIndex && at - std::min(at, read) < until) {
                until = static_cast<std::size_t>(at - std::min(at, read));
                crossing = true;
            }
        }
        std::size_t n = mixChannel(c, acc + offset * 2, until, volumeOf(c), fade);
        if (crossing && n == until && beginCrossfade(c, next)) {
            mixChannel(c, acc + (offset + n) * 2, frames - offset - n, volumeOf(c), fade);
            offset += n;
            c = next;
            continue;
        }
        if (crossing && n == until)
            n += mixChannel(c, acc + (offset + n) * 2, frames - offset - n, volumeOf(c), fade);
        // A follower started exactly at the block's end is mixed from the next block on.
        OutputChannel* follower = startFollower(c);
        offset += n;
        c = follower;
    }
}

// Audio thread: starts next as c's crossfade, c fading out as next fades in over the overlap
// (or what is left of c, if less), on equal-power curves. c is reported Stopped from here; its
// decoder thread fires its End. False when next was played, paused or stopped by its owner
// meanwhile: c then plays on to its end alone.
bool Output::beginCrossfade(OutputChannel* c, OutputChannel* next)
{
    c->follower = nullptr;
    int expected = static_cast<int>(State::Stopped);
    if (!next->state.compare_exchange_strong(expected, static_cast<int>(State::Playing)))
        return false;
    std::int64_t length = c->overlapFrames.load(std::memory_order_relaxed);
    const std::uint64_t read = c->ring->readIndex();
    const std::uint64_t end = c->drained.load(std::memory_order_acquire)
        ? c->endIndex.load(std::memory_order_acquire)
        : c->expectedEnd.load(std::memory_order_acquire);
    if (end != OutputChannel::kNoIndex)
        length = std::min<std::int64_t>(length, static_cast<std::int64_t>(end - std::min(end, read)));
    length = std::max<std::int64_t>(length, 1);
    int playing = static_cast<int>(State::Playing);
    c->state.compare_exchange_strong(playing, static_cast<int>(State::Stopped));
    c->crossfadeBegun.store(true, std::memory_order_release);
    c->tailing = true;
    c->ramp.start(0.0, length, true);
    next->joinedBlock = block_;
    next->ring->applyFlush();
    next->audible = true;
    next->tailing = false;
    next->seekFading = false;
    next->ramp.set(0.0);
    next->ramp.start(1.0, length, true);
    next->fadingFrom = c;
    next->sounding.store(true, std::memory_order_relaxed);
    return true;
}

// Audio thread: when c has played its last decoded frame and has a follower that has
// not started, starts the follower at the frame after it and returns it; nullptr
// otherwise. Asked after every block, also one that c filled to the end, so the
// follower is playing before c's decoder thread can see the end and stop c.
// c itself stops (and fires its End) on its decoder thread, as any channel does.
// A crossfade that never found where to begin (a length unknown) ends as a gapless join.
OutputChannel* Output::startFollower(OutputChannel* c)
{
    OutputChannel* next = c->follower;
    if (!next || !c->drained.load(std::memory_order_acquire)
        || c->ring->readIndex() < c->endIndex.load(std::memory_order_acquire))
        return nullptr;
    c->follower = nullptr;
    int expected = static_cast<int>(State::Stopped);
    if (!next->state.compare_exchange_strong(expected, static_cast<int>(State::Playing)))
        return nullptr; // started, paused or stopped by its owner meanwhile: left alone
    next->joinedBlock = block_;
    next->ring->applyFlush();
    next->audible = true;
    next->tailing = false;
    next->sounding.store(true, std::memory_order_relaxed);
    return next;
}

// Device 0: no sound, but channels advance in real time.
void Output::runNullDevice()
{
    auto next = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(frames_ * 1000000LL / rate_);
    std::unique_lock lock(nullMutex_);
    while (nullRunning_) {
        mix(outBuffer_.data(), frames_);
        next += period;
        nullWake_.wait_until(lock, next, [this] { return !nullRunning_; });
    }
}

} // namespace vornaudio::detail
