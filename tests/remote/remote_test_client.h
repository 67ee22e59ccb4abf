// A plain HTTP client over QTcpSocket for the remote control's tests: it sends exactly the bytes
// a test gives (broken requests included) and reads one answer. Blocking; the server runs on a
// thread of its own.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QTcpSocket>

namespace vorn::test {

struct HttpReply {
    int status = 0; // 0: no answer (closed or timed out)
    QByteArray head;
    QByteArray body;
    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    QJsonObject json() const;
};

// Reads one answer from a connected socket.
HttpReply readReply(QTcpSocket& socket, int timeoutMs = 5000);

// Connects to 127.0.0.1:port, sends raw and reads one answer.
HttpReply sendRaw(quint16 port, const QByteArray& raw, int timeoutMs = 5000);

// A well-formed request; code empty: no Authorization header.
QByteArray httpRequest(const QByteArray& method, const QByteArray& path, quint16 port,
    const QByteArray& code, const QByteArray& body = {}, const QByteArray& extraHeaders = {});

} // namespace vorn::test
