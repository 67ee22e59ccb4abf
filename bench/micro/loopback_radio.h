// An endless ICY radio on 127.0.0.1 for the benches: an MP3 looped, a new title every few
// seconds of audio, either at the audio's byte rate after a 64 KiB burst (as radio servers
// send) or as fast as the client reads. One listener at a time. The bench can drop the
// listener's connection or stall it, and learns when each connection was accepted, to time
// how soon a player reconnects.
#pragma once

#include "loopback_listener.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

// The MP3 the radio benches send unless given another: the fixtures' 60 s file.
inline std::string defaultRadioAudioPath()
{
#ifdef VORN_FIXTURE_DIR
    return std::string(VORN_FIXTURE_DIR) + "/long.mp3";
#else
    return {};
#endif
}

// The whole file; empty when it cannot be read.
inline std::string readWholeFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class LoopbackRadio {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        bool paced = true; // real time; else as fast as the client reads
        int byteRate = 16000; // 128 kbit/s
        int metaInterval = 16000;
        int titleSeconds = 6; // a new title every this many seconds of audio
    };

    LoopbackRadio(std::string audio, Options options)
        : audio_(std::move(audio))
        , options_(options)
    {
        fd_ = listenOnLoopback(4, port_);
        thread_ = std::thread([this] { serve(); });
    }
    LoopbackRadio(std::string audio, bool paced)
        : LoopbackRadio(std::move(audio), Options { paced })
    {
    }
    ~LoopbackRadio()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    LoopbackRadio(const LoopbackRadio&) = delete;
    LoopbackRadio& operator=(const LoopbackRadio&) = delete;

    bool listening() const { return fd_ >= 0; }
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/radio"; }
    // CPU seconds the server's thread has used so far (updated after each block it sends).
    double cpuSeconds() const { return cpuNs_.load() / 1e9; }

    // The connection of the current listener ends at the next block: closed (a drop) or left
    // open with nothing more sent (a stall) until the listener closes it.
    enum class Cut { Close, Stall };
    void cut(Cut how) { cut_ = how == Cut::Close ? 1 : 2; }
    // When the last cut took effect; waits up to timeout for it. Clock::time_point() if not yet.
    Clock::time_point waitForCut(Clock::duration timeout)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return cutAt_ != Clock::time_point(); });
        const auto at = cutAt_;
        cutAt_ = {};
        return at;
    }
    // When connection number n (1, 2, ...) was accepted; waits up to timeout for it.
    Clock::time_point waitForAccept(std::size_t n, Clock::duration timeout)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return accepts_.size() >= n; });
        return accepts_.size() >= n ? accepts_[n - 1] : Clock::time_point();
    }
    std::size_t accepted() const
    {
        std::lock_guard lock(mutex_);
        return accepts_.size();
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p { fd_, POLLIN, 0 };
            if (poll(&p, 1, 100) <= 0)
                continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                accepts_.push_back(Clock::now());
            }
            changed_.notify_all();
            client(c);
            close(c);
        }
    }

    void noteCut()
    {
        {
            std::lock_guard lock(mutex_);
            cutAt_ = Clock::now();
        }
        changed_.notify_all();
    }

    void countCpu()
    {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        const long long now = t.tv_sec * 1000000000LL + t.tv_nsec;
        cpuNs_ += now - counted_;
        counted_ = now;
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
            + std::to_string(options_.metaInterval) + "\r\n\r\n";
        if (send(c, head.data(), head.size(), MSG_NOSIGNAL) <= 0)
            return;
        const auto start = Clock::now();
        const std::size_t interval = static_cast<std::size_t>(options_.metaInterval);
        long long sent = 0;
        std::string block;
        while (!stop_) {
            if (const int how = cut_.exchange(0)) {
                noteCut(); // first: the listener may see the close before this thread goes on
                if (how == 1) {
                    shutdown(c, SHUT_RDWR);
                    return;
                }
                // Silent until the listener gives up on this connection.
                while (!stop_) {
                    pollfd p { c, POLLIN, 0 };
                    if (poll(&p, 1, 100) > 0 && recv(c, buf, sizeof buf, 0) <= 0)
                        return;
                }
                return;
            }
            block.clear();
            while (block.size() < interval) {
                const std::size_t n = std::min(interval - block.size(), audio_.size() - pos_);
                block.append(audio_, pos_, n);
                pos_ = (pos_ + n) % audio_.size();
            }
            // Every block carries the title of its time, so a change shows at once.
            const long long title = blocks_ * options_.metaInterval / options_.byteRate
                / options_.titleSeconds;
            const std::string meta = "StreamTitle='Artist " + std::to_string(title) + " - Song "
                + std::to_string(title) + "';StreamUrl='';";
            std::string m(1, static_cast<char>((meta.size() + 15) / 16));
            m += meta;
            m.resize(1 + static_cast<std::size_t>(m[0]) * 16, '\0');
            block += m;
            ++blocks_;
            for (std::size_t off = 0; off < block.size() && !stop_;) {
                const ssize_t k = send(c, block.data() + off, block.size() - off, MSG_NOSIGNAL);
                if (k <= 0)
                    return;
                off += static_cast<std::size_t>(k);
                sent += k;
            }
            countCpu();
            if (options_.paced && sent > 65536) {
                const auto due = start
                    + std::chrono::microseconds((sent - 65536) * 1000000LL / options_.byteRate);
                // Waits for the time of the next block, and notices at once when the
                // listener leaves, so that its next connection is taken without delay.
                while (Clock::now() < due && !stop_ && cut_ == 0) {
                    const auto wait = std::min<Clock::duration>(
                        due - Clock::now(), std::chrono::milliseconds(100));
                    pollfd p { c, POLLIN, 0 };
                    if (poll(&p, 1,
                            static_cast<int>(
                                std::chrono::ceil<std::chrono::milliseconds>(wait).count()))
                            > 0
                        && recv(c, buf, sizeof buf, 0) <= 0)
                        return;
                }
            }
        }
    }

    const std::string audio_;
    const Options options_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<int> cut_ { 0 }; // 1 close, 2 stall
    std::atomic<long long> cpuNs_ { 0 };
    std::thread thread_;

    // Server thread only: where the audio and the titles go on (across connections, as a
    // radio does).
    std::size_t pos_ = 0;
    long long blocks_ = 0;
    long long counted_ = 0; // this thread's CPU already in cpuNs_

    // Guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> accepts_;
    Clock::time_point cutAt_ {};
};

} // namespace bench
