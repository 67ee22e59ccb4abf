/*
 * Decides from a request's headers and its sender's wrong codes whether it may go on. The Host
 * value is cut down to a lower-case name and looked up among the machine's own; Origin is only
 * compared with that Host, so it proves nothing unless hostAllowed passed first. CodeFailures is
 * the one part with state: its owner asks blocked before trying a code and calls note after a
 * wrong one.
 */
#include "request_guard.h"

namespace vorn::remote {

namespace {

    // The host part of a Host value: "name:port" -> "name", "[::1]:8080" -> "::1"; empty when
    // the value is malformed.
    QString hostPart(QByteArrayView value)
    {
        QByteArrayView host = value;
        if (host.startsWith('[')) {
            const qsizetype close = host.indexOf(']');
            if (close < 0)
                return {};
            const QByteArrayView rest = host.sliced(close + 1);
            if (!rest.isEmpty() && !rest.startsWith(':'))
                return {};
            // In "[::1]:8080" the bracket closes at 4, so the 3 characters from 1 on are kept:
            // "::1".
            host = host.sliced(1, close - 1);
        } else {
            // IPv6 without brackets fails here: "::1" is cut at its first colon, and the rest,
            // ":1", is not a number.
            const qsizetype colon = host.indexOf(':');
            if (colon >= 0) {
                const QByteArrayView port = host.sliced(colon + 1);
                for (const char c : port) {
                    if (c < '0' || c > '9')
                        return {};
                }
                host = host.first(colon);
            }
        }
        if (host.isEmpty())
            return {};
        for (const char c : host) {
            if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '@')
                return {};
        }
        return QString::fromLatin1(host).toLower();
    }

    bool isLoopbackV4(const QString& host)
    {
        const QStringList parts = host.split(QLatin1Char('.'));
        // The whole 127 block is loopback. Asking for exactly four parts keeps out names such as
        // "127.0.0.1.example.com".
        if (parts.size() != 4 || parts[0] != QLatin1String("127"))
            return false;
        for (const QString& part : parts) {
            bool ok = false;
            const int n = part.toInt(&ok);
            if (!ok || n < 0 || n > 255)
                return false;
        }
        return true;
    }

} // namespace

bool hostAllowed(QByteArrayView hostHeader, const OwnNames& own)
{
    const QString host = hostPart(hostHeader);
    if (host.isEmpty())
        return false;
    if (host == QLatin1String("localhost") || host == QLatin1String("::1") || isLoopbackV4(host))
        return true;
    const QString name = own.hostName.toLower();
    // Without the isEmpty test, a machine with no host name would accept ".local".
    if (!name.isEmpty() && (host == name || host == name + QLatin1String(".local")))
        return true;
    for (const QString& address : own.addresses) {
        if (host == address.toLower())
            return true;
    }
    return false;
}

bool originAllowed(QByteArrayView origin, QByteArrayView hostHeader)
{
    if (origin.isEmpty())
        return true;
    // The port is part of the comparison, so a page from another port of this machine is foreign,
    // as is the origin "null".
    const QByteArray own = QByteArray("http://") + hostHeader.toByteArray().toLower();
    return origin.toByteArray().toLower() == own;
}

bool equalInConstantTime(QByteArrayView a, QByteArrayView b)
{
    // The length of the code is no secret (it is fixed); its bytes are.
    if (a.size() != b.size())
        return false;
    // Differing bits are gathered over the full length instead of returning at the first
    // difference; volatile keeps the compiler from shortening the loop.
    volatile unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray bearerCode(QByteArrayView authorization)
{
    static constexpr QByteArrayView scheme = "bearer ";
    if (authorization.size() <= scheme.size()
        || authorization.first(scheme.size()).toByteArray().toLower() != scheme)
        return {};
    return authorization.sliced(scheme.size()).toByteArray().trimmed();
}

bool CodeFailures::blocked(const QString& client)
{
    auto it = counts_.find(client);
    if (it == counts_.end())
        return false;
    if (it->window.hasExpired()) {
        counts_.erase(it);
        return false;
    }
    return it->failures >= kAllowed;
}

void CodeFailures::note(const QString& client)
{
    Count& count = counts_[client];
    // Only the first failure sets the window, later ones do not extend it: with wrong codes from 0
    // s to a tenth at 50 s, the client is blocked until 60 s.
    if (count.failures == 0 || count.window.hasExpired()) {
        count.failures = 0;
        count.window = QDeadlineTimer(kWindowMs);
    }
    ++count.failures;
}

} // namespace vorn::remote
