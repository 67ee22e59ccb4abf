// vornaudio record URL FILE [--seconds S]: plays a network stream and writes the bytes it
// downloads (the stream's own encoded data, without ICY metadata) to FILE through the engine's
// recorder, so the download never waits for the disk. Prints each new stream title on its own
// line. Stops at the end of the stream, after S seconds, on Ctrl+C, or as soon as the file
// cannot be written.
//
// FILE is created when the first block arrives (a stream that delivers nothing leaves no file)
// and, like any recording, holds what was written even when the recording fails part-way. The
// exit status is 0 only for a complete recording: every downloaded byte in FILE and FILE closed
// cleanly; a file that cannot be created or written, bytes dropped because the disk fell behind,
// or a stream with no data give 1 and a message saying what went wrong.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "vornaudio/engine.h"
#include "vornaudio/recorder.h"

namespace {

// The final lines of a recording: stderr, and the exit status.
int report(const vornaudio::Recorder::Result& result, const std::string& file)
{
    if (result.complete) {
        std::fprintf(stderr, "vornaudio: recorded %llu bytes to %s\n",
            static_cast<unsigned long long>(result.written), file.c_str());
        return 0;
    }
    if (!result.started) {
        std::fprintf(stderr, "vornaudio: the stream delivered no data\n");
        return 1;
    }
    if (!result.error.empty())
        std::fprintf(stderr, "vornaudio: cannot write %s: %s\n",
            (result.failedPath.empty() ? file : result.failedPath).c_str(), result.error.c_str());
    if (result.dropped > 0)
        std::fprintf(stderr,
            "vornaudio: %llu bytes were lost because the disk fell behind the download\n",
            static_cast<unsigned long long>(result.dropped));
    std::fprintf(stderr, "vornaudio: the recording is incomplete: %llu bytes written to %s\n",
        static_cast<unsigned long long>(result.written), file.c_str());
    return 1;
}

} // namespace

int recordCommand(const CommandArgs& args)
{
    namespace va = vornaudio;
    std::vector<std::string> positional;
    double seconds = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds") {
            if (i + 1 >= args.size() || !parseDouble(args[++i], seconds) || seconds < 0) {
                std::fprintf(stderr, "vornaudio: --seconds needs a number\n");
                return 2;
            }
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: vornaudio record URL FILE [--seconds S]\n");
        return 2;
    }
    const std::string& url = positional[0];
    const std::string& file = positional[1];

    if (!va::outputIsOpen() && !va::openOutput(1) && !va::openOutput(0)) {
        std::fprintf(stderr, "vornaudio: cannot open the audio output\n");
        return 1;
    }
    va::Recorder recorder(va::Recorder::Options { file });
    // engine thread: blocks go to the recorder's queue, never to the disk from here
    va::Handle h = va::openUrl(url, va::kBlockStream,
        [&recorder](const void* data, std::size_t size) { recorder.write(data, size); });
    if (h == 0) {
        std::fprintf(stderr, "vornaudio: cannot open %s\n", url.c_str());
        va::closeOutput();
        recorder.finish(); // nothing arrived: no file
        return 1;
    }
    std::atomic<bool> ended { false };
    std::atomic<bool> metaChanged { true };
    va::setSync(h, va::SyncType::End, [&](va::Handle) { ended = true; });
    va::setSync(h, va::SyncType::Meta, [&](va::Handle) { metaChanged = true; });
    auto previous = std::signal(SIGINT, onInterruptSignal);
    va::play(h);

    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> shownTitle;
    while (!ended && !interruptSignalled) {
        if (metaChanged.exchange(false)) {
            if (auto meta = va::metaTag(h)) {
                auto title = va::Recorder::titleFromMeta(*meta);
                if (title && title != shownTitle) {
                    std::printf("%s\n", title->c_str());
                    std::fflush(stdout);
                    shownTitle = title;
                }
            }
        }
        if (!recorder.status().error.empty())
            break; // the file cannot be written: playing on would record nothing
        if (seconds >= 0
            && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::signal(SIGINT, previous);
    va::freeChannel(h); // ends the download: the last block has been handed over
    va::closeOutput();
    return report(recorder.finish(), file);
}
