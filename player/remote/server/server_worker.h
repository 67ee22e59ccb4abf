// The part of the remote control's server that lives on its thread: the listeners, every
// connection with its time-out, the request checks and the WebSocket event streams.
// Server thread only, except the atomics named below.
#pragma once

#include "player/remote/remote_module.h"
#include "player/remote/server/api_routes.h"
#include "player/remote/server/request_guard.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <atomic>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace vorn::remote {

class ServerWorker : public QObject {
    Q_OBJECT
public:
    explicit ServerWorker(RemoteHost* host);
    ~ServerWorker() override;

    RemoteServer::StartResult listen(const RemoteServerConfig& config, quint16* port);
    void setCode(const QByteArray& code);
    void sendState();
    void sendPlaylistChanged();
    // Closes every listener and connection (before the thread ends).
    void shutdown();

    // any thread
    std::atomic<int> connections { 0 };
    std::atomic<bool> stateQueued { false };
    std::atomic<bool> playlistQueued { false };

private:
    void acceptFrom(QTcpServer* listener);
    void readRequests(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpResponse& response, bool keepAlive, bool head);
    void refuse(QTcpSocket* socket, int status, const char* reason);
    HttpResponse answerChecked(QTcpSocket* socket, const HttpRequest& request);
    void handToWebSockets(QTcpSocket* socket);
    void takeWebSocket();
    void webSocketMessage(QWebSocket* socket, const QString& message);
    bool codeMatches(QByteArrayView code) const;

    RemoteHost* host_;
    RemoteServerConfig config_;
    OwnNames own_;
    CodeFailures failures_;
    std::vector<QTcpServer*> listeners_;
    QWebSocketServer* webSockets_ = nullptr;
    QSet<QWebSocket*> waitingForCode_;
    QSet<QWebSocket*> streams_; // told of every change
};

} // namespace vorn::remote
