#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace vorn {

namespace {
QString displayName()
{
    QString d = qEnvironmentVariable("DISPLAY");
    if (d.isEmpty())
        d = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (d.isEmpty())
        d = QStringLiteral("none");
    QString safe;
    for (const QChar c : d)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    return safe;
}

QByteArray frame(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(utf8.size()), out.data());
    return out + utf8;
}
} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

QString SingleInstance::runtimeDir()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(xdg).exists())
        return QDir(xdg).absolutePath();
    return QDir::tempPath();
}

QString SingleInstance::socketPath()
{
    return runtimeDir() + QStringLiteral("/vornplayer-%1-%2.sock").arg(getuid()).arg(displayName());
}

bool SingleInstance::sendHandoff(const QString& socket, const QString& text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket peer;
    peer.connectToServer(socket);
    if (!peer.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    const QByteArray data = frame(text);
    peer.write(data);
    while (peer.bytesToWrite() > 0) {
        if (!peer.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    while (peer.bytesAvailable() < 1) {
        if (deadline.hasExpired() || peer.state() != QLocalSocket::ConnectedState)
            return peer.bytesAvailable() > 0;
        peer.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    return peer.read(1) == "K";
}

SingleInstance::Outcome SingleInstance::start(const QString& handoffText, int answerTimeoutMs)
{
    const QString socket = socketPath();
    QLockFile lock(socket + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    // A lock left by a crashed process is taken over (QLockFile checks its process id); a lock
    // that stays held longer than this is ignored rather than waited for without end.
    lock.tryLock(15000);

    {
        QLocalSocket probe;
        probe.connectToServer(socket);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            lock.unlock();
            return sendHandoff(socket, handoffText, answerTimeoutMs) ? Outcome::HandedOff
                                                                      : Outcome::NoAnswer;
        }
    }
    QLocalServer::removeServer(socket);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket)) {
        server_.reset();
        return Outcome::Failed;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Outcome::Primary;
}

void SingleInstance::setReady(bool ready)
{
    ready_ = ready;
    while (ready_ && !pending_.isEmpty())
        emit handoffReceived(pending_.takeFirst());
}

void SingleInstance::deliver(const QString& text)
{
    if (ready_)
        emit handoffReceived(text);
    else
        pending_.append(text);
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        if (peers_ >= kMaxPeers) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        ++peers_;
        auto* timer = new QTimer(peer);
        timer->setSingleShot(true);
        auto* buffer = new QByteArray;
        auto finish = [this, peer, buffer]() {
            delete buffer;
            --peers_;
            peer->disconnect(this);
            peer->abort();
            peer->deleteLater();
        };
        // Each peer is finished exactly once: on its answer, a time-out, an oversized length
        // or its disconnect, whichever comes first.
        auto done = std::make_shared<bool>(false);
        auto finishOnce = [finish, done]() {
            if (*done)
                return;
            *done = true;
            finish();
        };
        connect(timer, &QTimer::timeout, this, finishOnce);
        connect(peer, &QLocalSocket::disconnected, this, finishOnce);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, buffer, done, finishOnce]() {
            if (*done)
                return;
            buffer->append(peer->readAll());
            if (buffer->size() < 4)
                return;
            const quint32 length = qFromBigEndian<quint32>(buffer->constData());
            if (length > kMaxHandoffBytes || buffer->size() > qint64(length) + 4) {
                finishOnce();
                return;
            }
            if (buffer->size() < qint64(length) + 4)
                return;
            const QString text = QString::fromUtf8(buffer->constData() + 4, length);
            QPointer<QLocalSocket> alive(peer);
            deliver(text);
            if (*done || !alive)
                return;
            peer->write("K");
            peer->flush();
            peer->waitForBytesWritten(1000);
            finishOnce();
        });
        timer->start(kPeerTimeoutMs);
        if (peer->bytesAvailable() > 0)
            QMetaObject::invokeMethod(peer, "readyRead", Qt::QueuedConnection);
    }
}

} // namespace vorn
