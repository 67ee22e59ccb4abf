/*
 * Connects a libcurl easy handle to an answer buffer in memory. The constructor prepares the
 * strings, apply() hands libcurl pointers into this object, and the two static callbacks find it
 * again through their user pointer. Either can abort the transfer, which error() then explains.
 * Neither body nor the size flag is reset, so each transfer needs a new object.
 */
#include "curl_transfer.h"

namespace vorn {

CurlTransfer::CurlTransfer(const QString& userAgent, const QString& proxy, std::int64_t maxBytes,
    const std::atomic<bool>* cancel)
    : agent_(userAgent.toUtf8())
    , maxBytes_(maxBytes)
    , cancel_(cancel)
{
    if (proxy.isEmpty())
        return;
    // "u:p@host:80" gives the credentials "u:p" and the server "host:80".
    const qsizetype at = proxy.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        proxyCredentials_ = proxy.left(at).toUtf8();
        proxyServer_ = proxy.mid(at + 1).toUtf8();
    } else {
        proxyServer_ = proxy.toUtf8();
    }
}

void CurlTransfer::apply(const CurlLibrary& curl, CURL* easy)
{
    curl.easy_setopt(easy, CURLOPT_USERAGENT, agent_.constData());
    if (!proxyServer_.isEmpty()) {
        curl.easy_setopt(easy, CURLOPT_PROXY, proxyServer_.constData());
        if (!proxyCredentials_.isEmpty()) {
            curl.easy_setopt(easy, CURLOPT_PROXYUSERPWD, proxyCredentials_.constData());
            curl.easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
    } else {
        // An empty string, unlike an unset option, makes libcurl ignore the proxy variables of the
        // environment.
        curl.easy_setopt(easy, CURLOPT_PROXY, "");
    }
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // libcurl calls the progress function only while this option is 0; cancelling depends on it.
    curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl.easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, message_);
}

QString CurlTransfer::error(const CurlLibrary& curl, CURLcode result) const
{
    // Tested first because libcurl reports a callback's abort only as a general error.
    if (tooLarge_)
        return QStringLiteral("the answer is too large");
    if (result != CURLE_OK)
        return QString::fromUtf8(message_[0] ? message_ : curl.easy_strerror(result));
    return QString();
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<CurlTransfer*>(user);
    const size_t n = size * count;
    // The limit itself is allowed: at 100 with 60 bytes held, a piece of 40 is kept and one of 41
    // refused.
    if (static_cast<std::int64_t>(t->body.size()) + static_cast<std::int64_t>(n) > t->maxBytes_) {
        t->tooLarge_ = true;
        return 0; // aborts the transfer
    }
    t->body.append(data, static_cast<qsizetype>(n));
    return n;
}

int CurlTransfer::onProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<CurlTransfer*>(user);
    if (t->cancel_ && t->cancel_->load(std::memory_order_relaxed))
        return 1;
    // total is 0 while the size is unknown and passes here; onBody then enforces the limit.
    if (total > t->maxBytes_) {
        t->tooLarge_ = true; // announced by Content-Length: no need to fetch it
        return 1;
    }
    return 0;
}

} // namespace vorn
