// A tiny HTTP/1.0 server on 127.0.0.1 for tests: every connection is answered on its own thread
// by a handler that gets the request path and writes whatever it likes to the socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Listens on a loopback port and hands each accepted connection to the handler on a thread of its
// own. The constructor binds, reads the port back and starts the accept loop, so url() can be used
// as soon as the object exists. The accept loop and the handlers share one stop flag, which the
// destructor raises before it joins the threads. A handler that blocks has to watch that flag, or
// the destructor waits for it forever.
class HttpTestServer {
public:
    // Writes the answer to fd; returns when done (the connection is closed afterwards).
    // stop() tells long-running handlers to end.
    using Handler
        = std::function<void(const std::string& path, int fd, const std::atomic<bool>& stop)>;

    explicit HttpTestServer(Handler handler)
        : handler_(std::move(handler))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so parallel test runs don't collide;
        // getsockname() below reads back which one it was.
        addr.sin_port = 0;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~HttpTestServer()
    {
        stop_ = true;
        // The acceptor goes first: once it has ended, nothing can append to workers_ while the
        // loop below joins them.
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& t : workers_)
            t.join();
        ::close(listen_);
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    static bool sendAll(int fd, const std::string& data)
    {
        size_t off = 0;
        while (off < data.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the test process.
            const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += size_t(n);
        }
        return true;
    }
    static void answer(int fd, const std::string& status, const std::string& body,
        const std::string& extraHeaders = {})
    {
        sendAll(fd,
            "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"
                + extraHeaders + "\r\n" + body);
    }

private:
    void acceptLoop()
    {
        while (!stop_) {
            pollfd p { listen_, POLLIN, 0 };
            // The 50 ms limit is what lets the loop look at stop_ again when no client connects.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        std::string request;
        char buf[1024];
        // Reads up to the blank line that ends the headers. Silence for 5 s, a closed connection
        // or 64 KiB also end the loop, and whatever arrived is still parsed.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, size_t(n));
        }
        std::string path = "/";
        const auto sp = request.find(' ');
        if (sp != std::string::npos) {
            const auto sp2 = request.find(' ', sp + 1);
            // "GET /radio.pls HTTP/1.0" has spaces at 3 and 14, so this takes 14 - 3 - 1 = 10
            // characters from 4: "/radio.pls".
            path = request.substr(
                sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
        }
        handler_(path, fd, stop_);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    Handler handler_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};
