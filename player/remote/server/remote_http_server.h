// The remote control's HTTP and WebSocket server: plain QTcpServers on a thread of their own,
// our own request reader in front, Qt WebSockets for the event stream.
//
// Why not Qt HttpServer: Debian 12's 6.4 is a technology preview with no limit on header or
// body size (it buffers a whole request before a route sees it), no idle time-out and no cap on
// connections, and it takes sockets only after it has read them. Every limit the server must keep
// (16 KB heads, 64 KB bodies, 10 s for a request to arrive, 256 connections) would have to be
// kept in front of it anyway; reading the request ourselves keeps them where they are decided.
//
// Threads: RemoteHttpServer is made, started and destroyed on the main thread; everything it
// owns (listeners, sockets, timers) lives on its thread. The main thread only waits for the
// listen at start and for the thread to end at destruction.
#pragma once

#include "player/remote/remote_module.h"

#include <QByteArray>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>

namespace vorn::remote {

class ServerWorker;

class RemoteHttpServer : public RemoteServer {
public:
    // Connections over this many are answered 503 and closed at once.
    static constexpr int kMaxConnections = 256;
    // A request must arrive whole within this time of the connection opening or of the answer
    // before it; a WebSocket's first message (the code) within kCodeTimeoutMs.
    static constexpr int kRequestTimeoutMs = 10'000;
    static constexpr int kCodeTimeoutMs = 5'000;

    explicit RemoteHttpServer(RemoteHost* host);
    ~RemoteHttpServer() override;

    StartResult start(const RemoteServerConfig& config) override;
    quint16 port() const override { return port_; }
    void setCode(const QByteArray& code) override;
    void stateChanged() override;
    void playlistChanged() override;
    int connectionCount() const override;

private:
    RemoteHost* host_;
    QThread thread_;
    ServerWorker* worker_ = nullptr; // lives on thread_
    quint16 port_ = 0;
};

} // namespace vorn::remote
