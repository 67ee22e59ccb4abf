// Resident memory of a long radio session: an MP3 radio on 127.0.0.1 whose title changes every
// few seconds of audio, played through the engine; resident memory (VmRSS) after the first
// minute of radio against the figure after the last. Target: equal within 1 MB.
//
// Usage: engine_net_memory_bench [MP3 FILE] [MINUTES] [--realtime]
//   default: the fixtures' long.mp3 looped, 10 minutes, a new title every 6 s of audio.
//   Without --realtime the channel is decode-only and the radio sends as fast as it is read,
//   so ten minutes of radio (its bytes, its titles) pass in seconds; with --realtime it plays
//   through the output (SDL_AUDIODRIVER=dummy by default) in real time, as a listener hears it.
#include "loopback_radio.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vornaudio/engine.h"

namespace va = vornaudio;
using Clock = std::chrono::steady_clock;

namespace {

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = bench::defaultRadioAudioPath();
    double minutes = 10;
    bool realtime = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--realtime") == 0)
            realtime = true;
        else
            positional.emplace_back(argv[i]);
    }
    if (!positional.empty())
        path = positional[0];
    if (positional.size() > 1)
        minutes = std::atof(positional[1].c_str());
    const std::string audio = bench::readWholeFile(path);
    if (audio.empty() || minutes < 1) {
        std::fprintf(stderr, "usage: %s [MP3FILE] [MINUTES >= 1] [--realtime]\n", argv[0]);
        return 2;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!va::openOutput(1)) {
        std::fprintf(stderr, "cannot open the output\n");
        return 1;
    }
    bench::LoopbackRadio radio(audio, realtime);
    std::atomic<long> titles { 0 };
    const va::Handle h
        = va::openUrl(radio.url(), va::kBlockStream | (realtime ? 0 : va::kDecodeOnly));
    if (h == 0) {
        std::fprintf(stderr, "cannot open the radio\n");
        return 1;
    }
    va::setSync(h, va::SyncType::Meta, [&titles](va::Handle c) {
        if (va::metaTag(c))
            ++titles;
    });
    const auto started = Clock::now();
    long afterFirst = -1;
    long last = -1;
    if (realtime) {
        va::play(h);
        for (int minute = 1; minute <= static_cast<int>(minutes); ++minute) {
            std::this_thread::sleep_until(started + std::chrono::minutes(minute));
            last = residentKb();
            if (minute == 1)
                afterFirst = last;
            std::printf("minute %d: %ld kB resident, %ld titles\n", minute, last, titles.load());
            std::fflush(stdout);
        }
    } else {
        // Decoded seconds of radio, counted from the PCM bytes the channel hands out.
        std::vector<char> pcm(1 << 16);
        long long bytes = 0;
        const double perSecond = va::secondsToBytes(h, 1.0);
        for (int minute = 1; minute <= static_cast<int>(minutes); ++minute) {
            while (bytes < perSecond * 60.0 * minute) {
                const auto n = va::decode(h, pcm.data(), pcm.size());
                if (n <= 0) {
                    std::fprintf(stderr, "the radio ended early\n");
                    return 1;
                }
                bytes += n;
            }
            last = residentKb();
            if (minute == 1)
                afterFirst = last;
            std::printf("radio minute %d: %ld kB resident, %ld titles\n", minute, last, titles.load());
            std::fflush(stdout);
        }
    }
    va::freeChannel(h);
    va::closeOutput();
    const double growth = (last - afterFirst) / 1024.0;
    std::printf("resident after 1 min %.1f MB, after %.0f min %.1f MB: growth %.2f MB (target "
                "<= 1 MB), %s, %.0f s wall\n",
        afterFirst / 1024.0, minutes, last / 1024.0, growth,
        realtime ? "real time" : "decode-only, as fast as it goes",
        std::chrono::duration<double>(Clock::now() - started).count());
    return 0;
}
