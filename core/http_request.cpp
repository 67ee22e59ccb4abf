/*
 * Runs one blocking HTTP exchange on a fresh curl handle. The request and options become handle
 * settings, a CurlTransfer adds its own and holds the received body, and the outcome is copied
 * into the reply. Failures are reported through the reply's error text, with transferred left
 * false.
 */
#include "http_request.h"

#include "curl_transfer.h"

#include <algorithm>

namespace vorn {

HttpReply httpExchange(const HttpRequest& request, const HttpOptions& options)
{
    HttpReply reply;
    std::string why;
    const CurlLibrary* curl = loadCurlLibrary(&why);
    if (!curl) {
        reply.error = QStringLiteral("no HTTP client (%1)").arg(QString::fromLocal8Bit(why));
        return reply;
    }
    CURL* easy = curl->easy_init();
    if (!easy) {
        reply.error = QStringLiteral("no HTTP client");
        return reply;
    }

    const QByteArray url = request.url.toUtf8();
    curl_slist* headers = nullptr;
    if (request.post)
        headers = curl->slist_append(headers, "Content-Type: " + request.contentType);
    for (const QByteArray& h : request.headers)
        headers = curl->slist_append(headers, h.constData());
    // No "Expect: 100-continue" round trip before a larger body.
    headers = curl->slist_append(headers, "Expect:");

    CurlTransfer t(options.userAgent, options.proxy, options.maxBytes, options.cancel);

    curl->easy_setopt(easy, CURLOPT_URL, url.constData());
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // A POST stays a POST when the server moves the address.
    curl->easy_setopt(easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    // Keeps libcurl from using signals for time-outs, which are unsafe when several threads run.
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeoutMs));
    curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    curl->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, rounded up: 1500 ms gives 2. At least 1, because 0 would switch the stall
    // check off.
    curl->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>((options.timeoutMs + 999) / 1000)));
    if (request.post) {
        curl->easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl keeps only this pointer, so request.body must stay unchanged until easy_perform
        // returns. The explicit size lets the body contain zero bytes.
        curl->easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
        curl->easy_setopt(
            easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    t.apply(*curl, easy);

    const CURLcode result = curl->easy_perform(easy);
    long status = 0;
    // Must come before easy_cleanup, which ends the handle. The header list is freed last because
    // the handle refers to it.
    curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl->easy_cleanup(easy);
    curl->slist_free_all(headers);

    reply.error = t.error(*curl, result);
    // After an error, status stays 0 and a partly received body is not passed on.
    if (reply.error.isEmpty()) {
        reply.transferred = true;
        reply.status = status;
        reply.body = std::move(t.body);
    }
    return reply;
}

} // namespace vorn
