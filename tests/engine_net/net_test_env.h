// Shared pieces of the network tests: fixtures, our ICY server, download capture.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_process.h"
#include "vornaudio/engine.h"

namespace nettest {

// Polls pred every 20 ms until it holds or the time-out passes.
template <typename Pred> bool waitFor(Pred pred, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline double msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Contents of a generated media fixture ("" when missing).
std::string fixture(const std::string& name);
std::string fixturePath(const std::string& name);
std::string base64(const std::string& text);

struct LoggedRequest {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    // Value of a header (lower-case name); "" when absent.
    std::string header(const std::string& name) const;
};

// tests/engine_net/icy_server.py on a free port with its own request log.
class IcyServer {
public:
    IcyServer();
    ~IcyServer();
    bool start(const std::vector<std::string>& extraArgs = {});
    void stop() { process_.stop(); }
    int port() const { return process_.port(); }
    std::string url(const std::string& pathAndQuery) const;
    std::vector<LoggedRequest> requestLog() const;

private:
    ServerProcess process_;
    std::string dir_;
};

// One server for all tests of a suite.
class IcyServerTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    static int port();
    static std::string url(const std::string& pathAndQuery);
    static std::vector<LoggedRequest> requestLog();

private:
    static IcyServer* server_;
};

// Collects what a download callback receives.
class DownloadCapture {
public:
    vornaudio::DownloadCallback callback();
    bool waitFinal(std::chrono::milliseconds timeout);
    std::string bytes() const;
    int finals() const;
    int blocks() const;
    bool dataAfterFinal() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::string bytes_;
    int finals_ = 0;
    int blocks_ = 0;
    bool dataAfterFinal_ = false;
};

} // namespace nettest
