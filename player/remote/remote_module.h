// The remote control's server module (libvorn_remote.so): QtNetwork, Qt WebSockets and
// libqrencode live in it, so a player with the option off never loads them, listens on nothing
// and starts as fast as before. The player opens it with dlopen when the option is switched
// on (or the Options window needs a QR code) and calls the entry points below.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vorn {

class RemoteHost;

struct RemoteServerConfig {
    quint16 port = 8080;
    bool allowNetwork = false; // false: 127.0.0.1 and ::1 only
    QByteArray code;
    QString coverFolder; // covers are served only from here
};

// The running server. Created and destroyed on the main thread; it runs on a thread of its own.
class RemoteServer {
public:
    enum class StartResult { Listening, PortInUse, Failed };
    virtual ~RemoteServer() = default; // stops listening, closes every connection, joins

    // Blocks until the server thread listens or failed.
    virtual StartResult start(const RemoteServerConfig& config) = 0;
    virtual quint16 port() const = 0;
    // A renewed code: requests and open streams with the old one are refused from now on.
    virtual void setCode(const QByteArray& code) = 0;
    // any thread: the player's state or its playlist changed (the pages are told).
    virtual void stateChanged() = 0;
    virtual void playlistChanged() = 0;
    // Number of open connections (tests and benchmarks).
    virtual int connectionCount() const = 0;
};

// The QR code of text: width x width modules, row by row, true = dark. Empty when the text does
// not fit.
struct QrCode {
    int width = 0;
    std::vector<bool> modules;
};

} // namespace vorn

// Entry points, looked up with dlsym.
#define VORN_REMOTE_CREATE "vornRemoteCreateServer"
#define VORN_REMOTE_QR "vornRemoteQrCode"
using VornRemoteCreate = vorn::RemoteServer* (*)(vorn::RemoteHost* host);
using VornRemoteQr = void (*)(const QByteArray* text, vorn::QrCode* out);
