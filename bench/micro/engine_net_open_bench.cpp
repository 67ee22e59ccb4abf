// Network stream benchmarks on loopback (SDL dummy output):
//  1. open-to-first-sample: from the openUrl call to the first sample handed to the output
//     (the channel's position moves), median of several opens; target under 300 ms.
//  2. CPU of playing a 128 kbit/s MP3 as an ICY radio stream (served at real-time pace with a
//     small burst, as radio servers do) against playing the same file from disk; target ratio
//     at most 1.2.
// Usage: engine_net_open_bench [MP3 FILE] [SECONDS]   (default: the fixtures' long.mp3, 20 s)
#include "loopback_listener.h"
#include "loopback_radio.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vornaudio/engine.h"

namespace va = vornaudio;
using Clock = std::chrono::steady_clock;

namespace {

// A one-file ICY radio on 127.0.0.1: "ICY 200 OK", icy-metaint 16000, a burst of 64 KiB, then
// the given byte rate (0 = as fast as the client takes it).
class Radio {
public:
    Radio(std::string body, int byteRate)
        : body_(std::move(body))
        , rate_(byteRate)
    {
        fd_ = bench::listenOnLoopback(16, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~Radio()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/radio"; }
    // CPU seconds the server's client threads have used so far (updated as they send).
    double cpuSeconds() const { return cpuNs_.load() / 1e9; }

private:
    void serve()
    {
        std::vector<std::thread> clients;
        while (!stop_) {
            pollfd p { fd_, POLLIN, 0 };
            if (poll(&p, 1, 200) <= 0)
                continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                clients.emplace_back([this, c] { client(c); });
        }
        for (auto& t : clients)
            t.join();
    }

    void client(int c)
    {
        pthread_setname_np(pthread_self(), "bench-radio");
        char buf[4096];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::string head = "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 16000\r\n\r\n";
        send(c, head.data(), head.size(), MSG_NOSIGNAL);
        std::string out;
        const std::string meta = "StreamTitle='Bench';";
        std::string block(1, static_cast<char>((meta.size() + 15) / 16));
        block += meta;
        block.resize(1 + block[0] * 16, '\0');
        for (std::size_t pos = 0; pos < body_.size(); pos += 16000) {
            out += body_.substr(pos, 16000);
            out += block;
        }
        const std::size_t burst = 65536;
        const auto start = Clock::now();
        long long counted = 0; // this thread's CPU already added to cpuNs_
        std::size_t sent = 0;
        while (sent < out.size() && !stop_) {
            std::size_t n = std::min<std::size_t>(out.size() - sent, 4096);
            ssize_t k = send(c, out.data() + sent, n, MSG_NOSIGNAL);
            if (k <= 0)
                break;
            sent += static_cast<std::size_t>(k);
            if (rate_ > 0 && sent > burst) {
                timespec t {};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                cpuNs_ += t.tv_sec * 1000000000LL + t.tv_nsec - counted;
                counted = t.tv_sec * 1000000000LL + t.tv_nsec;
                auto due = start + std::chrono::microseconds((sent - burst) * 1000000LL / rate_);
                while (Clock::now() < due && !stop_)
                    std::this_thread::sleep_until(
                        std::min(due, Clock::now() + std::chrono::milliseconds(100)));
            }
        }
        close(c);
    }

    std::string body_;
    int rate_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<long long> cpuNs_ { 0 };
    std::thread thread_;
};

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// CPU seconds of each thread of this process, by name ("name/tid").
std::map<std::string, double> threadCpu()
{
    std::map<std::string, double> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        std::vector<std::string> f;
        while (rest >> field)
            f.push_back(field);
        if (f.size() < 13)
            continue;
        out[line.substr(open + 1, close - open - 1) + "/" + entry.path().filename().string()]
            = (std::stod(f[11]) + std::stod(f[12])) / tick;
    }
    return out;
}

// CPU seconds used while the channel plays for the given wall time; prints the busiest
// threads when VORN_BENCH_THREADS is set.
// The CPU of the in-process radio server (radio, may be null) is not counted.
double cpuWhilePlaying(va::Handle h, double seconds, const Radio* radio = nullptr)
{
    const auto threadsBefore = threadCpu();
    const double before = cpuSeconds() - (radio ? radio->cpuSeconds() : 0.0);
    va::play(h);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = cpuSeconds() - (radio ? radio->cpuSeconds() : 0.0) - before;
    if (std::getenv("VORN_BENCH_THREADS")) {
        for (const auto& [name, cpu] : threadCpu()) {
            auto it = threadsBefore.find(name);
            const double d = cpu - (it == threadsBefore.end() ? 0.0 : it->second);
            if (d > 0)
                std::printf("    %-24s %.3f s\n", name.c_str(), d);
        }
    }
    va::freeChannel(h);
    return used;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = bench::defaultRadioAudioPath();
    if (argc > 1)
        path = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    const std::string body = bench::readWholeFile(path);
    if (body.empty()) {
        std::fprintf(stderr, "usage: %s MP3FILE [SECONDS] (128 kbit/s MP3)\n", argv[0]);
        return 2;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!va::openOutput(1)) {
        std::fprintf(stderr, "cannot open the output\n");
        return 1;
    }

    // 1. Open to first sample.
    {
        Radio radio(body, 16000);
        std::vector<double> times;
        for (int i = 0; i < 15; ++i) {
            const auto start = Clock::now();
            va::Handle h = va::openUrl(radio.url());
            if (h == 0) {
                std::fprintf(stderr, "openUrl failed\n");
                return 1;
            }
            va::play(h);
            while (va::position(h) <= 0 && msBetween(start, Clock::now()) < 5000)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            times.push_back(msBetween(start, Clock::now()));
            va::freeChannel(h);
        }
        std::sort(times.begin(), times.end());
        std::printf("open-to-first-sample: median %.1f ms, min %.1f ms, max %.1f ms (%zu opens; "
                    "target < 300 ms)\n",
            times[times.size() / 2], times.front(), times.back(), times.size());
    }

    // 2. CPU: stream vs file, same bytes, same wall time.
    {
        va::Handle file = va::openFile(path);
        if (file == 0) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return 1;
        }
        const double fileCpu = cpuWhilePlaying(file, seconds);
        Radio radio(body, 16000);
        va::Handle stream = va::openUrl(radio.url());
        if (stream == 0) {
            std::fprintf(stderr, "cannot open the stream\n");
            return 1;
        }
        const double streamCpu = cpuWhilePlaying(stream, seconds, &radio);
        std::printf("CPU over %.0f s: file %.3f s, stream %.3f s, ratio %.2f (target <= 1.2)\n",
            seconds, fileCpu, streamCpu, fileCpu > 0 ? streamCpu / fileCpu : 0.0);
    }
    va::closeOutput();
    return 0;
}
