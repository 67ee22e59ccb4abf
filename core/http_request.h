// One HTTP exchange (GET or POST) with libcurl: the requests of the scrobblers. Blocking; run it
// on a worker thread. Any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>

namespace vorn {

struct HttpOptions {
    QString userAgent = QStringLiteral("Vorn Player v1.30");
    // "user:pass@server:port" or "server:port"; empty: no proxy (not even from the environment).
    QString proxy;
    // The network time-out: for connecting, and the longest time without a byte arriving.
    int timeoutMs = 10000;
    int totalTimeoutMs = 60000; // the whole exchange
    std::int64_t maxBytes = 1024 * 1024; // a larger answer fails the request
    const std::atomic<bool>* cancel = nullptr; // set by another thread: the request fails soon
};

struct HttpRequest {
    QString url; // http or https only; redirects are followed to http or https only
    bool post = false;
    QByteArray body; // for a POST
    QByteArray contentType = QByteArrayLiteral("application/x-www-form-urlencoded");
    QList<QByteArray> headers; // extra "Name: value" lines
};

struct HttpReply {
    bool transferred = false; // an answer arrived (any status)
    long status = 0; // the HTTP status of the answer
    QByteArray body;
    QString error; // why no answer arrived (never holds the request's headers or body)
};

HttpReply httpExchange(const HttpRequest& request, const HttpOptions& options = {});

} // namespace vorn
