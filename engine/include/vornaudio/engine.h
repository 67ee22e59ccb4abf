// libvornaudio: the player's audio engine. Plain C++20, no Qt.
//
// One process-wide output, opened on a device at 44100 Hz. Channels are streams (MP3/MP2/MP1,
// FLAC and Ogg Vorbis files, and MP3/MP2/MP1 and Ogg Vorbis network streams, by decoders of
// their own, told by content; everything else by FFmpeg, whose module libvornaudio_ffmpeg.so
// is loaded on first need),
// tracker modules rendered by libopenmpt, or formats that a loaded decoder plug-in understands.
// A channel is named by a 32-bit handle; 0 is never a valid handle. Every call is safe from any
// thread; a call on 0, on a freed handle or on a handle of the wrong kind does nothing and
// reports failure (false, 0, -1 or empty).
//
// Positions and lengths are counted in bytes of 16-bit PCM in the channel's own sample rate
// and channel count (frames * channels * 2), so bytes <-> seconds depends on the channel.
//
// Callbacks (syncs, download) run on engine threads. They must not call back into the
// engine for the same channel while holding their own locks, and must return quickly; the
// player only posts them to its main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vornaudio {

using Handle = std::uint32_t;

// Version 2.4: the high 16 bits are 0x0204.
constexpr std::uint32_t kVersion = 0x02040000;
// Frames of one output block unless VORN_OUTPUT_FRAMES says otherwise: 2048 (46 ms). Sound
// started from idle comes at once, because the device opens for it; a channel started on a
// running device waits for its next block, 23 ms on average. 1024 frames halve that wait but
// cost 0.03-0.06 CPU-seconds more per minute of playback in wake-ups (measured on a VM), close
// to what decoding a minute of MP3 costs.
constexpr int kOutputFrames = 2048;
std::uint32_t version();

// ---- Output ---------------------------------------------------------------------------------

// Opens the output on a device: 1 = the system's default output, 2.. = SDL's output devices
// in SDL's order. Device 0 (no sound) is accepted for measuring but never offered in menus.
// Returns false when the device does not exist or cannot be opened. Opening while open
// fails (close first), so that no caller opens it twice by mistake. The device runs only while a
// channel plays and for half a second after (an idle output costs nothing); playing from idle
// opens it and the first block is taken at once. It takes kOutputFrames frames a block (46 ms
// at 44100 Hz); the environment variable VORN_OUTPUT_FRAMES (256..8192) changes that, trading
// how soon a channel started on a running device is heard (the next track, or one beside a
// playing one) against how often the audio thread wakes.
bool openOutput(int device, int sampleRate = 44100);
// Stops and frees every channel, then closes the output. Safe when nothing is open.
void closeOutput();
bool outputIsOpen();
// The name of output device n (1, 2, ...); nullopt past the last device.
std::optional<std::string> deviceName(int device);

// ---- Options (hold for channels opened or played later) -------------------------------------

enum class Option : int {
    StreamVolume = 5, // 0..10000, applied to every stream (files and network)
    MusicVolume = 6, // 0..10000, applied to every module music
    NetTimeoutMs = 11, // connect time-out and longest silence of a network read
    NetPassiveFtp = 18, // 1 passive, 0 active
    // Pause, resume, stop, seek and freeing a playing channel fade out and in over this many
    // milliseconds, 0..kMaxFadeMs (0, the default: at once, sample for sample as before), so
    // none of them clicks. The state changes at once (pause() reports Paused, stop() and
    // freeChannel() Stopped or gone); the engine plays the fade's tail itself, taking it from
    // what follows in the channel (so a pause resumes that much later). A seek fades out
    // where it was, then in where it goes.
    FadeMs = 0x10000,
};
constexpr int kMaxFadeMs = 2000;
bool setOption(Option option, int value);
int option(Option option);
// User agent of network requests.
void setUserAgent(const std::string& agent);
// Proxy as "user:pass@server:port" or "server:port"; nullopt or empty = no proxy.
void setProxy(const std::optional<std::string>& proxy);

// ---- Plug-ins ---------------------------------------------------------------------------------

// Loads a decoder plug-in (a shared object with the ABI of plugin_abi.h). Returns its
// handle, or 0 when it cannot be loaded. Its decoders are tried after the built-in ones.
std::uint32_t loadPlugin(const std::string& path);
// Frees one plug-in; 0 frees every plug-in. Channels opened through it are freed first.
bool freePlugin(std::uint32_t plugin);

// ---- Channels ---------------------------------------------------------------------------------

// Flags of the open calls.
constexpr std::uint32_t kDecodeOnly = 0x200000; // no output: for lengths and tags
constexpr std::uint32_t kBlockStream = 0x100000; // network: no seeking, read block-wise

