// Starts a helper server (python3 script or program) for one test and stops it again.
// The child prints "PORT <n>" when it listens on 127.0.0.1; it exits when its stdin closes,
// so it never outlives the test process.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace nettest {

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Runs argv; waits up to timeout for the "PORT <n>" line. False when it does not come.
    bool start(const std::vector<std::string>& argv,
        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Runs argv without waiting for a "PORT" line (for programs of others).
    bool startPlain(const std::vector<std::string>& argv);
    void stop();
    int port() const { return port_; }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int port_ = 0;
};

// Reads a whole file; empty when missing.
std::string readFile(const std::string& path);
// A fresh private temporary directory (removed by removeTree).
std::string makeTempDir(const std::string& prefix);
void removeTree(const std::string& path);
// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();
// Polls until something accepts connections on 127.0.0.1:port.
bool waitForListener(int port, std::chrono::milliseconds timeout);

} // namespace nettest
