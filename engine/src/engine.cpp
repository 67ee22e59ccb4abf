// libvornaudio: the channel table, decoder threads, syncs, options and plug-ins. The output and
// its mixer are in output.cpp, and see a channel only as the OutputChannel it is made from.
//
// Threads:
// - caller threads (any): the public API; they take Engine::mutex only to look up or change
//   the channel and plug-in tables, never while decoding.
// - one decoder thread per output channel: fills the channel's ring, fires its End syncs.
// - the output's audio callback (SDL's thread, or our own for device 0): mixes the rings.
//   It only copies from rings and reads atomics; the list of mixed channels changes only under
//   the output's mix lock, which the callback holds for one block.
// - the output's closer thread: closes SDL devices that are no longer needed.
// - network source threads (engine/src/net): fire Meta syncs through the meta listener.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "channel_table.h"
#include "content_sniff.h"
#include "decoder.h"
#include "log.h"
#include "output.h"
#include "output_converter.h"
#include "ring_buffer.h"
#include "span_decoder.h"
#include "vornaudio/engine.h"

namespace vornaudio {
namespace detail {
namespace {

    using namespace std::chrono_literals;

    constexpr std::size_t kRingFrames = 262144; // ~6 s at 44100 Hz
    constexpr long kChunkFrames = 4096; // frames decoded per step

    struct Sync {
        std::uint32_t id;
        SyncType type;
        SyncCallback callback;
    };

    struct Channel : OutputChannel {
        ~Channel()
        {
            // The decoder (and a network source with its thread) goes first, so that no meta
            // listener can run while the rest is torn down.
            decoder.reset();
        }

        Handle handle = 0;
        bool decodeOnly = false;
        bool seekable = false;
        std::uint32_t type = 0;
        std::uint32_t plugin = 0; // handle of the plug-in that decodes it, 0 for none
        std::string path; // local file; empty for network streams
        int rate = 0;
        int channels = 0;
        int outRate = 44100; // the output's rate when the channel was made
        // Frames; -1 when unknown. Changes when a span channel goes on with the next span.
        std::atomic<std::int64_t> length { -1 };
        ByteSource* source = nullptr; // owned by the decoder
        SpanDecoder* span = nullptr; // openFileSpan's decoder (owned by decoder); else nullptr

        // Syncs. Guarded by syncMutex, which is held while callbacks run, so that freeing
        // waits for a running callback; recursive so a callback may free its own channel.
        std::recursive_mutex syncMutex;
        bool freed = false;
        std::vector<Sync> syncs;

        // Decoding. Guarded by decoderMutex.
        std::mutex decoderMutex;
        std::unique_ptr<Decoder> decoder;
        // nullptr when the decoder's format is the output's.
        std::unique_ptr<OutputConverter> toOutput;
        std::vector<std::int16_t> readBuffer;
        std::vector<std::int16_t> outBuffer;
        std::size_t outPos = 0; // frames of outBuffer already in the ring
        bool sourceDone = false;
        // The end (file frames, -1 the file's end) of the span that follows the current one
        // (continueSpan), until the decoder reaches the current span's end.
        std::optional<std::int64_t> nextEnd;

        // Position. Guarded by positionMutex (taken inside decoderMutex, never the other way).
        std::mutex positionMutex;
        std::int64_t baseFrame = 0; // channel frame at ring index baseIndex
        std::uint64_t baseIndex = 0;
        std::int64_t decodedFrames = 0; // decode-only channels: frames read since baseFrame
        // The next span, decoded into the ring from ring index `index` on and not yet heard.
        struct Crossing {
            std::uint64_t index;
            std::int64_t length; // frames, -1 unknown
            std::int64_t end; // the nextEnd it came from
        };
        std::optional<Crossing> crossing;
        bool continuedDue = false; // the next span is heard: the Continued sync is to fire

        // Shared with the decoder thread (the ring and what the mixer reads are in OutputChannel).
        std::atomic<bool> endFired { false };

        // Decoder thread.
        std::thread thread;
        std::mutex wakeMutex;
        std::condition_variable wake;
        bool quit = false; // guarded by wakeMutex
        bool kicked = false; // guarded by wakeMutex
        // Freed while its fade-out sounds: the thread feeds the tail until the mixer has
        // played it (or until the deadline), then takes the channel out of the mix list and
        // ends. Guarded by wakeMutex.
        bool lingering = false;
        std::chrono::steady_clock::time_point lingerUntil;
        std::atomic<bool> lingerDone { false };
    };

    struct Plugin {
        void* library = nullptr;
        const VornPlugin* api = nullptr;
        std::string path;
    };

    struct Engine {
        std::mutex mutex; // guards the tables and the output's open/close
        // Held shared while a plug-in's code may run for a channel being opened, and exclusively
        // while plug-ins are unloaded. Taken before mutex, never while holding it.
        std::shared_mutex pluginUse;
        std::unordered_map<Handle, std::shared_ptr<Channel>> channels;
        std::unordered_map<std::uint32_t, Plugin> plugins;
        std::uint32_t nextHandle = 1;
        std::atomic<std::uint32_t> nextSync { 1 };
        Output output;
        // Freed channels whose fade-out still sounds, until their threads are joined (under
        // mutex).
        std::vector<std::shared_ptr<Channel>> lingering;
        std::atomic<int> netTimeout { 10000 };
        std::atomic<int> netPassive { 1 };

