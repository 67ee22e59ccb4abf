// Downloads one URL into a file with libcurl: the Add URL fetch of a PLS playlist. Blocking;
// run it on a worker thread. Any thread.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

namespace vorn {

struct DownloadOptions {
    QString userAgent = QStringLiteral("Vorn Player v1.30");
    // "user:pass@server:port" or "server:port"; empty: no proxy (not even from the environment).
    QString proxy;
    int connectTimeoutMs = 10000; // connecting
    int stallTimeoutMs = 10000; // longest time without a byte arriving
    int totalTimeoutMs = 60000; // the whole transfer
    std::int64_t maxBytes = 8 * 1024 * 1024; // a larger body fails the download
    int maxRedirects = 10;
    const std::atomic<bool>* cancel = nullptr; // set by another thread: the download fails soon
};

// Fetches url (http, https or ftp, redirects followed) and replaces file atomically with the
// body. False, with the file untouched, on any failure: no connection, an HTTP error status,
// a time-out, too many redirects, a body over maxBytes, cancellation, or a write error.
bool downloadUrlToFile(const QString& url, const QString& file, const DownloadOptions& options = {},
    QString* error = nullptr);

} // namespace vorn
