/*
 * Runs a listening TCP socket on the loopback address and one background thread that takes
 * connections in turn, parses each request, asks the handler for an answer and sends it. The
 * recorded requests are shared with the test's thread under a mutex, and a condition variable
 * wakes whoever waits for a count. A pipe carries the stop signal: its read end sits in each poll,
 * and the byte the destructor writes is never read, so it stays readable and ends every later poll
 * too.
 */
#include "fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vorn::test {

FakeHttpServer::FakeHttpServer(Handler handler)
    : handler_(std::move(handler))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || ::pipe(wakeFds_) != 0)
        return;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(listenFd_, 16) != 0)
        return;
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // Set only once bind and listen have succeeded, so after a failure port_ stays 0 and
    // listening() is false.
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

FakeHttpServer::~FakeHttpServer()
{
    // The thread must be joined before the descriptors are closed, since run() and serve() still
    // poll them until they return.
    stopping_ = true;
    if (wakeFds_[1] >= 0) {
        const char c = 'x';
        (void)!::write(wakeFds_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int fd : { listenFd_, wakeFds_[0], wakeFds_[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

QList<HttpRequestSeen> FakeHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

QList<HttpRequestSeen> FakeHttpServer::requestsTo(const QByteArray& path) const
{
    QList<HttpRequestSeen> out;
    for (const HttpRequestSeen& r : requests()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
        [&] { return requests_.size() >= count; });
}

void FakeHttpServer::run()
{
    while (!stopping_) {
        pollfd fds[2] = { { listenFd_, POLLIN, 0 }, { wakeFds_[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            break;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void FakeHttpServer::serve(int fd)
{
    // Read the head, then Content-Length bytes of body.
    QByteArray data;
    qsizetype headEnd = -1;
    qsizetype wanted = -1;
    char buf[65536];
    for (;;) {
        // The 4 is the blank line "\r\n\r\n". With headEnd 100 and a Content-Length of 5, reading
        // ends at 109 bytes.
        if (headEnd >= 0 && data.size() >= headEnd + 4 + wanted)
            break;
        pollfd fds[2] = { { fd, POLLIN, 0 }, { wakeFds_[0], POLLIN, 0 } };
        // Twenty seconds without data, or the stop byte, drops the connection unrecorded.
        if (::poll(fds, 2, 20000) <= 0 || fds[1].revents)
            return;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return;
        data.append(buf, n);
        if (headEnd < 0) {
            headEnd = data.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                wanted = 0;
                for (const QByteArray& line : data.left(headEnd).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        wanted = line.mid(15).trimmed().toLongLong();
                }
            }
        }
    }
    HttpRequestSeen request;
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes.
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                lines[i].mid(colon + 1).trimmed());
    }
    request.body = data.mid(headEnd + 4, wanted);
    // Called without the mutex, so the handler may call requests(), which does not yet hold this
    // request. It is recorded before the reply goes out, so a client that has its answer will find
    // it there.
    const HttpAnswer answer = handler_(request);
    {
        std::lock_guard lock(mutex_);
        requests_.append(request);
        changed_.notify_all();
    }
    // Blocks the only server thread, so no further connection is served until the server stops.
    if (answer.hang) {
        pollfd wake { wakeFds_[0], POLLIN, 0 };
        ::poll(&wake, 1, -1);
        return;
    }
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Length: "
        + QByteArray::number(answer.body.size())
        + "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + answer.body;
    qsizetype sent = 0;
    while (sent < reply.size()) {
        // send() may take only part of the reply; MSG_NOSIGNAL makes a closed peer an error
        // instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd, reply.constData() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

} // namespace vorn::test
