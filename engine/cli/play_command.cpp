// vornaudio play FILE...: plays local files, modules and network locations one after another;
// a CUE sheet (or, with --track, a file with an embedded sheet) as its tracks, the following
// track of the same image continued by the same decoder. --crossfade SECONDS overlaps
// consecutive files, except tracks of one album (same album tag and folder), which stay
// gapless; skipping with n then fades over 300 ms. --fade MS fades pause, resume and seek.
// On a terminal: one status line (position, time, levels) and keys (space pause, left/right
// seek 5 s, n next, q quit). Otherwise: one line per event.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "commands.h"
#include "eq_options.h"
#include "cue_tracks_of.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

namespace {

// Raw keyboard input while playing; restores the terminal when it goes.
class RawKeys {
public:
    RawKeys()
    {
        // Without a terminal on stdin, or when its settings cannot be read, active_ stays false
        // and the destructor leaves the terminal alone. saved_ has to be filled before anything is
        // changed.
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios raw = saved_;
        // Clearing ICANON delivers keys without Enter, and clearing ECHO keeps them out of the
        // status line. ISIG is left as it was, so Ctrl+C can still raise SIGINT. VMIN and VTIME of
        // 0 make read() return at once with whatever is there.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawKeys()
    {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    bool active() const { return active_; }

    enum Key { None, Pause, Back, Forward, Next, Quit };
    // Waits up to ms for a key.
    Key read(int ms)
    {
        // Sleeping keeps a caller's loop paced even when there are no keys to wait for.
        if (!active_) {
            ::usleep(static_cast<useconds_t>(ms) * 1000);
            return None;
        }
        pollfd p { STDIN_FILENO, POLLIN, 0 };
        // A signal makes poll return -1, which counts as no key, so the main loop gets to test
        // interruptSignalled without waiting out the time.
        if (::poll(&p, 1, ms) <= 0)
            return None;
        unsigned char buf[8];
        // One read may take in several waiting bytes. One key is returned per call, so further
        // keys in the same read are dropped.
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0)
            return None;
        // Arrow keys arrive as three bytes, ESC [ and a letter: D for left, C for right. Other
        // sequences of this form are ignored.
        if (n >= 3 && buf[0] == 0x1b && buf[1] == '[') {
            if (buf[2] == 'D')
                return Back;
            if (buf[2] == 'C')
                return Forward;
            return None;
        }
        switch (buf[0]) {
        case ' ':
            return Pause;
        case 'n':
        case 'N':
            return Next;
        case 'q':
        case 'Q':
            return Quit;
        default:
            return None;
        }
    }

private:
    termios saved_ {};
    bool active_ = false;
};

bool isNetworkLocation(const std::string& s)
{
    // rfind with position 0 can match only at the start, which makes it a prefix test. It is
    // case-sensitive.
    return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0 || s.rfind("ftp://", 0) == 0;
}

std::string clock(long seconds)
{
    if (seconds < 0)
        return "--:--";
    char buf[32];
    // 3725 seconds give "1:02:05", 125 seconds give "02:05". Negative values were handled above.
    if (seconds >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
            seconds % 60);
    else
        std::snprintf(buf, sizeof buf, "%02ld:%02ld", seconds / 60, seconds % 60);
    return buf;
}

std::string meter(unsigned value)
{
    constexpr int kWidth = 10;
    // 16384 * 10 / 32768 gives 5 marks out of 10. A value above 32768 would give more than 10,
    // hence the min() below, which also keeps the count of dots from going negative.
    const int n = static_cast<int>(value * kWidth / 32768);
    return std::string(static_cast<std::size_t>(std::min(n, kWidth)), '#')
        + std::string(static_cast<std::size_t>(kWidth - std::min(n, kWidth)), '.');
}

// The title in "StreamTitle='...';", empty when there is none.
std::string streamTitle(const std::string& meta)
{
    const auto p = meta.find("StreamTitle='");
    if (p == std::string::npos)
        return {};
    // 13 is the length of "StreamTitle='". The end is sought as "';" rather than a lone quote, so
    // a title such as "It's on" stays whole; without an end mark the rest of the text is taken.
    const auto start = p + 13;
    const auto end = meta.find("';", start);
    return meta.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Events from engine threads, drained by the main loop.
struct Events {
    // Atomic because the main loop also reads the flags without the mutex. ended and continued
    // stay set for the life of the object, one per item played; meta is cleared by the loop when
    // it is handled.
    std::atomic<bool> ended { false };
    std::atomic<bool> meta { false };
    std::atomic<bool> continued { false }; // a span channel went on with the next track
    std::mutex mutex;
    std::condition_variable wake;

    void raise(std::atomic<bool>& flag)
    {
        {
            // The flag is set under the mutex so that it cannot change between the waiter's test
            // and its going to sleep, which would lose the wake-up.
            std::lock_guard lock(mutex);
            flag = true;
        }
        wake.notify_all();
    }
    // Waits until an event is raised or ms pass.
    void wait(int ms)
    {
        std::unique_lock lock(mutex);
        wake.wait_for(
            lock, std::chrono::milliseconds(ms), [&] { return ended || meta || continued; });
    }
};

// One thing to play: a file, or a track of a CUE sheet (a span of its file).
struct Item {
    std::string file;
    // Shown in messages; for a sheet's track it is the sheet's path, "#", the position and the
    // title, while file is the audio that gets opened.
    std::string label;
    std::optional<vornaudio::CdFrameSpan> span;
};

// Tracks of one album, joined gapless even when crossfading: two local files in the same
// folder with the same album tag.
bool sameAlbum(const Item& current, const Item& next)
{
    if (current.span || next.span || isNetworkLocation(current.file) || isNetworkLocation(next.file))
        return false;
    // Folders are compared as text: "a/1.flac" and "a/2.flac" share "a", and two bare names share
    // the empty folder.
    auto folder = [](const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    };
    if (folder(current.file) != folder(next.file))
        return false;
    // Tags are read from disk only once the folders match. Two files without an album tag do not
    // count as one album.
    const std::string album = vornaudio::readFileTags(current.file).album;
    return !album.empty() && album == vornaudio::readFileTags(next.file).album;
}

// The following track of the same image, which the same decoder continues into.
bool continues(const Item& current, const Item& next)
{
    // A span with a negative end has no known point at which to go on. The next track must begin
    // exactly at the current end, so a gap or a jump between tracks means a separate open.
    return current.span && next.span && current.file == next.file && current.span->end >= 0
        && next.span->start == current.span->end;
}

} // namespace

int playCommand(const CommandArgs& args)
{
    std::vector<std::string> files;
    long device = 1;
    long volume = 10000;
    double limit = -1;
    auto replayGain = vornaudio::ReplayGainMode::Off;
    bool gapless = false;
    double crossfade = 0; // seconds
    long fadeMs = 0;
    std::optional<vornaudio::EqualizerCurve> eq;
    std::string eqError;
    long onlyTrack = 0;
    // Each option's value is checked in its own condition, so a missing or out-of-range value such
    // as "--volume 20000" falls through to the "--" branch and is reported there. Words without a
    // leading "--" are taken as files.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--device" && hasValue && parseInt(args[i + 1], device) && device >= 0) {
            ++i;
        } else if (a == "--volume" && hasValue && parseInt(args[i + 1], volume) && volume >= 0
            && volume <= 10000) {
            ++i;
        } else if (a == "--seconds" && hasValue && parseDouble(args[i + 1], limit)) {
            ++i;
        } else if (a == "--replaygain" && hasValue
            && (args[i + 1] == "track" || args[i + 1] == "album")) {
            replayGain = args[i + 1] == "track" ? vornaudio::ReplayGainMode::Track
                                                : vornaudio::ReplayGainMode::Album;
            ++i;
        } else if ((a == "--eq" || a == "--eq-file") && hasValue) {
            // A later --eq or --eq-file replaces the earlier curve; the two are not combined.
            eq = a == "--eq" ? graphicCurveFromOption(args[++i], eqError)
                             : curveFromParametricEqFile(args[++i], eqError);
            if (!eq) {
                std::fprintf(stderr, "vornaudio play: %s\n", eqError.c_str());
                return 2;
            }
        } else if (a == "--track" && hasValue && parseInt(args[i + 1], onlyTrack)
            && onlyTrack >= 1) {
            ++i;
        } else if (a == "--gapless") {
            gapless = true;
        } else if (a == "--crossfade" && hasValue && parseDouble(args[i + 1], crossfade)
            && crossfade >= 0 && crossfade <= vornaudio::kMaxCrossfadeMs / 1000.0) {
            ++i;
        } else if (a == "--fade" && hasValue && parseInt(args[i + 1], fadeMs) && fadeMs >= 0
            && fadeMs <= vornaudio::kMaxFadeMs) {
            ++i;
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "vornaudio play: bad option or value: %s\n", a.c_str());
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr,
            "usage: vornaudio play FILE... [--device N] [--volume 0..10000] [--seconds S]"
            " [--replaygain track|album] [--gapless] [--crossfade SECONDS] [--fade MS]"
            " [--eq FREQ:GAIN,...] [--eq-file FILE] [--track N]\n");
        return 2;
    }
    // CUE sheets (and with --track, files with an embedded sheet) become their tracks.
    std::vector<Item> items;
    for (const std::string& file : files) {
        // An ordinary file is searched for an embedded sheet only when --track is given, and a
        // network location is not searched unless its name ends in .cue.
        if (!isCueSheetName(file) && (onlyTrack == 0 || isNetworkLocation(file))) {
            items.push_back({ file, file, std::nullopt });
            continue;
        }
        std::vector<CliCueTrack> tracks;
        std::string error;
        if (!cueTracksOf(file, tracks, error)) {
            std::fprintf(stderr, "vornaudio: %s\n", error.c_str());
            return 1;
        }
        bool any = false;
        for (const CliCueTrack& t : tracks) {
            if (onlyTrack != 0 && t.position != onlyTrack)
                continue;
            // Set before the error test, so that a track which exists but cannot play is not also
            // reported as missing.
            any = true;
            const std::string label = file + "#" + std::to_string(t.position) + " " + t.title;
            if (!t.error.empty()) {
                std::fprintf(stderr, "vornaudio: %s: %s\n", label.c_str(), t.error.c_str());
                continue;
            }
            items.push_back({ t.file, label, t.span });
        }
        if (!any) {
            std::fprintf(stderr, "vornaudio: %s: no track %ld\n", file.c_str(), onlyTrack);
            return 1;
        }
    }
    // Reached when every selected track had an error; the reasons have been printed by then.
    if (items.empty())
        return 1;
    if (!vornaudio::openOutput(static_cast<int>(device))) {
        std::fprintf(stderr, "vornaudio: cannot open output device %ld\n", device);
        return 1;
    }
    vornaudio::setOption(vornaudio::Option::StreamVolume, static_cast<int>(volume));
    vornaudio::setOption(vornaudio::Option::MusicVolume, static_cast<int>(volume));
    vornaudio::setUserAgent("vornaudio");
    vornaudio::setOption(vornaudio::Option::FadeMs, static_cast<int>(fadeMs));
    // Rounded to whole milliseconds, so 2.5 seconds become 2500. A value that rounds to 0 leaves
    // crossfading off.
    const int crossfadeMs = static_cast<int>(std::lround(crossfade * 1000));
    if (crossfadeMs > 0)
        gapless = true; // the next file is opened ahead alike
    constexpr int kSkipFadeMs = 300;
    bool skipFading = false; // the last file was skipped with a fade: the next one fades in
    if (eq)
        vornaudio::setEqualizer(*eq);

    // The handlers are installed before RawKeys changes the terminal. From then on a signal ends
    // the loop normally and the destructor restores the settings, where the default action would
    // kill the process first.
    std::signal(SIGINT, onInterruptSignal);
    std::signal(SIGTERM, onInterruptSignal);
    const bool terminal = isatty(STDOUT_FILENO);
    RawKeys keys;
    // Taken once before the first file, so --seconds limits the whole run and not each file.
    const auto started = std::chrono::steady_clock::now();
    auto timeUp = [&] {
        return limit >= 0
            && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
            >= limit;
    };

    // Milliseconds to wait at most: cap, or less when the --seconds limit comes sooner.
    auto msUntilLimit = [&](int cap) {
        if (limit < 0)
            return cap;
        const double left = limit
            - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // With 0.25 seconds left the wait is 251 ms: the extra millisecond lets the limit pass
        // before timeUp() is asked again. At or past the limit the wait is 1 ms.
        return std::clamp(static_cast<int>(left * 1000) + 1, 1, cap);
    };

    auto open = [](const Item& item) {
        const std::string& file = item.file;
        // A span has no fallback. For other items the openers are tried in turn until one gives a
        // handle, ending with modules.
        if (item.span)
            return vornaudio::openFileSpan(file, *item.span);
        vornaudio::Handle h = 0;
        if (isNetworkLocation(file))
            h = vornaudio::openUrl(file);
        if (!h)
            h = vornaudio::openFile(file);
        if (!h)
            h = vornaudio::openModule(file);
        return h;
    };
    auto applyReplayGain = [&](vornaudio::Handle h) {
        if (replayGain == vornaudio::ReplayGainMode::Off)
            return 1.0;
        const double factor = vornaudio::replayGainFactor(vornaudio::readTags(h), replayGain, 0.0);
        vornaudio::setGain(h, factor);
        return factor;
    };
    // Gapless: the next local file is opened a few seconds before the current one ends and
    // starts in the output block in which the current one runs out (or, crossfading, the
    // overlap before).
    const double kOpenAheadSeconds = 5.0 + crossfadeMs / 1000.0;
    // Owned by this loop from the moment it is opened: the next pass takes it over as its channel,
    // or it is freed after a quit.
    vornaudio::Handle ahead = 0; // the next file, opened early
    bool aheadOverlaps = false; // it crossfades rather than joining gapless
    bool aheadTried = false;
    vornaudio::Handle carried = 0; // a span channel that went on with the next track

    int status = 0;
    bool quit = false;
    for (std::size_t index = 0; index < items.size() && !quit; ++index) {
        const Item& item = items[index];
        const std::string& file = item.label;
        const bool wasContinued = carried != 0;
        // The channel comes from one of three places: the one that ran on into this track, the one
        // opened ahead, or a fresh open below.
        vornaudio::Handle h = wasContinued ? carried : ahead;
        carried = 0;
        // A file opened ahead may not have started yet, for example after a skip. It counts as
        // joined if it has moved on from position 0 or is playing; otherwise it is started below
        // like a fresh one.
        const bool joined = h != 0
            && (wasContinued || vornaudio::position(h) > 0
                || vornaudio::state(h) == vornaudio::State::Playing);
        const bool crossfaded = joined && !wasContinued && std::exchange(aheadOverlaps, false);
        ahead = 0;
        aheadTried = false;
        if (!h)
            h = open(item);
        if (!h) {
            std::printf("%serror: cannot open %s\n", terminal ? "\r\033[K" : "", file.c_str());
            std::fflush(stdout);
            status = 1;
            continue;
        }
        Events events;
        std::vector<std::uint32_t> syncs;
        // The callbacks hold a reference to events, which lives for this pass of the loop, so they
        // must be gone before the pass ends. They are set before the state is tested below, so an
        // end that falls in between is still noticed.
        syncs.push_back(vornaudio::setSync(h, vornaudio::SyncType::End,
            [&events](vornaudio::Handle) { events.raise(events.ended); }));
        syncs.push_back(vornaudio::setSync(h, vornaudio::SyncType::Continued,
            [&events](vornaudio::Handle) { events.raise(events.continued); }));
        const bool continuing = index + 1 < items.size() && continues(item, items[index + 1]);
        // Tells the channel where the next track ends, so it can run on past the end of this one.
        // The Continued callback is already in place by then.
        if (continuing)
            vornaudio::continueSpan(h, items[index + 1].span->end);
        // A joined file that was shorter than the wait for the previous one's end is over.
        if (joined && vornaudio::state(h) == vornaudio::State::Stopped)
            events.ended = true;
        syncs.push_back(vornaudio::setSync(h, vornaudio::SyncType::Meta,
            [&events](vornaudio::Handle) { events.raise(events.meta); }));
        const long total = static_cast<long>(vornaudio::bytesToSeconds(h, vornaudio::length(h)));
        std::printf("%splaying: %s [%s, %s]\n", terminal ? "\r\033[K" : "", file.c_str(),
            typeName(vornaudio::channelType(h)).c_str(), clock(total).c_str());
        std::string lastTitle;
        auto showTitle = [&] {
            const auto meta = vornaudio::metaTag(h);
            const std::string title = meta ? streamTitle(*meta) : std::string();
            if (!title.empty() && title != lastTitle) {
                lastTitle = title;
                std::printf("%stitle: %s\n", terminal ? "\r\033[K" : "", title.c_str());
            }
        };
        showTitle();
        if (!joined)
            applyReplayGain(h); // a joined file got its factor when it was opened
        if (replayGain != vornaudio::ReplayGainMode::Off) {
            // Read back from the channel, as a joined file got its factor in an earlier pass. A
            // factor of 0.5 prints as -6.02 dB.
            const double factor = vornaudio::gain(h);
            std::printf("replaygain: %.4f (%+.2f dB)\n", factor, 20.0 * std::log10(factor));
        }
        if (joined)
            std::printf(wasContinued ? "joined: continued\n"
                    : crossfaded     ? "joined: crossfade\n"
                                     : "joined: gapless\n");
        std::fflush(stdout);
        // A joined channel is already running and must not be started again. The exchange clears
        // the flag, so one skip fades in one file.
        if (!joined && std::exchange(skipFading, false))
            vornaudio::fadeIn(h, kSkipFadeMs);
        else if (!joined)
            vornaudio::play(h, true);

        while (true) {
            // Tried once per file, and not for a span that continues by itself or when either side
            // is a network location.
            if (gapless && !aheadTried && !continuing && index + 1 < items.size()
                && !isNetworkLocation(item.file) && !isNetworkLocation(items[index + 1].file)) {
                const auto length = vornaudio::length(h);
                // A negative length would come out here as nothing left, which is why length >= 0
                // is tested as well before opening. With an 8 second crossfade the next file is
                // opened 13 seconds before the end, 5 before the overlap starts.
                const double left
                    = vornaudio::bytesToSeconds(h, std::max<std::int64_t>(0, length - vornaudio::position(h)));
                if (length >= 0 && left < kOpenAheadSeconds) {
                    // Set before the open, so a failure is not repeated on each turn of the loop.
                    // The next pass opens the file again and reports the error if it still fails.
                    aheadTried = true;
                    ahead = open(items[index + 1]);
                    if (ahead) {
                        // The gain must be in place now, because the engine starts the follower
                        // itself and the next pass does not set it for a joined file.
                        applyReplayGain(ahead);
                        aheadOverlaps = crossfadeMs > 0 && !sameAlbum(item, items[index + 1]);
                        vornaudio::setFollower(h, ahead, aheadOverlaps ? crossfadeMs : 0);
                    }
                }
            }
            // Leaving with quit set also ends the outer loop, so no further file is started.
            if (interruptSignalled || timeUp()) {
                quit = true;
                std::printf("%sstopped: %s\n", terminal ? "\r\033[K" : "", file.c_str());
                break;
            }
            // The flag is cleared before the title is read. A change that arrives meanwhile sets
            // it again and is shown on the next turn.
            if (events.meta.exchange(false))
                showTitle();
            if (events.ended) {
                std::printf("%send: %s\n", terminal ? "\r\033[K" : "", file.c_str());
                break;
            }
            if (events.continued) {
                std::printf("%send: %s\n", terminal ? "\r\033[K" : "", file.c_str());
                // The channel is still playing, now in the next track, so it is handed to the next
                // pass instead of being freed.
                carried = h;
                break;
            }
            // Without keys or a status line to draw, sleep until something happens.
            auto key = RawKeys::None;
            // The 100 ms waits also set the pace of the status line. The signal handler does not
            // wake Events, so the last branch limits its sleep to a second; with gapless it is 250
            // ms, as the time left has to be polled to open the next file early.
            if (keys.active())
                key = keys.read(100);
            else if (terminal)
                events.wait(100);
            else
                events.wait(msUntilLimit(gapless ? 250 : 1000));
            if (key == RawKeys::Quit) {
                quit = true;
                std::printf("%sstopped: %s\n", terminal ? "\r\033[K" : "", file.c_str());
                break;
            }
            if (key == RawKeys::Next) {
                std::printf("%sskipped: %s\n", terminal ? "\r\033[K" : "", file.c_str());
                // With crossfading on, a skip fades this file out and marks the next one to fade
                // in. A next file already opened is kept and used by the next pass.
                if (crossfadeMs > 0) {
                    vornaudio::fadeOut(h, kSkipFadeMs);
                    skipFading = true;
                }
                break;
            }
            if (key == RawKeys::Pause) {
                if (vornaudio::state(h) == vornaudio::State::Paused)
                    vornaudio::play(h);
                else
                    vornaudio::pause(h);
                // On a terminal the status line shows the paused state instead.
                if (!terminal)
                    std::printf("%s\n",
                        vornaudio::state(h) == vornaudio::State::Paused ? "paused" : "resumed");
            }
            if (key == RawKeys::Back || key == RawKeys::Forward) {
                const double now = vornaudio::bytesToSeconds(h, vornaudio::position(h));
                // The position is cut to whole seconds first: from 12.7, back goes to 7 and
                // forward to 17. Back from 3.2 stops at 0.
                const double target
                    = std::max(0.0, static_cast<double>(static_cast<long>(now)) + (key == RawKeys::Back ? -5 : 5));
                vornaudio::setPosition(h, vornaudio::secondsToBytes(h, target));
            }
            if (terminal) {
                const auto pos = vornaudio::position(h);
                const long elapsed = static_cast<long>(vornaudio::bytesToSeconds(h, pos));
                const auto level = vornaudio::level(h);
                // The level packs left in the low 16 bits and right in the high 16. kNoLevel is
                // tested first, as its bits would otherwise be drawn as a level.
                const unsigned left = level == vornaudio::kNoLevel ? 0 : (level & 0xffff);
                const unsigned right = level == vornaudio::kNoLevel ? 0 : (level >> 16);
                const char* state = "";
                switch (vornaudio::state(h)) {
                case vornaudio::State::Paused:
                    state = " [paused]";
                    break;
                case vornaudio::State::Stalled:
                    state = " [buffering]";
                    break;
                default:
                    break;
                }
                // "\r\033[K" returns to the start of the line and clears it, so each status
                // overwrites the last. No newline follows, so the flush below is needed to make it
                // appear. The other messages begin with the same sequence to replace the status.
                std::printf("\r\033[K[%zu/%zu] %lld  %s / %s  L %s R %s%s", index + 1,
                    items.size(), static_cast<long long>(pos), clock(elapsed).c_str(),
                    clock(total).c_str(), meter(left).c_str(), meter(right).c_str(), state);
            }
            std::fflush(stdout);
        }
        std::fflush(stdout);
        // A carried channel outlives this pass but events does not, so its callbacks are removed
        // here and the next pass sets its own. Any other channel is finished with and freed.
        if (carried == h) {
            for (std::uint32_t sync : syncs)
                vornaudio::removeSync(h, sync);
        } else {
            vornaudio::freeChannel(h);
        }
        // No later pass will take over the file opened ahead, so it is freed here.
        if (quit && ahead) {
            vornaudio::freeChannel(ahead);
            ahead = 0;
        }
    }
    vornaudio::closeOutput();
    // 130 is the shell convention for an end by Ctrl+C, 128 plus signal number 2; SIGTERM gives
    // the same value here. Otherwise the status is 1 if an item could not be opened, also after q
    // or the time limit.
    return interruptSignalled ? 130 : status;
}