        std::uint32_t newHandle() // under mutex
        {
            std::uint32_t h;
            do {
                h = nextHandle++;
            } while (h == 0 || channels.count(h) || plugins.count(h));
            return h;
        }
    };

    Engine& engine()
    {
        // Never destroyed: threads of channels left open at exit may still use it.
        static Engine* e = new Engine;
        return *e;
    }

    std::shared_ptr<Channel> find(Handle h)
    {
        if (h == 0)
            return nullptr;
        auto& e = engine();
        std::lock_guard lock(e.mutex);
        auto it = e.channels.find(h);
        return it == e.channels.end() ? nullptr : it->second;
    }

    void kick(Channel& c)
    {
        {
            std::lock_guard lock(c.wakeMutex);
            c.kicked = true;
        }
        c.wake.notify_all();
    }

    void fireSyncs(Channel& c, SyncType type)
    {
        std::lock_guard lock(c.syncMutex);
        if (c.freed)
            return;
        std::vector<SyncCallback> callbacks;
        for (const auto& s : c.syncs)
            if (s.type == type)
                callbacks.push_back(s.callback);
        for (auto& cb : callbacks) {
            if (c.freed)
                break;
            cb(c.handle);
        }
    }

    bool makeConverter(Channel& c, int outRate)
    {
        c.toOutput.reset();
        if (!OutputConverter::needed(c.rate, c.channels, outRate))
            return true;
        c.toOutput = OutputConverter::create(c.rate, c.channels, outRate);
        return c.toOutput != nullptr;
    }

    // Decoder thread, under decoderMutex: converts frames read from the decoder for the ring.
    void convertForOutput(Channel& c, const std::int16_t* in, long frames)
    {
        c.outPos = 0;
        if (!c.toOutput) {
            c.outBuffer.assign(in, in + frames * 2);
            return;
        }
        c.toOutput->convert(in, frames, c.outBuffer);
    }

    // Under positionMutex: once the first frame of a span decoded ahead is being heard,
    // positions count from it and the length is its length.
    void applyCrossing(Channel& c)
    {
        if (!c.crossing || !c.ring || c.ring->readIndex() < c.crossing->index)
            return;
        c.baseFrame = 0;
        c.baseIndex = c.crossing->index;
        c.length.store(c.crossing->length);
        c.crossing.reset();
        c.continuedDue = true;
    }

    // Under positionMutex, for a channel that plays: the frame being heard.
    std::int64_t heardFrame(const Channel& c)
    {
        const std::uint64_t read = c.ring->readIndex();
        const std::uint64_t played = read > c.baseIndex ? read - c.baseIndex : 0;
        return c.baseFrame + static_cast<std::int64_t>(played * c.rate / c.outRate);
    }

    // Under decoderMutex, when the decoder has reached the end of its span: a span channel
    // with a continuation goes on with the next span, which begins at the ring's write index.
    bool crossIntoNextSpan(Channel& c)
    {
        if (!c.span || !c.nextEnd || !c.ring)
            return false;
        const std::int64_t end = *c.nextEnd;
        c.nextEnd.reset();
        if (!c.span->advance(end))
            return false;
        // Frames converted but not yet in the ring (a resampler's tail) still belong to the
        // span before.
        const std::size_t pending = c.outBuffer.size() / 2 - std::min(c.outPos, c.outBuffer.size() / 2);
        std::lock_guard plock(c.positionMutex);
        c.crossing
            = Channel::Crossing { c.ring->writeIndex() + pending, c.span->lengthFrames(), end };
        return true;
    }

    // Decoder thread: moves decoded data into the ring until it is full, the data ends, or
    // at least `enough` frames are waiting in it. Returns true when something was decoded or
    // written.
    bool fill(Channel& c, std::size_t enough = kRingFrames)
    {
        std::lock_guard lock(c.decoderMutex);
        bool progress = false;
        while (c.ring->queued() < enough) {
            const std::size_t pendingFrames = c.outBuffer.size() / 2;
            if (c.outPos < pendingFrames) {
                const std::size_t n
                    = c.ring->write(c.outBuffer.data() + c.outPos * 2, pendingFrames - c.outPos);
                c.outPos += n;
                progress = progress || n > 0;
                if (c.outPos < pendingFrames)
                    return progress; // ring full
                continue;
            }
            if (c.sourceDone) {
                if (!c.drained.load()) {
                    c.endIndex.store(c.ring->writeIndex());
                    c.drained.store(true);
                }
                return progress;
            }
            if (c.ring->freeFrames() < static_cast<std::size_t>(kChunkFrames))
                return progress;
            // Data already in the output's format is decoded straight into the ring, unless
            // the free run before the ring's end is shorter than a chunk.
            std::int16_t* at = nullptr;
            if (!c.toOutput && c.ring->writable(&at) >= static_cast<std::size_t>(kChunkFrames)) {
                const long n = c.decoder->read(at, kChunkFrames);
                progress = true;
                if (n <= 0 && crossIntoNextSpan(c))
                    continue;
                if (n <= 0) {
                    c.sourceDone = true;
                    c.outBuffer.clear();
                } else {
                    c.ring->commit(static_cast<std::size_t>(n));
                }
                continue;
            }
            const long n = c.decoder->read(c.readBuffer.data(), kChunkFrames);
            progress = true;
            if (n <= 0 && crossIntoNextSpan(c))
                continue;
            if (n <= 0) {
                c.sourceDone = true;
                if (c.toOutput)
                    convertForOutput(c, nullptr, 0); // the resampler's tail
                else
                    c.outBuffer.clear();
                continue;
            }
            if (c.toOutput) {
                convertForOutput(c, c.readBuffer.data(), n);
            } else {
                c.outBuffer.assign(c.readBuffer.data(), c.readBuffer.data() + n * 2);
                c.outPos = 0;
            }
        }
        return progress;
    }

