/*
 * Runs the listeners, connections and event streams on one event loop. Each accepted socket gets a
 * deadline timer and goes to readRequests, which peeks at the bytes, parses them, checks Host and
 * Origin, and then either answers or hands the socket to Qt WebSockets. A stream stays in
 * waitingForCode_ until its first message brings the code, then moves to streams_, the set that
 * sendState and sendPlaylistChanged write to. Both ways in share the access code and the failure
 * counts, and setCode resets them together.
 */
#include "server_worker.h"

#include "player/remote/remote_host.h"
#include "player/remote/server/remote_http_server.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/socket.h>

Q_LOGGING_CATEGORY(remoteLog, "vorn.remote", QtWarningMsg)

namespace vorn::remote {

namespace {

    // A connection's one timer: the time its current request has left to arrive whole.
    constexpr const char* kDeadlineName = "vorn_request_deadline";
    // Socket property: an answer that ends the connection was sent; what still comes is drained.
    constexpr const char* kClosingProperty = "vorn_closing";
    // How long a closing connection is drained, so the client reads our answer instead of a reset.
    constexpr int kDrainMs = 2000;

    QTimer* deadlineOf(QTcpSocket* socket)
    {
        return socket->findChild<QTimer*>(QLatin1String(kDeadlineName), Qt::FindDirectChildrenOnly);
    }

    QByteArray securityHeaders()
    {
        // The page talks only to us; covers are fetched with the code and shown as blob: images.
        return "Cache-Control: no-store\r\n"
               "Referrer-Policy: no-referrer\r\n"
               "X-Content-Type-Options: nosniff\r\n"
               "X-Frame-Options: DENY\r\n"
               "Content-Security-Policy: default-src 'self'; img-src 'self' blob:; "
               "frame-ancestors 'none'\r\n";
    }

    OwnNames ownNames()
    {
        OwnNames own;
        own.hostName = QHostInfo::localHostName();
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            QHostAddress plain = address;
            // A link-local IPv6 address prints with its interface, as in "fe80::1%eth0"; without
            // the scope it prints as "fe80::1", the form a Host value is compared with.
            plain.setScopeId(QString());
            own.addresses << plain.toString();
        }
        return own;
    }

} // namespace

ServerWorker::ServerWorker(RemoteHost* host)
    : host_(host)
{
}

ServerWorker::~ServerWorker() = default;

RemoteServer::StartResult ServerWorker::listen(const RemoteServerConfig& config, quint16* port)
{
    config_ = config;
    own_ = ownNames();
    // This server never listens itself; it only gets sockets through handToWebSockets.
    webSockets_ = new QWebSocketServer(QStringLiteral("VornPlayer"), QWebSocketServer::NonSecureMode, this);
    webSockets_->setHandshakeTimeout(std::chrono::milliseconds(RemoteHttpServer::kRequestTimeoutMs));
    connect(webSockets_, &QWebSocketServer::newConnection, this, &ServerWorker::takeWebSocket);

    // Off the network: both loopback addresses (a browser may use either for "localhost").
    // On it: every interface, both protocols, through one dual-stack listener.
    const QList<QHostAddress> addresses = config.allowNetwork
        ? QList<QHostAddress> { QHostAddress::Any }
        : QList<QHostAddress> { QHostAddress::LocalHost, QHostAddress::LocalHostIPv6 };
    quint16 bound = config.port;
    for (const QHostAddress& address : addresses) {
        auto* listener = new QTcpServer(this);
        listener->setMaxPendingConnections(64);
        if (!listener->listen(address, bound)) {
            // Read now, as the listener is deleted next. A port in use fails the start even on
            // ::1, since a browser could then reach another program under "localhost".
            const bool inUse = listener->serverError() == QAbstractSocket::AddressInUseError;
            delete listener;
            // A machine without IPv6 still serves on 127.0.0.1.
            if (address == QHostAddress::LocalHostIPv6 && !inUse && !listeners_.empty())
                continue;
            // Takes down a first listener that already succeeded, so a failed start leaves nothing
            // listening.
            shutdown();
            return inUse ? RemoteServer::StartResult::PortInUse : RemoteServer::StartResult::Failed;
        }
        bound = listener->serverPort(); // port 0 (tests): the second listener takes the same one
        connect(listener, &QTcpServer::newConnection, this, [this, listener] { acceptFrom(listener); });
        listeners_.push_back(listener);
    }
    *port = bound;
    return RemoteServer::StartResult::Listening;
}

// After a failed listen this runs again when the server is destroyed; the emptied lists and the
// null pointer make the second run do nothing.
void ServerWorker::shutdown()
{
    for (QTcpServer* listener : listeners_)
        delete listener; // its sockets are its children
    listeners_.clear();
    for (QWebSocket* socket : waitingForCode_ + streams_)
        delete socket;
    waitingForCode_.clear();
    streams_.clear();
    delete webSockets_;
    webSockets_ = nullptr;
}

