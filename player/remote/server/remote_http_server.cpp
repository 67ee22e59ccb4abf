/*
 * Passes each call on to a ServerWorker living on a thread of its own. Calls whose effect or
 * result the caller needs block until the worker has run them; change notices are queued and
 * return at once, at most one of each kind waiting.
 */
#include "remote_http_server.h"

#include "player/remote/server/server_worker.h"

#include <QMetaObject>

namespace vorn::remote {

RemoteHttpServer::RemoteHttpServer(RemoteHost* host)
    : host_(host)
{
    thread_.setObjectName(QStringLiteral("vorn-remote"));
    // Made without a parent, because an object with a parent cannot be moved to another thread;
    // the finished signal deletes it instead.
    worker_ = new ServerWorker(host_);
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

RemoteHttpServer::~RemoteHttpServer()
{
    // Must come before quit: the blocking call needs the thread's event loop, and the sockets must
    // be deleted on their own thread.
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->shutdown(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

RemoteServer::StartResult RemoteHttpServer::start(const RemoteServerConfig& config)
{
    StartResult result = StartResult::Failed;
    quint16 port = 0;
    QMetaObject::invokeMethod(
        worker_, [&] { result = worker_->listen(config, &port); }, Qt::BlockingQueuedConnection);
    port_ = port;
    return result;
}

void RemoteHttpServer::setCode(const QByteArray& code)
{
    // Blocking, so no request checked after this returns can pass with the old code.
    QMetaObject::invokeMethod(worker_, [w = worker_, code] { w->setCode(code); }, Qt::BlockingQueuedConnection);
}

void RemoteHttpServer::stateChanged()
{
    // Many changes within one pass of the server's loop are one message.
    if (!worker_->stateQueued.exchange(true))
        QMetaObject::invokeMethod(worker_, [w = worker_] { w->sendState(); }, Qt::QueuedConnection);
}

void RemoteHttpServer::playlistChanged()
{
    if (!worker_->playlistQueued.exchange(true))
        QMetaObject::invokeMethod(worker_, [w = worker_] { w->sendPlaylistChanged(); }, Qt::QueuedConnection);
}

int RemoteHttpServer::connectionCount() const { return worker_->connections.load(); }

} // namespace vorn::remote