    // Works out the ring index where the channel's end will be heard and, with a crossfading
    // follower, where the overlap begins: from the end itself once it is decoded, else from
    // the length and the position. Any thread; positionMutex must not be held.
    void publishCrossfadeStart(Channel& c)
    {
        if (!c.ring)
            return;
        std::uint64_t end = OutputChannel::kNoIndex;
        if (c.drained.load()) {
            end = c.endIndex.load();
        } else {
            const std::int64_t length = c.length.load();
            std::lock_guard plock(c.positionMutex);
            if (length >= 0 && !c.crossing) {
                const std::int64_t left = std::max<std::int64_t>(length - c.baseFrame, 0);
                end = c.baseIndex + static_cast<std::uint64_t>(left * c.outRate / c.rate);
            }
        }
        c.expectedEnd.store(end);
        const std::int64_t overlap = c.overlapFrames.load();
        c.crossfadeAt.store(overlap <= 0 || end == OutputChannel::kNoIndex
                ? OutputChannel::kNoIndex
                : end - std::min<std::uint64_t>(end, static_cast<std::uint64_t>(overlap)));
    }

    void decoderThread(std::shared_ptr<Channel> self)
    {
        Channel& c = *self;
        const int outRate = c.outRate;
        while (true) {
            {
                std::lock_guard lock(c.wakeMutex);
                if (c.quit)
                    break;
                if (c.lingering
                    && (!c.sounding.load() || std::chrono::steady_clock::now() >= c.lingerUntil))
                    break;
            }
            const bool progress = fill(c);
            const bool playing = c.state.load() == static_cast<int>(State::Playing);
            publishCrossfadeStart(c);

            // A crossfade into the follower began: for its caller the channel has ended, while
            // the mixer plays its fading tail.
            if (c.crossfadeBegun.exchange(false) && !c.endFired.exchange(true)) {
                engine().output.update();
                fireSyncs(c, SyncType::End);
                continue;
            }

            // The Continued sync: once the next span of a span channel is heard.
            std::optional<std::uint64_t> crossingAt;
            bool continued = false;
            if (c.span) {
                std::lock_guard lock(c.positionMutex);
                applyCrossing(c);
                continued = std::exchange(c.continuedDue, false);
                if (c.crossing)
                    crossingAt = c.crossing->index;
            }
            if (continued)
                fireSyncs(c, SyncType::Continued);

            // The End sync: once, when the last decoded frame has been mixed.
            if (playing && c.drained.load() && !c.endFired.load()
                && c.ring->readIndex() >= c.endIndex.load()) {
                engine().output.startFollowerOf(&c);
                int expected = static_cast<int>(State::Playing);
                if (c.state.compare_exchange_strong(expected, static_cast<int>(State::Stopped))) {
                    c.endFired.store(true);
                    engine().output.update();
                    fireSyncs(c, SyncType::End);
                }
                continue;
            }

            auto wait = 200ms;
            if (progress) {
                wait = 0ms;
            } else if (playing) {
                // Sleep about until the ring is half empty, or until the end is played out.
                std::uint64_t frames = c.ring->queued();
                if (!c.drained.load())
                    frames = frames > kRingFrames / 2 ? frames - kRingFrames / 2 : 0;
                // One wake per half ring (3 s), not more: every wake costs a context switch,
                // and a long burst of decoding runs with warm caches.
                // A span decoded ahead is announced when it is heard, not seconds later.
                const std::uint64_t read = c.ring->readIndex();
                if (crossingAt)
                    frames = std::min<std::uint64_t>(frames, *crossingAt > read ? *crossingAt - read : 0);
                // A crossfade's beginning is reported as the channel's end, when it comes.
                const std::uint64_t crossfadeAt = c.crossfadeAt.load();
                if (crossfadeAt != OutputChannel::kNoIndex)
                    frames = std::min<std::uint64_t>(frames, crossfadeAt > read ? crossfadeAt - read : 0);
                const auto ms = static_cast<long>(frames * 1000 / outRate);
                wait = std::chrono::milliseconds(std::clamp(ms, 3L, 4000L));
            }
            std::unique_lock lock(c.wakeMutex);
            if (c.lingering)
                wait = std::min<std::chrono::milliseconds>(wait, 10ms);
            if (wait > 0ms)
                c.wake.wait_for(lock, wait, [&] { return c.kicked || c.quit; });
            c.kicked = false;
        }
        bool lingered = false;
        {
            std::lock_guard lock(c.wakeMutex);
            lingered = c.lingering;
        }
        if (lingered) {
            // Under the table lock, so that the output cannot close meanwhile.
            std::lock_guard lock(engine().mutex);
            if (engine().output.isOpen())
                engine().output.remove(&c);
            c.lingerDone.store(true);
        }
    }

