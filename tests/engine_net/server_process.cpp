/*
 * Runs a helper program as a child process with its stdin and stdout on pipes, and offers the
 * temporary-folder, file and loopback-port helpers that go with it. The pid, both pipe ends and
 * the port form one shared state: startPlain fills in the first three, start adds the port, and
 * stop resets all four. Starting begins with stop, so one object holds at most one child.
 */
#include "server_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nettest {

bool ServerProcess::startPlain(const std::vector<std::string>& argv)
{
    stop();
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; if it inherited the write end
    // of its own stdin, it would not see end of file when stop closes ours. The dup2 copies made
    // below lose the flag, so descriptors 0 and 1 survive the exec.
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // These pointers borrow argv's strings, and the list must end in null. argv needs at least one
    // entry, as args[0] is the program looked up on PATH.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of out[1] closed, a child's exit shows up as end of file on
    // stdoutFd_, which ends the loop in start.
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    pid_ = pid;
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    return true;
}

bool ServerProcess::start(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    if (!startPlain(argv))
        return false;
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p { stdoutFd_, POLLIN, 0 };
        // Waiting in 100 ms slices lets the deadline be checked while the child is silent.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        // Reading one byte at a time leaves output after the port line in the pipe.
        if (::read(stdoutFd_, &c, 1) != 1)
            break;
        if (c != '\n') {
            line += c;
            continue;
        }
        // For "PORT 8080", offset 5 skips the prefix and gives 8080; other lines are discarded.
        if (line.rfind("PORT ", 0) == 0) {
            port_ = std::atoi(line.c_str() + 5);
            return port_ > 0;
        }
        line.clear();
    }
    stop();
    return false;
}

void ServerProcess::stop()
{
    if (stdinFd_ >= 0)
        close(stdinFd_);
    stdinFd_ = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Up to 100 waits of 50 ms give the child about five seconds to exit before SIGKILL.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
    stdoutFd_ = -1;
    port_ = 0;
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string makeTempDir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so pattern then holds the real path; failure gives an
    // empty string.
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

void removeTree(const std::string& path)
{
    std::error_code ec;
    // An empty path, as returned by a failed makeTempDir, is ignored, and the error code keeps
    // removal failures from throwing.
    if (!path.empty())
        std::filesystem::remove_all(path, ec);
}

int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reveals its choice. A failed bind returns 0.
    a.sin_port = 0;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

} // namespace nettest

namespace nettest {

bool waitForListener(int port, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace nettest