void ServerWorker::acceptFrom(QTcpServer* listener)
{
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        // Refused sockets are not counted. Each is deleted on its disconnect, or after kDrainMs if
        // the client does not close.
        if (connections.load() >= RemoteHttpServer::kMaxConnections) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(kDrainMs, socket, &QObject::deleteLater);
            continue;
        }
        ++connections;
        // Tied to destroyed rather than disconnected, so the count goes down exactly once however
        // the socket ends, be it by deleteLater or with its listener.
        connect(socket, &QObject::destroyed, this, [this] { --connections; });
        // Never more than one whole request in memory: a client that sends more waits.
        socket->setReadBufferSize(kMaxHeadBytes + kMaxBodyBytes + 4);
        auto* deadline = new QTimer(socket);
        deadline->setObjectName(QLatin1String(kDeadlineName));
        deadline->setSingleShot(true);
        deadline->setInterval(RemoteHttpServer::kRequestTimeoutMs);
        // What expiry means depends on the moment: a closing connection has been drained long
        // enough and is cut, one without waiting bytes is idle, and one with waiting bytes holds
        // part of a request. The last two can be told apart because readRequests leaves a partial
        // request unread in the socket.
        connect(deadline, &QTimer::timeout, this, [this, socket, deadline] {
            if (socket->property(kClosingProperty).toBool()) {
                socket->abort();
            } else if (socket->bytesAvailable() == 0) {
                // Idle between requests: closed, not reset, so a browser that reuses the
                // connection at this moment sees it closed and sends again on a new one.
                socket->setProperty(kClosingProperty, true);
                socket->disconnectFromHost();
                deadline->start(kDrainMs);
            } else {
                refuse(socket, 408, "the request took too long");
            }
        });
        // Arriving bytes do not restart the timer, only an answer on a kept connection does, so a
        // request sent byte by byte has the same 10 s as any other.
        deadline->start();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::errorOccurred, socket, [socket] {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
        });
    }
}

void ServerWorker::readRequests(QTcpSocket* socket)
{
    // One readyRead may bring several requests. Without the loop, the second would lie in the
    // buffer until the client happened to send more.
    while (socket->state() == QAbstractSocket::ConnectedState) {
        if (socket->property(kClosingProperty).toBool()) {
            socket->readAll();
            return;
        }
        const QByteArray data = socket->peek(socket->bytesAvailable());
        if (data.isEmpty())
            return;
        const HttpParse parse = parseHttpRequest(data);
        // A full read buffer cannot get stuck here: a head with its blank line takes at most 16384
        // bytes and a body 65536, together 81920, while the buffer holds 81924. Raising a limit in
        // the parser means raising the buffer with it.
        if (parse.status == HttpParse::Incomplete)
            return;
        if (parse.status == HttpParse::Error) {
            refuse(socket, parse.errorCode, "malformed request");
            return;
        }
        const HttpRequest& request = parse.request;
        const QByteArray host = request.header("host");
        // Host comes first because the origin check trusts its value. Both run before the path is
        // looked at, so they cover the page's files and the event stream too.
        if (!hostAllowed(host, own_)) {
            refuse(socket, 403, "unknown host");
            return;
        }
        if (!originAllowed(request.header("origin"), host)) {
            refuse(socket, 403, "foreign origin");
            return;
        }
        // The code is not checked yet: a browser's WebSocket cannot send an Authorization header,
        // so the code comes as the first message.
        if (request.path == QLatin1String("/api/events")) {
            if (!request.isWebSocketUpgrade()) {
                refuse(socket, 400, "the event stream is a WebSocket");
                return;
            }
            // Qt WebSockets reads the handshake itself: the request was only peeked at.
            handToWebSockets(socket);
            return;
        }
        // Takes exactly this request's bytes; those of a following one stay for the next round.
        socket->read(parse.consumed);
        const HttpResponse response = answerChecked(socket, request);
        answer(socket, response, request.keepAlive, request.method == "HEAD");
        // answer has already set the timer to the short drain time; going on would start it anew.
        if (!request.keepAlive)
            return;
        if (QTimer* deadline = deadlineOf(socket))
            deadline->start();
    }
}

HttpResponse ServerWorker::answerChecked(QTcpSocket* socket, const HttpRequest& request)
{
    // The page's files need no code, since the page is what asks the user for it.
    if (!request.path.startsWith(QLatin1String("/api/")))
        return answerPage(request);
    const QString client = socket->peerAddress().toString();
    // Asked before the code is compared, so a blocked client gets 429 even with the right code and
    // cannot learn that it was right.
    if (failures_.blocked(client))
        return jsonError(429, "too many wrong codes; try again later");
    if (!codeMatches(bearerCode(request.header("authorization")))) {
        failures_.note(client);
        return jsonError(401, "a valid access code is needed");
    }
    return answerApi(request, *host_, config_.coverFolder);
}

bool ServerWorker::codeMatches(QByteArrayView code) const
{
    // Without the isEmpty test, an unset code would equal the empty code of a request that sent
    // none.
    return !config_.code.isEmpty() && equalInConstantTime(code, config_.code);
}