    // Under decoderMutex: drops everything decoded and goes on decoding from frame (the
    // decoder has been moved there).
    void restartDecodingAt(Channel& c, std::int64_t frame)
    {
        if (c.toOutput)
            c.toOutput->reset();
        c.outBuffer.clear();
        c.outPos = 0;
        c.sourceDone = false;
        std::uint64_t index = 0;
        // Where a crossfade begins is worked out anew from the new position, before the mixer
        // can see the flush.
        c.crossfadeAt.store(OutputChannel::kNoIndex);
        c.expectedEnd.store(OutputChannel::kNoIndex);
        if (c.ring)
            index = c.ring->flush();
        {
            std::lock_guard plock(c.positionMutex);
            c.baseFrame = frame;
            c.baseIndex = index;
            c.decodedFrames = 0;
        }
        c.drained.store(false);
        c.endFired.store(false);
    }

    // Under decoderMutex: a span channel whose next span is decoded but not heard goes back to
    // the span being heard, keeping the continuation for later (dropContinuation: not).
    void takeBackCrossing(Channel& c, bool dropContinuation)
    {
        if (!c.span)
            return;
        std::lock_guard plock(c.positionMutex);
        applyCrossing(c);
        if (!c.crossing)
            return;
        c.span->retreat();
        if (!dropContinuation)
            c.nextEnd = c.crossing->end;
        c.crossing.reset();
    }

    // Seeks the channel to a frame; decoderMutex must not be held.
    bool seekChannel(Channel& c, std::int64_t frame)
    {
        const std::int64_t length = c.length.load();
        if (!c.seekable || frame < 0 || (length >= 0 && frame > length))
            return false;
        std::lock_guard lock(c.decoderMutex);
        takeBackCrossing(c, false);
        if (!c.decoder->seek(frame))
            return false;
        restartDecodingAt(c, frame);
        publishCrossfadeStart(c);
        return true;
    }

