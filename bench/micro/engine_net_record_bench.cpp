// What recording a radio costs, and how soon a dropped radio comes back.
//
//  1. CPU of radio playback with and without a recording, in the same run: an MP3 radio on
//     127.0.0.1 (titles every 6 s, real-time pace) played through SDL's dummy output for the
//     given seconds, wired as the player wires it (a download callback and a Meta sync that
//     hand blocks and titles to a recorder when there is one). CPU seconds of the whole
//     process (getrusage) from play to the recording's file closed, less the radio server's
//     own thread; scaled to a minute. Target: recording adds at most 0.01 CPU-s per minute.
//  2. Reconnect: the radio closes the connection (and once stalls it, with a 2 s time-out);
//     from the drop to the moment the engine reports it is reconnecting (detected), and from
//     there to the radio accepting the new connection (reconnect started). Target: started
//     within 1 s of the drop being detected. Each drop on a fresh channel: the first try of a
//     series.
//
// Usage: engine_net_record_bench [MP3 FILE] [--seconds S] [--reps N] [--split] [--dir DIR]
//                                [--no-reconnect]
//   default: the fixtures' long.mp3 looped, 60 s per run, 1 repetition (with and without,
//   alternating), the recording in a temporary folder under /tmp (or under DIR, to measure
//   another file system), not split.
#include "loopback_radio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "vornaudio/engine.h"
#include "vornaudio/recorder.h"

namespace va = vornaudio;
using Clock = std::chrono::steady_clock;

