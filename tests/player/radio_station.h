// A radio station on 127.0.0.1 for the player tests: an MP3 sent without a length, as a station
// sends it, for as long as the player listens. It can fall silent after a number of bytes until
// the test lets it go on, as a station does whose source stalls for a while.
#pragma once

#include "tests/playlist/http_test_server.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace vorn::test {

class RadioStation {
public:
    // silentAfter: bytes of audio sent before the station falls silent (0: never).
    explicit RadioStation(const QString& mp3, size_t silentAfter = 0)
        : silentAfter_(silentAfter)
        , server_([this](const std::string&, int fd, const std::atomic<bool>& stop) { send(fd, stop); })
    {
        std::ifstream in(mp3.toStdString(), std::ios::binary);
        data_.assign(std::istreambuf_iterator<char>(in), {});
    }
    QString url() const { return QString::fromStdString(server_.url("/radio")); }
    bool loaded() const { return !data_.empty(); }
    // The silent station sends again.
    void resume() { resumed_ = true; }

private:
    void send(int fd, const std::atomic<bool>& stop)
    {
        if (!HttpTestServer::sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: test\r\n\r\n"))
            return;
        size_t at = 0;
        size_t sent = 0;
        while (!stop) {
            if (silentAfter_ > 0 && sent >= silentAfter_ && !resumed_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            size_t n = std::min<size_t>(8192, data_.size() - at);
            if (silentAfter_ > 0 && sent < silentAfter_)
                n = std::min(n, silentAfter_ - sent);
            if (!HttpTestServer::sendAll(fd, data_.substr(at, n)))
                return;
            at = (at + n) % data_.size();
            sent += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Declared before the server, whose threads read them until it is gone.
    std::string data_;
    const size_t silentAfter_;
    std::atomic<bool> resumed_ { false };
    HttpTestServer server_;
};

} // namespace vorn::test
