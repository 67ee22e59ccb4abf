#include "http_request.h"

#include "curl_library.h"

#include <algorithm>

namespace vorn {

namespace {

    struct Transfer {
        QByteArray body;
        std::int64_t maxBytes;
        bool tooLarge = false;
        const std::atomic<bool>* cancel;
    };

    size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (static_cast<std::int64_t>(t->body.size()) + static_cast<std::int64_t>(n)
            > t->maxBytes) {
            t->tooLarge = true;
            return 0; // aborts the transfer
        }
        t->body.append(data, static_cast<qsizetype>(n));
        return n;
    }

    int onProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* t = static_cast<Transfer*>(user);
        if (t->cancel && t->cancel->load(std::memory_order_relaxed))
            return 1;
        if (total > t->maxBytes) {
            t->tooLarge = true;
            return 1;
        }
        return 0;
    }

} // namespace

HttpReply httpExchange(const HttpRequest& request, const HttpOptions& options)
{
    HttpReply reply;
    QString why;
    const CurlLibrary* curl = loadCurlLibrary(&why);
    if (!curl) {
        reply.error = QStringLiteral("no HTTP client (%1)").arg(why);
        return reply;
    }
    CURL* easy = curl->easy_init();
    if (!easy) {
        reply.error = QStringLiteral("no HTTP client");
        return reply;
    }

    const QByteArray url = request.url.toUtf8();
    const QByteArray agent = options.userAgent.toUtf8();
    QByteArray proxyServer, proxyCredentials;
    if (!options.proxy.isEmpty()) {
        const qsizetype at = options.proxy.indexOf(QLatin1Char('@'));
        if (at >= 0) {
            proxyCredentials = options.proxy.left(at).toUtf8();
            proxyServer = options.proxy.mid(at + 1).toUtf8();
        } else {
            proxyServer = options.proxy.toUtf8();
        }
    }
    curl_slist* headers = nullptr;
    if (request.post)
        headers = curl->slist_append(headers, "Content-Type: " + request.contentType);
    for (const QByteArray& h : request.headers)
        headers = curl->slist_append(headers, h.constData());
    // No "Expect: 100-continue" round trip before a larger body.
    headers = curl->slist_append(headers, "Expect:");

    Transfer t { {}, options.maxBytes, false, options.cancel };
    char message[CURL_ERROR_SIZE] = {};

    curl->easy_setopt(easy, CURLOPT_URL, url.constData());
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // A POST stays a POST when the server moves the address.
    curl->easy_setopt(easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeoutMs));
    curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    curl->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>((options.timeoutMs + 999) / 1000)));
    curl->easy_setopt(easy, CURLOPT_USERAGENT, agent.constData());
    if (!proxyServer.isEmpty()) {
        curl->easy_setopt(easy, CURLOPT_PROXY, proxyServer.constData());
        if (!proxyCredentials.isEmpty()) {
            curl->easy_setopt(easy, CURLOPT_PROXYUSERPWD, proxyCredentials.constData());
            curl->easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
    } else {
        curl->easy_setopt(easy, CURLOPT_PROXY, "");
    }
    if (request.post) {
        curl->easy_setopt(easy, CURLOPT_POST, 1L);
        curl->easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
        curl->easy_setopt(
            easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl->easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl->easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, message);

    const CURLcode result = curl->easy_perform(easy);
    long status = 0;
    curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl->easy_cleanup(easy);
    curl->slist_free_all(headers);

    if (t.tooLarge) {
        reply.error = QStringLiteral("the answer is too large");
    } else if (result != CURLE_OK) {
        reply.error = QString::fromUtf8(message[0] ? message : curl->easy_strerror(result));
    } else {
        reply.transferred = true;
        reply.status = status;
        reply.body = std::move(t.body);
    }
    return reply;
}

} // namespace vorn
