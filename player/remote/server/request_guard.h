// Who may talk to the remote control. A web page elsewhere can make a phone's or the desktop's
// browser send requests to the player (cross-site requests, DNS rebinding), so every request
// is checked three ways before a route runs:
//  - Host: a loopback name or address, one of the machine's own addresses, its host name or
//    the host name + ".local". A page served from a rebound name of the attacker's fails here.
//  - Origin: absent (not a browser, or a same-origin GET) or exactly our own "http://" + Host.
//  - the access code: "Authorization: Bearer CODE" on /api/, compared in constant time.
// Wrong codes are counted per client address and answered with 429 once too many came.
// Any thread; pure except CodeFailures, which is owned by the server thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>

namespace vorn::remote {

// The names and addresses a request may name in Host (addresses as text, IPv6 without
// brackets), the host name without a domain, all compared without regard to case.
struct OwnNames {
    QString hostName;
    QStringList addresses;
};

// True when the Host header value names this machine (any port).
bool hostAllowed(QByteArrayView hostHeader, const OwnNames& own);

// True when the request's Origin (empty: none) is our own page, "http://" + Host.
bool originAllowed(QByteArrayView origin, QByteArrayView hostHeader);

// True when a and b are equal; takes the same time for every a of one length as b.
bool equalInConstantTime(QByteArrayView a, QByteArrayView b);

// The code of an "Authorization: Bearer CODE" header value; empty when the scheme differs.
QByteArray bearerCode(QByteArrayView authorization);

// Wrong codes per client: after kAllowed wrong codes within kWindowMs, every request of that
// client is refused (429) until the window of its first wrong code has passed.
class CodeFailures {
public:
    static constexpr int kAllowed = 10;
    static constexpr int kWindowMs = 60'000;

    bool blocked(const QString& client);
    void note(const QString& client);
    void clear() { counts_.clear(); }

private:
    struct Count {
        int failures = 0;
        QDeadlineTimer window;
    };
    QHash<QString, Count> counts_;
};

} // namespace vorn::remote
