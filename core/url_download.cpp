/*
 * Runs one blocking libcurl transfer into memory and writes the file only after the transfer has
 * succeeded. CurlTransfer takes the limits and the cancel flag, is attached to the handle by
 * apply, then turns the result code into an error text, empty on success.
 */
#include "url_download.h"

#include "atomic_file.h"
#include "curl_transfer.h"

#include <QByteArray>

#include <algorithm>

namespace vorn {

bool downloadUrlToFile(
    const QString& url, const QString& file, const DownloadOptions& options, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    std::string why;
    const CurlLibrary* curl = loadCurlLibrary(&why);
    if (!curl)
        return fail(QStringLiteral("no HTTP client (%1)").arg(QString::fromLocal8Bit(why)));
    CURL* easy = curl->easy_init();
    if (!easy)
        return fail(QStringLiteral("no HTTP client"));

    const QByteArray urlBytes = url.toUtf8();
    CurlTransfer t(options.userAgent, options.proxy, options.maxBytes, options.cancel);

    curl->easy_setopt(easy, CURLOPT_URL, urlBytes.constData());
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // Redirects have their own list, so a server cannot send the transfer on to another scheme
    // such as file.
    curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    // Without this, the page sent with a status of 400 or above would be saved as the body.
    curl->easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    // Stops libcurl from using signals for time-outs, which does not suit a program with several
    // threads.
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    // Less than one byte per second for the stall time ends the transfer.
    curl->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounded up to whole seconds: 1500 ms gives 2. At least 1, because 0 would switch the stall
    // check off.
    curl->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>((options.stallTimeoutMs + 999) / 1000)));
    curl->easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    t.apply(*curl, easy);

    const CURLcode result = curl->easy_perform(easy);
    // Released before the result is examined, so the returns below need no cleanup. A return added
    // between easy_init and here would need its own.
    curl->easy_cleanup(easy);
    if (const QString failure = t.error(*curl, result); !failure.isEmpty())
        return fail(failure);
    if (!writeFileAtomically(file, t.body))
        return fail(QStringLiteral("cannot write %1").arg(file));
    return true;
}

} // namespace vorn
