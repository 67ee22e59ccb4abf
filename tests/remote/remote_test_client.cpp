/*
 * Builds HTTP/1.1 requests, sends raw bytes to the loopback address and parses one response with
 * blocking socket calls. Bytes from httpRequest, or hand-made ones, go to sendRaw, which connects,
 * writes and leaves the reading to readReply. A reply counts only when its head and its full
 * declared body have arrived; otherwise the caller gets a default HttpReply with status 0.
 */
#include "remote_test_client.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

namespace vorn::test {

QByteArray HttpReply::header(const QByteArray& name) const
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // The first match wins.
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().toLower() == name.toLower())
            return line.sliced(colon + 1).trimmed();
    }
    return {};
}

QJsonObject HttpReply::json() const { return QJsonDocument::fromJson(body).object(); }

HttpReply readReply(QTcpSocket& socket, int timeoutMs)
{
    HttpReply reply;
    QByteArray data;
    QDeadlineTimer deadline(timeoutMs);
    qsizetype headEnd = -1;
    qint64 length = -1;
    while (!deadline.hasExpired()) {
        if (headEnd < 0) {
            headEnd = data.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                reply.head = data.first(headEnd);
                const QList<QByteArray> words = reply.head.split(' ');
                // "HTTP/1.1 200 OK" splits at its spaces, so the second word is 200.
                reply.status = words.size() > 1 ? words[1].toInt() : 0;
                const QByteArray len = reply.header("content-length");
                // Without a Content-Length the reply is complete at the end of its head, with an
                // empty body.
                length = len.isEmpty() ? 0 : len.toLongLong();
            }
        }
        // The 4 is the blank-line separator: with headEnd 100 and length 15, the reply is complete
        // at 119 bytes.
        if (headEnd >= 0 && data.size() - headEnd - 4 >= length) {
            reply.body = data.sliced(headEnd + 4, length);
            return reply;
        }
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        data += socket.readAll();
    }
    return HttpReply {};
}

HttpReply sendRaw(quint16 port, const QByteArray& raw, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(raw);
    socket.waitForBytesWritten(timeoutMs);
    return readReply(socket, timeoutMs);
}

QByteArray httpRequest(const QByteArray& method, const QByteArray& path, quint16 port,
    const QByteArray& code, const QByteArray& body, const QByteArray& extraHeaders)
{
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    if (!code.isEmpty())
        out += "Authorization: Bearer " + code + "\r\n";
    if (!body.isEmpty() || method == "POST")
        out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += extraHeaders;
    out += "\r\n" + body;
    return out;
}

} // namespace vorn::test