// Opens a local file as a stream (the built-in decoders, then plug-ins). 0 on failure, also for
// formats only FFmpeg decodes when its module cannot be loaded.
Handle openFile(const std::string& path, std::uint32_t flags = 0);
// Opens a local file as module music (libopenmpt: mod xm it s3m mtm umx mo3...). 0 on failure.
Handle openModule(const std::string& path, std::uint32_t flags = 0);

// Called with each block of downloaded audio bytes exactly as it arrived (metadata removed),
// and once with data == nullptr, size == 0 when the download ends for any reason.
using DownloadCallback = std::function<void(const void* data, std::size_t size)>;
// Opens an http://, https:// or ftp:// location as a network stream. Any other location
// fails at once with 0 and no network attempt. Blocks until enough data has arrived to start
// or the time-out passes.
Handle openUrl(const std::string& url, std::uint32_t flags = kBlockStream,
    DownloadCallback download = {});

// ---- Spans of a file: the tracks of an album image (CUE sheets) ------------------------------

// A span of a file in CD frames, 75 a second, as CUE sheets count: CD frame f is sample
// f x rate / 75 of the file (rounded down), whatever the file's rate. end -1: the file's end.
struct CdFrameSpan {
    std::int64_t start = 0;
    std::int64_t end = -1;
};
// The sample (frame) of a file at rate where CD frame cdFrames begins: cdFrames x rate / 75,
// rounded down.
std::int64_t cdFramesToSamples(std::int64_t cdFrames, int rate);

// Opens a span of a local file as a stream whose position 0 is the span's first sample and
// whose length is the span's, so positions, seeking and the End sync need nothing special; the
// span's samples are exactly those of the file decoded whole. An end past the file's end is the
// file's end. 0 (with a log line) when the file does not open as a stream, the span is empty or
// starts at or past the file's end, or the file cannot seek to the span's start.
Handle openFileSpan(const std::string& path, CdFrameSpan span, std::uint32_t flags = 0);

// The following track of the same image, played on by the same decoder with no reopen and no
// gap: when the channel has played the last sample of its span, it goes on with the span from
// there to end (CD frames, -1: the file's end) instead of ending. The Continued sync fires when
// the first sample of the new span is heard; from then on position 0 and length are the new
// span's (position() and length() switch at that moment, even before the sync runs). A later
// call replaces the end; false when the channel is no span channel, is decode-only, its span
// runs to the file's end, or end is not after it.
bool continueSpan(Handle channel, std::int64_t end);
// Takes back continueSpan: the channel ends with its span after all. When its decoder has gone
// on already (it decodes up to six seconds ahead), what it decoded of the next span is dropped
// and the rest of the current span decoded again from the sample being heard. false when there
// is nothing to take back: never asked, or the new span is already being heard.
bool cancelContinuation(Handle channel);

// Frees a channel of any kind. Its syncs are removed; no callback runs after this returns.
bool freeChannel(Handle channel);

bool play(Handle channel, bool restart = false); // restart: from the beginning
// Gapless join: next starts playing in the output block in which current plays its last
// frame, at the frame after it (the same sample-accurate sequence a single file would give,
// each side converted to the output's rate and channels by its own converter). next must be
// open, not decode-only and untouched (stopped); it decodes ahead meanwhile, so its start costs
// no time. current keeps its End sync, fired as usual after the join. A later call replaces the
// follower; next = 0 removes it; freeing either channel unlinks them. If next has been played,
// paused or stopped by then, or current is paused or stopped, no join happens. false when a
// handle is invalid, decode-only, or both are the same.
//
// Crossfade: with overlapMs > 0 (up to kMaxCrossfadeMs), next starts overlapMs before current's
// end instead, fading in while current fades out over the overlap (or what is left of current,
// when that is less), on equal-power curves. current reports Stopped and fires its End when the
// overlap begins, and plays its fading tail by itself; free it then as any ended channel (the
// tail still sounds). Where current's end cannot be known (its length is unknown), the join is
// gapless. A crossfade under way runs to its end whatever links change; when next is paused,
// stopped, sought or freed meanwhile, current's tail is cut short to the FadeMs fade.
bool setFollower(Handle current, Handle next, int overlapMs = 0);
constexpr int kMaxCrossfadeMs = 10000;
// Skip fades: plays the channel (where it is, as play() without restart) rising from silence
// over ms on an equal-power curve; and stops it falling to silence over ms (reported Stopped
// at once; freeing it meanwhile keeps the tail). Used together for a short crossfade from one
// channel to another that the listener chose. false for an invalid or decode-only handle or a
// negative ms; more than kMaxCrossfadeMs is taken as that.
bool fadeIn(Handle channel, int ms);
bool fadeOut(Handle channel, int ms);
bool pause(Handle channel);
bool stop(Handle channel);