void ServerWorker::answer(QTcpSocket* socket, const HttpResponse& response, bool keepAlive, bool head)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    // HTTP allows no Content-Length on a 204. For HEAD the length is still that of the body left
    // out below.
    if (response.status != 204)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.status == 401)
        out += "WWW-Authenticate: Bearer\r\n";
    out += securityHeaders();
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!head)
        out += response.body;
    socket->write(out);
    if (keepAlive)
        return;
    // Half-close once the answer is out and drain what the client still sends, so it reads the
    // answer rather than a reset; the deadline ends the connection at the latest.
    socket->setProperty(kClosingProperty, true);
    // 0 lifts the limit, so the drain does not stop at a full buffer.
    socket->setReadBufferSize(0);
    socket->readAll();
    auto halfClose = [socket] {
        // Shutting down before Qt's write buffer is empty would cut off the end of a long answer,
        // so this is tried after each bytesWritten and once directly. SHUT_WR ends only our
        // sending side; the client's bytes can still be read and dropped.
        if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0)
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, halfClose);
    socket->flush();
    halfClose();
    if (QTimer* deadline = deadlineOf(socket))
        deadline->start(kDrainMs);
}

void ServerWorker::refuse(QTcpSocket* socket, int status, const char* reason)
{
    answer(socket, jsonError(status, reason), false, false);
}

void ServerWorker::handToWebSockets(QTcpSocket* socket)
{
    // Otherwise readRequests would go on to parse the stream's frames as HTTP.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    delete deadlineOf(socket); // the handshake and the code have time-outs of their own
    socket->setReadBufferSize(0);
    webSockets_->handleConnection(socket);
}

void ServerWorker::takeWebSocket()
{
    while (QWebSocket* socket = webSockets_->nextPendingConnection()) {
        socket->setParent(this);
        // Bounds what a client can make us hold before it has shown a code; the one message
        // expected is small.
        socket->setMaxAllowedIncomingMessageSize(4096);
        socket->setMaxAllowedIncomingFrameSize(4096);
        waitingForCode_.insert(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& message) { webSocketMessage(socket, message); });
        connect(socket, &QWebSocket::binaryMessageReceived, socket,
            [socket] { socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported); });
        // The socket may be in either set, and must leave both before it is deleted, or the next
        // send would use a dangling pointer.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            waitingForCode_.remove(socket);
            streams_.remove(socket);
            socket->deleteLater();
        });
        // With the socket as context, the timer dies with it. A stream that gave its code has left
        // waitingForCode_ and is not touched.
        QTimer::singleShot(RemoteHttpServer::kCodeTimeoutMs, socket, [this, socket] {
            if (waitingForCode_.contains(socket))
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no code"));
        });
    }
}

void ServerWorker::webSocketMessage(QWebSocket* socket, const QString& message)
{
    if (!waitingForCode_.contains(socket))
        return; // the page sends nothing after its code
    // Removed before the code is checked, so each connection has one try.
    waitingForCode_.remove(socket);
    const QString client = socket->peerAddress().toString();
    // Text that is not JSON, or has no "code" string, ends up as an empty code, which codeMatches
    // refuses.
    const QByteArray code
        = QJsonDocument::fromJson(message.toUtf8()).object().value(QStringLiteral("code")).toString().toUtf8();
    if (failures_.blocked(client) || !codeMatches(code)) {
        failures_.note(client);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("wrong code"));
        return;
    }
    streams_.insert(socket);
    socket->sendTextMessage(QString::fromUtf8(stateJson(host_->nowPlaying(), "state")));
}

void ServerWorker::setCode(const QByteArray& code)
{
    config_.code = code;
    // Clients blocked for wrong tries at the old code may try the new one at once.
    failures_.clear();
    // Streams opened with the old code end now; the page asks for the new one.
    const QSet<QWebSocket*> open = streams_ + waitingForCode_;
    streams_.clear();
    waitingForCode_.clear();
    for (QWebSocket* socket : open)
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("code renewed"));
}

void ServerWorker::sendState()
{
    // Cleared before the state is read: a change after this point queues another message. Cleared
    // at the end, a change made in between would go unsent.
    stateQueued = false;
    if (streams_.isEmpty())
        return;
    const QString text = QString::fromUtf8(stateJson(host_->nowPlaying(), "state"));
    for (QWebSocket* socket : std::as_const(streams_))
        socket->sendTextMessage(text);
}

void ServerWorker::sendPlaylistChanged()
{
    // Cleared first for the same reason as in sendState. The message carries only the version, not
    // the rows.
    playlistQueued = false;
    if (streams_.isEmpty())
        return;
    const QString text = QStringLiteral("{\"type\":\"playlist\",\"version\":\"%1\"}")
                             .arg(host_->rows()->version);
    for (QWebSocket* socket : std::as_const(streams_))
        socket->sendTextMessage(text);
}

} // namespace vorn::remote
