// What every libcurl transfer of ours shares: the answer collected in memory up to a limit (a
// larger one, or one announced larger, aborts at once), cancellation from another thread, the
// user agent, and the proxy as "user:pass@server:port" or "server:port" (empty: no proxy, not
// even one from the environment). The callers set the protocol, time-out and method options.
#pragma once

#include "curl_library.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

namespace vorn {

class CurlTransfer {
public:
    CurlTransfer(const QString& userAgent, const QString& proxy, std::int64_t maxBytes,
        const std::atomic<bool>* cancel);
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Sets the body, progress, user agent, proxy and error-buffer options on easy; this object
    // must outlive the transfer.
    void apply(const CurlLibrary& curl, CURL* easy);
    // Why a finished transfer failed, or an empty text when result is CURLE_OK and the answer
    // fitted.
    QString error(const CurlLibrary& curl, CURLcode result) const;

    QByteArray body;

private:
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    static int onProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t);

    QByteArray agent_;
    QByteArray proxyServer_;
    QByteArray proxyCredentials_;
    std::int64_t maxBytes_;
    const std::atomic<bool>* cancel_;
    bool tooLarge_ = false;
    char message_[CURL_ERROR_SIZE] = {};
};

} // namespace vorn
