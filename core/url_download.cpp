#include "url_download.h"

#include "atomic_file.h"
#include "curl_library.h"

#include <QByteArray>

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
            t->tooLarge = true; // announced by Content-Length: no need to fetch it
            return 1;
        }
        return 0;
    }

} // namespace

bool downloadUrlToFile(
    const QString& url, const QString& file, const DownloadOptions& options, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QString why;
    const CurlLibrary* curl = loadCurlLibrary(&why);
    if (!curl)
        return fail(QStringLiteral("no HTTP client (%1)").arg(why));
    CURL* easy = curl->easy_init();
    if (!easy)
        return fail(QStringLiteral("no HTTP client"));

    const QByteArray urlBytes = url.toUtf8();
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
    Transfer t { {}, options.maxBytes, false, options.cancel };
    char message[CURL_ERROR_SIZE] = {};

    curl->easy_setopt(easy, CURLOPT_URL, urlBytes.constData());
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    curl->easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    // Less than one byte per second for the stall time ends the transfer.
    curl->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>((options.stallTimeoutMs + 999) / 1000)));
    curl->easy_setopt(easy, CURLOPT_USERAGENT, agent.constData());
    curl->easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (!proxyServer.isEmpty()) {
        curl->easy_setopt(easy, CURLOPT_PROXY, proxyServer.constData());
        if (!proxyCredentials.isEmpty()) {
            curl->easy_setopt(easy, CURLOPT_PROXYUSERPWD, proxyCredentials.constData());
            curl->easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
    } else {
        curl->easy_setopt(easy, CURLOPT_PROXY, "");
    }
    curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl->easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl->easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, message);

    const CURLcode result = curl->easy_perform(easy);
    curl->easy_cleanup(easy);
    if (t.tooLarge)
        return fail(QStringLiteral("the answer is too large"));
    if (result != CURLE_OK)
        return fail(QString::fromUtf8(message[0] ? message : curl->easy_strerror(result)));
    if (!writeFileAtomically(file, t.body))
        return fail(QStringLiteral("cannot write %1").arg(file));
    return true;
}

} // namespace vorn
