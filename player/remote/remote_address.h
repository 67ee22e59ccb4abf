// The address of the remote control's page, as the Options window shows it and
// `VornPlayer --remote-url` prints it: http://HOST:PORT/?code=CODE. Off the network HOST is
// 127.0.0.1; on it, the machine's first IPv4 address on a network interface that is up and not
// loopback (what a phone on the same network reaches), else its host name + ".local".
// Any thread; reads the interfaces with getifaddrs, so the player needs no QtNetwork for it.
#pragma once

#include <QString>

namespace vorn {

QString remotePageHost(bool allowNetwork);
QString remotePageUrl(const QString& host, int port, const QString& code);

// A new access code: 20 characters of a-z and 0-9 from the system's random source (103 bits).
QString newRemoteCode();

} // namespace vorn