namespace {

double processCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// What the player keeps for its download callback: the recorder of the moment, if any.
struct RecordingSink {
    std::mutex mutex;
    std::shared_ptr<va::Recorder> recorder; // guarded by mutex
    long blocks = 0; // guarded by mutex: download calls while recording
};

struct Run {
    double cpu = 0; // the process less the radio server
    double serverCpu = 0;
    double recorderThreadCpu = 0;
    std::uint64_t written = 0;
    long blocks = 0;
    bool complete = true;
};

// Plays the radio for the given seconds, recording into file when it is not empty.
bool playOnce(const bench::LoopbackRadio& radio, double seconds, const std::string& file,
    bool split, Run& run)
{
    auto sink = std::make_shared<RecordingSink>();
    const va::Handle h = va::openUrl(radio.url(), va::kBlockStream,
        [sink](const void* data, std::size_t size) {
            std::lock_guard lock(sink->mutex);
            if (sink->recorder) {
                sink->recorder->write(data, size);
                ++sink->blocks;
            }
        });
    if (h == 0)
        return false;
    va::setSync(h, va::SyncType::Meta, [sink](va::Handle c) {
        const auto meta = va::metaTag(c);
        const auto title = meta ? va::Recorder::titleFromMeta(*meta) : std::nullopt;
        std::lock_guard lock(sink->mutex);
        if (sink->recorder && title)
            sink->recorder->titleChanged(*title);
    });
    const double serverBefore = radio.cpuSeconds();
    const double before = processCpuSeconds();
    if (!file.empty()) {
        va::Recorder::Options options;
        options.path = file;
        options.splitAtTitles = split;
        options.framing = va::Recorder::Framing::Mpeg;
        std::lock_guard lock(sink->mutex);
        sink->recorder = std::make_shared<va::Recorder>(options);
    }
    va::play(h);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::shared_ptr<va::Recorder> recorder;
    {
        std::lock_guard lock(sink->mutex);
        recorder = std::move(sink->recorder);
        run.blocks = sink->blocks;
    }
    if (recorder) {
        // The recorder's own thread, measured by itself once everything is written, flushed
        // and closed.
        std::promise<double> threadCpu;
        recorder->end([&threadCpu](const va::Recorder::Result&) {
            timespec t {};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            threadCpu.set_value(t.tv_sec + t.tv_nsec / 1e9);
        });
        run.recorderThreadCpu = threadCpu.get_future().get();
        const auto result = recorder->finish();
        run.written = result.written;
        run.complete = result.complete;
        recorder.reset();
    }
    run.serverCpu = radio.cpuSeconds() - serverBefore;
    run.cpu = processCpuSeconds() - before - run.serverCpu;
    va::freeChannel(h);
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One drop of the radio on a fresh channel: fills detected (drop to the engine reconnecting)
// and started (detected to the new connection accepted), in ms.
bool timeReconnect(bench::LoopbackRadio& radio, bench::LoopbackRadio::Cut how, double& detected,
    double& started)
{
    struct Shared {
        std::mutex mutex;
        Clock::time_point reconnecting {};
    };
    auto shared = std::make_shared<Shared>();
    const va::Handle h = va::openUrl(radio.url());
    if (h == 0)
        return false;
    va::setSync(h, va::SyncType::Reconnect, [shared](va::Handle c) {
        // engine thread
        if (!va::reconnecting(c))
            return;
        std::lock_guard lock(shared->mutex);
        if (shared->reconnecting == Clock::time_point())
            shared->reconnecting = Clock::now();
    });
    va::play(h);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::size_t connections = radio.accepted();
    radio.cut(how);
    const auto cutAt = radio.waitForCut(std::chrono::seconds(5));
    const auto acceptedAt = radio.waitForAccept(connections + 1, std::chrono::seconds(20));
    Clock::time_point detectedAt;
    {
        std::lock_guard lock(shared->mutex);
        detectedAt = shared->reconnecting;
    }
    va::freeChannel(h);
    if (cutAt == Clock::time_point() || acceptedAt == Clock::time_point()
        || detectedAt == Clock::time_point())
        return false;
    detected = msBetween(cutAt, detectedAt);
    started = msBetween(detectedAt, acceptedAt);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = bench::defaultRadioAudioPath();
    double seconds = 60;
    int reps = 1;
    bool split = false;
    bool reconnect = true;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--reps" && i + 1 < argc)
            reps = std::atoi(argv[++i]);
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--split")
            split = true;
        else if (a == "--no-reconnect")
            reconnect = false;
        else if (!a.empty() && a[0] != '-')
            path = a;
        else
            seconds = -1;
    }
    const std::string audio = bench::readWholeFile(path);
    if (audio.empty() || seconds <= 0 || reps < 1) {
        std::fprintf(stderr,
            "usage: %s [MP3 FILE] [--seconds S] [--reps N] [--split] [--dir DIR] "
            "[--no-reconnect]\n",
            argv[0]);
        return 2;
    }
    // A folder of the bench's own (in /tmp or DIR), removed with every recording at the end.
    std::string pattern = (dir.empty() ? std::string("/tmp") : dir) + "/vorn-record-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror(pattern.c_str());
        return 1;
    }
    const std::string folder = pattern;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!va::openOutput(1)) {
        std::fprintf(stderr, "cannot open the output\n");
        return 1;
    }
    bench::LoopbackRadio radio(audio, true);

    // Untimed warm-up: libcurl and the decoder loaded, the first allocations made.
    {
        Run warm;
        if (!playOnce(radio, 2, folder + "/warm-up.mp3", split, warm)) {
            std::fprintf(stderr, "cannot open the radio\n");
            return 1;
        }
    }

    std::vector<double> without, with, writer;
    bool allComplete = true;
    for (int rep = 1; rep <= reps; ++rep) {
        Run plain, recorded;
        const std::string file = folder + "/recording-" + std::to_string(rep) + ".mp3";
        if (!playOnce(radio, seconds, "", split, plain)
            || !playOnce(radio, seconds, file, split, recorded)) {
            std::fprintf(stderr, "cannot open the radio\n");
            return 1;
        }
        allComplete = allComplete && recorded.complete;
        without.push_back(plain.cpu * 60.0 / seconds);
        with.push_back(recorded.cpu * 60.0 / seconds);
        writer.push_back(recorded.recorderThreadCpu * 60.0 / seconds);
        std::printf("run %d, %.0f s each: without recording %.4f CPU-s, with %.4f CPU-s "
                    "(recorder thread %.4f s, %llu bytes in %ld blocks written%s); radio server %.4f / %.4f s\n",
            rep, seconds, plain.cpu, recorded.cpu, recorded.recorderThreadCpu,
            static_cast<unsigned long long>(recorded.written), recorded.blocks,
            recorded.complete ? "" : ", INCOMPLETE", plain.serverCpu, recorded.serverCpu);
        std::fflush(stdout);
    }
    const double a = median(without), b = median(with);
    std::printf("CPU-s per minute of radio playback (median of %d): without recording %.4f, with "
                "%.4f, recording adds %+.4f (target <= 0.01; the recorder's own thread %.4f)%s\n",
        reps, a, b, b - a, median(writer), split ? ", split at titles" : "");

    if (reconnect) {
        struct Drop {
            const char* name;
            bench::LoopbackRadio::Cut how;
            int timeoutMs;
        };
        const Drop drops[] = {
            { "closed", bench::LoopbackRadio::Cut::Close, 10000 },
            { "closed", bench::LoopbackRadio::Cut::Close, 10000 },
            { "closed", bench::LoopbackRadio::Cut::Close, 10000 },
            { "stalled", bench::LoopbackRadio::Cut::Stall, 2000 },
        };
        const int savedTimeout = va::option(va::Option::NetTimeoutMs);
        std::vector<double> starts;
        for (const auto& d : drops) {
            va::setOption(va::Option::NetTimeoutMs, d.timeoutMs);
            double detected = 0, started = 0;
            if (!timeReconnect(radio, d.how, detected, started)) {
                std::printf("reconnect after the connection %s: no reconnect seen\n", d.name);
                starts.push_back(1e9);
                continue;
            }
            starts.push_back(started);
            std::printf("connection %s (time-out %d ms): detected after %.0f ms, reconnect "
                        "started %.0f ms after that\n",
                d.name, d.timeoutMs, detected, started);
        }
        va::setOption(va::Option::NetTimeoutMs, savedTimeout);
        std::printf("reconnect started after the drop was detected: median %.0f ms, max %.0f ms "
                    "(target <= 1000 ms)\n",
            median(starts), *std::max_element(starts.begin(), starts.end()));
    }
    va::closeOutput();
    std::filesystem::remove_all(folder);
    return allComplete ? 0 : 1;
}
