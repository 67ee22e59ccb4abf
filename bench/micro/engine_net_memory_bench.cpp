// Resident memory of a long radio session: an MP3 radio on 127.0.0.1 whose title changes every
// few seconds of audio, played through the engine; resident memory (VmRSS) after the first
// minute of radio against the figure after the last. Target: equal within 1 MB.
//
// Usage: engine_net_memory_bench [MP3 FILE] [MINUTES] [--realtime]
//   default: the fixtures' long.mp3 looped, 10 minutes, a new title every 6 s of audio.
//   Without --realtime the channel is decode-only and the radio sends as fast as it is read,
//   so ten minutes of radio (its bytes, its titles) pass in seconds; with --realtime it plays
//   through the output (SDL_AUDIODRIVER=dummy by default) in real time, as a listener hears it.
#include "loopback_listener.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vornaudio/engine.h"

namespace va = vornaudio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kByteRate = 16000; // 128 kbit/s
constexpr int kMetaInterval = 16000;
constexpr int kTitleSeconds = 6;

// An endless ICY radio: the file looped, a new title every kTitleSeconds of audio; at
// kByteRate after a 64 KiB burst when paced, else as fast as the client reads.
class Radio {
public:
    Radio(std::string audio, bool paced)
        : audio_(std::move(audio))
        , paced_(paced)
    {
        fd_ = bench::listenOnLoopback(4, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~Radio()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/radio"; }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p { fd_, POLLIN, 0 };
            if (poll(&p, 1, 200) <= 0)
                continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                client(c);
                close(c);
            }
        }
    }

    void client(int c)
    {
        char buf[4096];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        const std::string head = "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: "
            + std::to_string(kMetaInterval) + "\r\n\r\n";
        if (send(c, head.data(), head.size(), MSG_NOSIGNAL) <= 0)
            return;
        const auto start = Clock::now();
        std::size_t pos = 0;
        long long sent = 0;
        long long blocks = 0;
        std::string block;
        while (!stop_) {
            block.clear();
            while (block.size() < kMetaInterval) {
                const std::size_t n
                    = std::min<std::size_t>(kMetaInterval - block.size(), audio_.size() - pos);
                block.append(audio_, pos, n);
                pos = (pos + n) % audio_.size();
            }
            // Every block carries the title of its time, so a change shows at once.
            const long long title = blocks * kMetaInterval / kByteRate / kTitleSeconds;
            const std::string meta
                = "StreamTitle='Artist " + std::to_string(title) + " - Song " + std::to_string(title)
                + "';StreamUrl='';";
            std::string m(1, static_cast<char>((meta.size() + 15) / 16));
            m += meta;
            m.resize(1 + static_cast<std::size_t>(m[0]) * 16, '\0');
            block += m;
            ++blocks;
            for (std::size_t off = 0; off < block.size() && !stop_;) {
                const ssize_t k = send(c, block.data() + off, block.size() - off, MSG_NOSIGNAL);
                if (k <= 0)
                    return;
                off += static_cast<std::size_t>(k);
                sent += k;
            }
            if (paced_ && sent > 65536) {
                const auto due = start + std::chrono::microseconds((sent - 65536) * 1000000LL / kByteRate);
                while (Clock::now() < due && !stop_)
                    std::this_thread::sleep_for(std::min<Clock::duration>(
                        due - Clock::now(), std::chrono::milliseconds(100)));
            }
        }
    }

    std::string audio_;
    bool paced_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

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
#ifdef VORN_FIXTURE_DIR
    std::string path = std::string(VORN_FIXTURE_DIR) + "/long.mp3";
#else
    std::string path;
#endif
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
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string audio = ss.str();
    if (audio.empty() || minutes < 1) {
        std::fprintf(stderr, "usage: %s [MP3FILE] [MINUTES >= 1] [--realtime]\n", argv[0]);
        return 2;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!va::openOutput(1)) {
        std::fprintf(stderr, "cannot open the output\n");
        return 1;
    }
    Radio radio(audio, realtime);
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