    // Joins the threads of freed channels whose tails have sounded; every one with all.
    void reapLingering(bool all)
    {
        std::vector<std::shared_ptr<Channel>> done;
        {
            auto& e = engine();
            std::lock_guard lock(e.mutex);
            for (auto it = e.lingering.begin(); it != e.lingering.end();) {
                if (all || (*it)->lingerDone.load()) {
                    done.push_back(*it);
                    it = e.lingering.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& c : done) {
            {
                std::lock_guard lock(c->wakeMutex);
                c->quit = true;
            }
            c->wake.notify_all();
            if (c->thread.joinable())
                c->thread.join();
        }
    }

    // Stops everything that runs for a channel that has left the table. After this returns no
    // callback of the channel runs (unless called from that callback itself). With allowTail,
    // a channel that is sounding fades out first (reported Stopped at once): its thread feeds
    // the tail and ends by itself, and is joined later (reapLingering).
    void shutDownChannel(const std::shared_ptr<Channel>& c, bool allowTail = false)
    {
        {
            std::lock_guard lock(c->syncMutex);
            c->freed = true;
            c->syncs.clear();
        }
        if (!c->decodeOnly) {
            auto& e = engine();
            // Under the table lock, so that the output cannot close meanwhile.
            std::lock_guard lock(e.mutex);
            if (e.output.isOpen()) {
                const bool ownThread = c->thread.get_id() == std::this_thread::get_id();
                if (allowTail && !ownThread && c->thread.joinable() && e.output.keepTail(c.get())) {
                    {
                        std::lock_guard wlock(c->wakeMutex);
                        c->lingering = true;
                        // The longest fade (a crossfade) and a margin for a slow machine.
                        c->lingerUntil = std::chrono::steady_clock::now() + 12s;
                    }
                    c->wake.notify_all();
                    e.lingering.push_back(c);
                    return;
                }
                c->state.store(static_cast<int>(State::Stopped));
                e.output.remove(c.get());
            }
        }
        c->state.store(static_cast<int>(State::Stopped));
        {
            std::lock_guard lock(c->wakeMutex);
            c->quit = true;
        }
        c->wake.notify_all();
        if (c->decoder)
            c->decoder->abort();
        if (c->thread.joinable()) {
            if (c->thread.get_id() == std::this_thread::get_id())
                c->thread.detach(); // freed from its own End sync: the thread ends after it
            else
                c->thread.join();
        }
    }

    // Registers a channel made from a decoder. 0 on failure, with a log line naming what
    // was opened (label) and why.
    Handle addChannel(std::shared_ptr<Channel> c, std::uint32_t flags, const std::string& label)
    {
        auto& e = engine();
        Decoder& d = *c->decoder;
        c->decodeOnly = (flags & kDecodeOnly) != 0;
        c->music = d.isMusic();
        c->seekable = d.canSeek();
        c->type = d.type();
        c->rate = d.sampleRate();
        c->channels = d.channelCount();
        c->length.store(d.lengthFrames());
        c->source = d.source();

        if (!c->decodeOnly) {
            int outRate;
            {
                std::lock_guard lock(e.mutex);
                if (!e.output.isOpen()) {
                    log("open: " + label + ": the output is not open");
                    return 0;
                }
                outRate = e.output.rate();
            }
            c->outRate = outRate;
            if (!makeConverter(*c, outRate)) {
                log("open: " + label + ": cannot convert " + std::to_string(c->rate) + " Hz, "
                    + std::to_string(c->channels) + " channels to the output's "
                    + std::to_string(outRate) + " Hz");
                return 0;
            }
            c->ring = std::make_unique<RingBuffer>(kRingFrames);
            c->readBuffer.resize(static_cast<std::size_t>(kChunkFrames) * c->channels);
            // The first chunk is ready before play() is called; the decoder thread does the
            // rest, so a large ring does not make opening slower.
            fill(*c, kChunkFrames);
        }
        std::lock_guard lock(e.mutex);
        // The output may have been closed or reopened at another rate meanwhile.
        if (!c->decodeOnly && (!e.output.isOpen() || e.output.rate() != c->outRate)) {
            log("open: " + label + ": the output was closed or reopened meanwhile");
            return 0;
        }
        c->handle = e.newHandle();
        e.channels.emplace(c->handle, c);
        if (!c->decodeOnly) {
            e.output.add(c.get());
            c->thread = std::thread(decoderThread, c);
        }
        return c->handle;
    }

    bool isRegularFile(const std::string& path)
    {
        struct stat st { };
        return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    // Logs why path is no file to open ("what: path: reason") and returns false; true for a
    // regular file.
    bool checkRegularFile(const char* what, const std::string& path)
    {
        if (isRegularFile(path))
            return true;
        struct stat st { };
        const int error = path.empty() || ::stat(path.c_str(), &st) == 0 ? 0 : errno;
        log(std::string(what) + ": " + (path.empty() ? std::string("(empty path)") : path) + ": "
            + (error != 0 ? std::strerror(error) : "not a regular file"));
        return false;
    }

    std::string lowerExtension(const std::string& path)
    {
        const auto slash = path.rfind('/');
        const auto dot = path.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return {};
        std::string ext = path.substr(dot + 1);
        for (auto& ch : ext)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return ext;
    }

    bool pluginTakes(const VornPlugin* api, const std::string& ext)
    {
        if (!api->extensions || !api->extensions[0])
            return true;
        for (auto p = api->extensions; *p; ++p)
            if (ext == *p)
                return true;
        return false;
    }

} // namespace

Handle openStreamFromSource(
    std::unique_ptr<ByteSource> source, std::uint32_t flags, const std::string& label)
{
    if (!source)
        return 0;
    auto c = std::make_shared<Channel>();
    Channel* raw = c.get();
    source->setMetaListener([raw] { fireSyncs(*raw, SyncType::Meta); });
    source->setReconnectListener([raw] { fireSyncs(*raw, SyncType::Reconnect); });
    c->decoder = openSourceDecoder(std::move(source));
    if (!c->decoder) {
        log("open: " + label + ": no audio stream the decoder knows");
        return 0;
    }
    return addChannel(std::move(c), flags, label);
}

bool channelTagSource(Handle channel, TagSource& out)
{
    auto c = find(channel);
    if (!c)
        return false;
    out.path = c->path;
    out.music = c->music;
    out.plugin = c->plugin != 0;
    return true;
}

std::string decoderTag(Handle channel, const std::string& field)
{
    auto c = find(channel);
    if (!c || c->source)
        return {};
    std::lock_guard lock(c->decoderMutex);
    return c->decoder ? c->decoder->tag(field) : std::string();
}

} // namespace detail

using namespace detail;

std::uint32_t version() { return kVersion; }

// ---- Output ------------------------------------------------------------------------------

bool openOutput(int device, int sampleRate)
{
    if (device < 0) {
        log("output: no device " + std::to_string(device));
        return false;
    }
    if (sampleRate < 8000 || sampleRate > 192000) {
        log("output: " + std::to_string(sampleRate) + " Hz is outside 8000..192000 Hz");
        return false;
    }
    auto& e = engine();
    std::lock_guard lock(e.mutex);
    if (e.output.isOpen()) {
        log("output: already open");
        return false;
    }
    return e.output.open(device, sampleRate);
}

void closeOutput()
{
    reapLingering(true);
    auto& e = engine();
    // Channels opened by other threads while these are shut down are caught by the next pass.
    while (true) {
        std::vector<std::shared_ptr<Channel>> playing;
        {
            std::lock_guard lock(e.mutex);
            if (!e.output.isOpen())
                return;
            for (auto it = e.channels.begin(); it != e.channels.end();) {
                if (!it->second->decodeOnly) {
                    playing.push_back(it->second);
                    it = e.channels.erase(it);
                } else {
                    ++it;
                }
            }
            if (playing.empty()) {
                e.output.close();
                return;
            }
        }
        for (auto& c : playing)
            shutDownChannel(c);
    }
}

bool outputIsOpen()
{
    auto& e = engine();
    std::lock_guard lock(e.mutex);
    return e.output.isOpen();
}

std::optional<std::string> deviceName(int device) { return Output::deviceName(device); }

// ---- Options ------------------------------------------------------------------------------

bool setOption(Option option, int value)
{
    auto& e = engine();
    switch (option) {
    case Option::StreamVolume:
    case Option::MusicVolume:
        if (value < 0 || value > 10000)
            return false;
        (option == Option::StreamVolume ? e.output.streamVolume : e.output.musicVolume)
            .store(value);
        return true;
    case Option::NetTimeoutMs:
        if (value < 0)
            return false;
        e.netTimeout.store(value);
        return true;
    case Option::NetPassiveFtp:
        e.netPassive.store(value ? 1 : 0);
        return true;
    case Option::FadeMs:
        if (value < 0 || value > kMaxFadeMs)
            return false;
        e.output.fadeMs.store(value);
        return true;
    }
    return false;
}

int option(Option option)
{
    auto& e = engine();
    switch (option) {
    case Option::StreamVolume:
        return e.output.streamVolume.load();
    case Option::MusicVolume:
        return e.output.musicVolume.load();
    case Option::NetTimeoutMs:
        return e.netTimeout.load();
    case Option::NetPassiveFtp:
        return e.netPassive.load();
    case Option::FadeMs:
        return e.output.fadeMs.load();
    }
    return -1;
}

// ---- Plug-ins -----------------------------------------------------------------------------

std::uint32_t loadPlugin(const std::string& path)
{
    if (!checkRegularFile("plug-in", path))
        return 0;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        log(std::string("plug-in: ") + (error ? error : path));
        return 0;
    }
    auto query = reinterpret_cast<VornPluginQueryFn>(dlsym(library, VORN_PLUGIN_QUERY_SYMBOL));
    const VornPlugin* api = query ? query() : nullptr;
    if (!api || api->abi_version != VORN_PLUGIN_ABI_VERSION || !api->open || !api->info
        || !api->read || !api->seek || !api->close) {
        log("plug-in: not a decoder plug-in of this version: " + path);
        dlclose(library);
        return 0;
    }
    auto& e = engine();
    std::lock_guard lock(e.mutex);
    const std::uint32_t h = e.newHandle();
    e.plugins.emplace(h, Plugin { library, api, path });
    return h;
}

bool freePlugin(std::uint32_t plugin)
{
    // Fading tails of freed channels hold their decoders, which may be the plug-in's.
    reapLingering(true);
    auto& e = engine();
    std::unique_lock use(e.pluginUse);
    std::vector<std::shared_ptr<Channel>> channels;
    std::vector<Plugin> freed;
    {
        std::lock_guard lock(e.mutex);
        if (plugin != 0 && !e.plugins.count(plugin))
            return false;
        for (auto it = e.channels.begin(); it != e.channels.end();) {
            const std::uint32_t p = it->second->plugin;
            if (p != 0 && (plugin == 0 || p == plugin)) {
                channels.push_back(it->second);
                it = e.channels.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = e.plugins.begin(); it != e.plugins.end();) {
            if (plugin == 0 || it->first == plugin) {
                freed.push_back(it->second);
                it = e.plugins.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : channels)
        shutDownChannel(c);
    // The plug-in's code must outlive every decoder it made.
    for (auto& c : channels) {
        std::lock_guard lock(c->decoderMutex);
        c->decoder.reset();
    }
    channels.clear();
    for (auto& p : freed)
        dlclose(p.library);
    return true;
}

// ---- Channels -----------------------------------------------------------------------------

Handle openFile(const std::string& path, std::uint32_t flags)
{
    if (!checkRegularFile("open", path))
        return 0;
    auto c = std::make_shared<Channel>();
    c->path = path;
    c->decoder = openStreamFile(path);
    if (c->decoder)
        return addChannel(std::move(c), flags, path);
    std::shared_lock use(engine().pluginUse);
    {
        std::vector<std::pair<std::uint32_t, const VornPlugin*>> candidates;
        {
            auto& e = engine();
            std::lock_guard lock(e.mutex);
            const std::string ext = lowerExtension(path);
            for (const auto& [h, p] : e.plugins)
                if (pluginTakes(p.api, ext))
                    candidates.emplace_back(h, p.api);
        }
        std::sort(candidates.begin(), candidates.end());
        for (const auto& [h, api] : candidates) {
            c->decoder = openPluginDecoder(api, path);
            if (c->decoder) {
                c->plugin = h;
                break;
            }
        }
    }
    if (!c->decoder) {
        // Module music is opened as a module (openModule), which callers try next: no
        // failure yet.
        if (sniffContent(path) != FileContent::ModuleMusic)
            log("open: " + path + ": no decoder or loaded plug-in plays this file");
        return 0;
    }
    return addChannel(std::move(c), flags, path);
}

Handle openModule(const std::string& path, std::uint32_t flags)
{
    if (!checkRegularFile("module", path))
        return 0;
    auto c = std::make_shared<Channel>();
    c->path = path;
    c->decoder = openModuleFile(path); // logs why it fails
    if (!c->decoder)
        return 0;
    return addChannel(std::move(c), flags, path);
}

Handle openFileSpan(const std::string& path, CdFrameSpan span, std::uint32_t flags)
{
    if (!checkRegularFile("open", path))
        return 0;
    if (span.start < 0 || (span.end >= 0 && span.end <= span.start)) {
        log("open: " + path + ": empty span " + std::to_string(span.start) + ".."
            + std::to_string(span.end));
        return 0;
    }
    std::unique_ptr<Decoder> inner = openStreamFile(path);
    if (!inner) {
        log("open: " + path + ": no decoder plays this file");
        return 0;
    }
    const int rate = inner->sampleRate();
    const std::int64_t start = cdFramesToFrames(span.start, rate);
    const std::int64_t end = span.end < 0 ? -1 : cdFramesToFrames(span.end, rate);
    auto decoder = SpanDecoder::create(std::move(inner), start, end);
    if (!decoder) {
        log("open: " + path + ": frames " + std::to_string(start) + ".." + std::to_string(end)
            + " lie outside the file or cannot be reached");
        return 0;
    }
    auto c = std::make_shared<Channel>();
    c->path = path;
    c->span = decoder.get();
    c->decoder = std::move(decoder);
    return addChannel(std::move(c), flags, path);
}

bool continueSpan(Handle channel, std::int64_t end)
{
    auto c = find(channel);
    if (!c || !c->span || c->decodeOnly || end < -1)
        return false;
    const std::int64_t endFrame = end < 0 ? -1 : cdFramesToFrames(end, c->rate);
    {
        std::lock_guard lock(c->decoderMutex);
        bool alreadyDecoded = false;
        {
            std::lock_guard plock(c->positionMutex);
            applyCrossing(*c);
            alreadyDecoded = c->crossing && c->crossing->end == endFrame;
        }
        if (alreadyDecoded)
            return true;
        // Another next span than the one decoded ahead: back to the span being heard.
        std::int64_t heard = -1;
        {
            std::lock_guard plock(c->positionMutex);
            if (c->crossing)
                heard = heardFrame(*c);
        }
        if (heard >= 0) {
            takeBackCrossing(*c, true);
            if (!c->decoder->seek(heard))
                return false;
            restartDecodingAt(*c, heard);
        }
        const std::int64_t current = c->span->end();
        if (current < 0 || (endFrame >= 0 && endFrame <= current))
            return false;
        if (c->sourceDone) {
            // The decoder finished the span already; unless its end has been heard, it goes
            // on from there as if it had never stopped.
            if (c->endFired.load()
                || (c->drained.load() && c->ring->readIndex() >= c->endIndex.load()))
                return false;
            c->nextEnd = endFrame;
            if (!crossIntoNextSpan(*c))
                return false;
            c->sourceDone = false;
            c->drained.store(false);
        } else {
            c->nextEnd = endFrame;
        }
    }
    kick(*c);
    return true;
}

bool cancelContinuation(Handle channel)
{
    auto c = find(channel);
    if (!c || !c->span || c->decodeOnly)
        return false;
    {
        std::lock_guard lock(c->decoderMutex);
        if (c->nextEnd) {
            c->nextEnd.reset();
            return true;
        }
        std::int64_t heard = -1;
        {
            std::lock_guard plock(c->positionMutex);
            applyCrossing(*c);
            if (!c->crossing)
                return false;
            heard = heardFrame(*c);
        }
        takeBackCrossing(*c, true);
        if (!c->decoder->seek(heard))
            return false;
        restartDecodingAt(*c, heard);
    }
    kick(*c);
    return true;
}

bool freeChannel(Handle channel)
{
    if (channel == 0)
        return false;
    auto& e = engine();
    std::shared_ptr<Channel> c;
    {
        std::lock_guard lock(e.mutex);
        auto it = e.channels.find(channel);
        if (it == e.channels.end())
            return false;
        c = it->second;
        e.channels.erase(it);
    }
    shutDownChannel(c, true);
    reapLingering(false);
    return true;
}

namespace {
    // play() and fadeIn(): fadeFrames -1 for the output's own fade.
    bool startPlaying(Handle channel, bool restart, std::int64_t fadeFrames)
    {
        auto c = find(channel);
        if (!c || c->decodeOnly)
            return false;
        const bool finished = c->drained.load() && c->ring->readIndex() >= c->endIndex.load()
            && c->state.load() == static_cast<int>(State::Stopped);
        if (restart || finished) {
            const bool untouched = [&] {
                std::lock_guard lock(c->positionMutex);
                return c->baseFrame == 0 && c->ring->readIndex() == c->baseIndex;
            }();
            if (!untouched && c->seekable)
                seekChannel(*c, 0);
            else if (!untouched && finished)
                return false; // a network stream that ended cannot start again
        }
        if (fadeFrames >= 0)
            engine().output.changeState(c.get(), State::Playing, fadeFrames);
        else
            c->state.store(static_cast<int>(State::Playing));
        if (!engine().output.update()) {
            c->state.store(static_cast<int>(State::Stopped));
            return false;
        }
        kick(*c);
        return true;
    }

    std::int64_t msToOutputFrames(int ms)
    {
        return static_cast<std::int64_t>(std::clamp(ms, 0, kMaxCrossfadeMs))
            * engine().output.rate() / 1000;
    }
} // namespace

bool play(Handle channel, bool restart) { return startPlaying(channel, restart, -1); }

bool fadeIn(Handle channel, int ms)
{
    if (ms < 0)
        return false;
    return startPlaying(channel, false, msToOutputFrames(ms));
}

bool fadeOut(Handle channel, int ms)
{
    auto c = find(channel);
    if (!c || c->decodeOnly || ms < 0)
        return false;
    engine().output.changeState(c.get(), State::Stopped, msToOutputFrames(ms));
    engine().output.update();
    return true;
}

bool setFollower(Handle current, Handle next, int overlapMs)
{
    if (overlapMs < 0 || overlapMs > kMaxCrossfadeMs)
        return false;
    auto c = find(current);
    if (!c || c->decodeOnly || current == next)
        return false;
    std::shared_ptr<Channel> n;
    if (next != 0) {
        n = find(next);
        if (!n || n->decodeOnly)
            return false;
    }
    auto& e = engine();
    // Under the table lock, so that the output cannot close meanwhile; the follower stays in
    // the mix list until it is freed, which unlinks it.
    std::lock_guard lock(e.mutex);
    if (!e.output.isOpen() || (n && e.channels.count(next) == 0) || e.channels.count(current) == 0)
        return false;
    e.output.setFollower(c.get(), n.get(), static_cast<std::int64_t>(overlapMs) * e.output.rate() / 1000);
    publishCrossfadeStart(*c);
    // Its decoder thread may sleep for seconds; it reports the crossfade's beginning as the
    // channel's end, so it must wake for it.
    kick(*c);
    return true;
}

bool pause(Handle channel)
{
    auto c = find(channel);
    if (!c || c->decodeOnly)
        return false;
    int expected = static_cast<int>(State::Playing);
    if (!c->state.compare_exchange_strong(expected, static_cast<int>(State::Paused)))
        return false;
    engine().output.update();
    return true;
}

bool stop(Handle channel)
{
    auto c = find(channel);
    if (!c || c->decodeOnly)
        return false;
    c->state.store(static_cast<int>(State::Stopped));
    engine().output.update();
    return true;
}

State state(Handle channel)
{
    auto c = find(channel);
    if (!c)
        return State::Stopped;
    const auto s = static_cast<State>(c->state.load());
    if (s == State::Playing && c->source && c->ring->available() == 0 && !c->drained.load()
        && c->source->starving())
        return State::Stalled;
    return s;
}

std::int64_t length(Handle channel)
{
    auto c = find(channel);
    if (!c)
        return -1;
    std::int64_t frames;
    {
        std::lock_guard lock(c->positionMutex);
        applyCrossing(*c);
        frames = c->length.load();
    }
    return frames < 0 ? -1 : frames * c->channels * 2;
}

std::int64_t position(Handle channel)
{
    auto c = find(channel);
    if (!c)
        return -1;
    std::int64_t frame;
    {
        std::lock_guard lock(c->positionMutex);
        applyCrossing(*c);
        if (c->decodeOnly) {
            frame = c->baseFrame + c->decodedFrames;
        } else {
            frame = heardFrame(*c);
        }
    }
    const std::int64_t length = c->length.load();
    if (length >= 0)
        frame = std::min(frame, length);
    return frame * c->channels * 2;
}

bool setPosition(Handle channel, std::int64_t bytes)
{
    auto c = find(channel);
    if (!c || bytes < 0)
        return false;
    if (!seekChannel(*c, bytes / (c->channels * 2)))
        return false;
    if (c->thread.joinable())
        kick(*c);
    return true;
}

int sampleRate(Handle channel)
{
    auto c = find(channel);
    return c ? c->rate : 0;
}

int channelCount(Handle channel)
{
    auto c = find(channel);
    return c ? c->channels : 0;
}

std::int64_t cdFramesToSamples(std::int64_t cdFrames, int rate)
{
    return cdFramesToFrames(cdFrames, rate);
}

double bytesToSeconds(Handle channel, std::int64_t bytes)
{
    auto c = find(channel);
    if (!c || bytes < 0)
        return -1;
    return static_cast<double>(bytes / (c->channels * 2)) / c->rate;
}

std::int64_t secondsToBytes(Handle channel, double seconds)
{
    auto c = find(channel);
    if (!c || !(seconds >= 0))
        return -1;
    return static_cast<std::int64_t>(seconds * c->rate) * c->channels * 2;
}

bool setGain(Handle channel, double factor)
{
    auto c = find(channel);
    if (!c || !std::isfinite(factor) || factor < 0)
        return false;
    c->gain.store(static_cast<int>(std::lround(std::min(factor, 4.0) * kUnityGain)),
        std::memory_order_relaxed);
    return true;
}

double gain(Handle channel)
{
    auto c = find(channel);
    return c ? static_cast<double>(c->gain.load()) / kUnityGain : -1.0;
}

std::uint32_t level(Handle channel)
{
    auto c = find(channel);
    if (!c || c->decodeOnly || state(channel) != State::Playing)
        return kNoLevel;
    return c->peak.load();
}

std::uint32_t channelType(Handle channel)
{
    auto c = find(channel);
    return c ? c->type : 0;
}

bool isMusic(Handle channel)
{
    auto c = find(channel);
    return c && c->music;
}

std::uint32_t setSync(Handle channel, SyncType type, SyncCallback callback)
{
    auto c = find(channel);
    if (!c || !callback
        || (type != SyncType::End && type != SyncType::Meta && type != SyncType::Reconnect
            && type != SyncType::Continued))
        return 0;
    std::lock_guard lock(c->syncMutex);
    if (c->freed)
        return 0;
    std::uint32_t id = engine().nextSync.fetch_add(1);
    if (id == 0)
        id = engine().nextSync.fetch_add(1);
    c->syncs.push_back(Sync { id, type, std::move(callback) });
    return id;
}

bool removeSync(Handle channel, std::uint32_t sync)
{
    auto c = find(channel);
    if (!c || sync == 0)
        return false;
    std::lock_guard lock(c->syncMutex);
    auto it = std::find_if(
        c->syncs.begin(), c->syncs.end(), [&](const Sync& s) { return s.id == sync; });
    if (it == c->syncs.end())
        return false;
    c->syncs.erase(it);
    return true;
}

std::string contentExtension(Handle channel)
{
    auto c = find(channel);
    return c && c->source ? c->source->contentExtension() : std::string();
}

bool reconnecting(Handle channel)
{
    auto c = find(channel);
    return c && c->source && c->source->reconnecting();
}

std::optional<std::string> metaTag(Handle channel)
{
    auto c = find(channel);
    if (!c || !c->source)
        return std::nullopt;
    return c->source->metaTag();
}

std::int64_t decode(Handle channel, void* buffer, std::size_t bytes)
{
    auto c = find(channel);
    if (!c || !c->decodeOnly || !buffer)
        return -1;
    const long frames = static_cast<long>(bytes / (c->channels * 2));
    if (frames == 0)
        return 0;
    long n;
    {
        std::lock_guard lock(c->decoderMutex);
        n = c->decoder->read(static_cast<std::int16_t*>(buffer), frames);
    }
    if (n <= 0)
        return 0;
    std::lock_guard lock(c->positionMutex);
    c->decodedFrames += n;
    return static_cast<std::int64_t>(n) * c->channels * 2;
}

} // namespace vornaudio