enum class State : int { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };
State state(Handle channel);

std::int64_t length(Handle channel); // bytes; -1 when unknown or invalid
std::int64_t position(Handle channel); // bytes; -1 when invalid
bool setPosition(Handle channel, std::int64_t bytes);
double bytesToSeconds(Handle channel, std::int64_t bytes); // -1 when invalid or bytes < 0
// The channel's own sample rate and channel count, which its positions count in; 0 when the
// handle is invalid.
int sampleRate(Handle channel);
int channelCount(Handle channel);
std::int64_t secondsToBytes(Handle channel, double seconds); // -1 when invalid

// Reads the next decoded 16-bit PCM of a decode-only channel (interleaved, the channel's own
// rate and channel count) into buffer; returns the bytes written, 0 at the end, -1 when the
// handle is invalid or not decode-only. Advances position().
std::int64_t decode(Handle channel, void* buffer, std::size_t bytes);

// Loudness correction of one channel (ReplayGain): a linear factor on top of the stream or
// music volume, 0..4 (a larger factor is taken as 4). A louder result is clipped per sample.
// false when the handle is invalid or the factor is not a finite number >= 0.
bool setGain(Handle channel, double factor);
double gain(Handle channel); // 1 for a channel never given one; -1 when the handle is invalid

// Peak of the most recent output: left in the low 16 bits, right in the high, 0..32768 each.
// 0xFFFFFFFF when the channel is invalid or not playing.
constexpr std::uint32_t kNoLevel = 0xFFFFFFFF;
std::uint32_t level(Handle channel);

// Channel types: fixed values that callers may store and compare.
namespace ctype {
constexpr std::uint32_t kStreamOgg = 0x10002;
constexpr std::uint32_t kStreamMp1 = 0x10003;
constexpr std::uint32_t kStreamMp2 = 0x10004;
constexpr std::uint32_t kStreamMp3 = 0x10005;
constexpr std::uint32_t kStreamWav = 0x40000; // PCM WAV
constexpr std::uint32_t kMusicMod = 0x20000;
constexpr std::uint32_t kMusicMtm = 0x20001;
constexpr std::uint32_t kMusicS3m = 0x20002;
constexpr std::uint32_t kMusicXm = 0x20003;
constexpr std::uint32_t kMusicIt = 0x20004;
constexpr std::uint32_t kMusicMo3 = 0x00100; // flag value, reported alone for .mo3
constexpr std::uint32_t kStreamOther = 0x10000; // any other stream (flac, aac, wma, ...)
constexpr std::uint32_t kPlugin = 0x70000; // a stream decoded by a plug-in
} // namespace ctype
// The channel's type; 0 when the handle is invalid.
std::uint32_t channelType(Handle channel);
// True when the handle names a module music channel.
bool isMusic(Handle channel);

enum class SyncType : int { End = 2, Meta = 4, Reconnect = 0x100, Continued = 0x200 };
// End: called once, on an engine thread, when the channel's data runs out.
// Meta: called on each new stream metadata block that differs from the last.
// Reconnect: a network stream's connection dropped or stalled and reconnecting starts, or it
// is over (back, or given up; then End follows once the buffered sound has played): called
// on each change of reconnecting(channel).
// Continued: a span channel went on with the span continueSpan gave it, now being heard.
using SyncCallback = std::function<void(Handle channel)>;
std::uint32_t setSync(Handle channel, SyncType type, SyncCallback callback); // 0 on failure
bool removeSync(Handle channel, std::uint32_t sync);

// True while a network stream whose connection dropped or stalled past the time-out is being
// connected again (up to five tries within a minute). The channel plays what it has buffered
// meanwhile, then reports Stalled; the download callback gets no end, so a recording goes on
// with the bytes of the new connection.
bool reconnecting(Handle channel);

// The file extension the data of a network stream calls for, told by its first bytes (else by
// the server's content type): "mp3", "mp2", "mp1", "ogg", "opus", "aac", "flac"; empty when
// unknown and for channels that are no network stream. Names what a recording holds where the
// channel type says nothing (AAC and Opus radios are ctype::kStreamOther).
std::string contentExtension(Handle channel);

// The latest stream metadata ("StreamTitle='...';StreamUrl='...';"), nullopt when none.
std::optional<std::string> metaTag(Handle channel);

// Logging sink for diagnostics; quiet (no sink) by default. Every failed open of the output, a
// file, a module, a location or a plug-in logs one line saying why ("open: PATH: No such file or
// directory"), network locations without credentials or query. The sink is called on the thread
// that failed (a caller's or an engine thread, never the audio callback), one line at a time;
// it must not call into the engine.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);

} // namespace vornaudio
