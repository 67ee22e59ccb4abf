/*
 * Supplies the parts of the remote page's address, a host and a random access code, and joins them
 * with a port into one URL.
 */
#include "remote_address.h"

#include <QRandomGenerator>
#include <QSysInfo>
#include <QUrl>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace vorn {

QString remotePageHost(bool allowNetwork)
{
    if (!allowNetwork)
        return QStringLiteral("127.0.0.1");
    QString found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        // The first address that converts ends the loop; a failed inet_ntop leaves found empty, so
        // the next interface is tried.
        for (ifaddrs* a = list; a && found.isEmpty(); a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)
                || (a->ifa_flags & IFF_LOOPBACK))
                continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                found = QString::fromLatin1(text);
        }
        ::freeifaddrs(list);
    }
    if (found.isEmpty())
        found = QSysInfo::machineHostName() + QStringLiteral(".local");
    return found;
}

QString remotePageUrl(const QString& host, int port, const QString& code)
{
    // The code goes in last because its escapes, such as %26 for "&", could be taken for place
    // markers by a later arg().
    return QStringLiteral("http://%1:%2/?code=%3")
        .arg(host)
        .arg(port)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(code)));
}

QString newRemoteCode()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString code;
    for (int i = 0; i < 20; ++i)
        code += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(36)]);
    return code;
}

} // namespace vorn
