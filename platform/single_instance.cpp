#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorn {

Q_LOGGING_CATEGORY(lcSingleInstance, "vorn.single_instance", QtWarningMsg)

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

// The socket address of a path; false when the path does not fit.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    return true;
}

int remainingMs(const QDeadlineTimer& deadline)
{
    return static_cast<int>(qBound(qint64(0), deadline.remainingTime(), qint64(60000)));
}

// Waits until fd is ready for the events or the deadline passes; false on time-out or error.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p { fd, events, 0 };
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// A connected, non-blocking client socket, or -1 when nobody listens there or the listener's
// queue stayed full until the deadline.
int connectTo(const QString& path, const QDeadlineTimer& deadline)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && !deadline.hasExpired()) { // the listener's queue is full
            ::usleep(10000);
            continue;
        }
        ::close(fd);
        return -1;
    }
}

// True when the process at the other end of a connected socket runs as our user. The kernel
// records the credentials at connect() and listen(), so they cannot be faked by the peer.
bool peerIsOurUser(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

// A folder nobody but us can enter or change: a real folder (not a link), ours, no access for
// group or others.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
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

SingleInstance::~SingleInstance() { stopListening(); }

QString SingleInstance::runtimeDir()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && isPrivateFolder(QFile::encodeName(xdg)))
        return QDir::cleanPath(xdg);
    if (!xdg.isEmpty())
        qCWarning(lcSingleInstance, "XDG_RUNTIME_DIR (%s) is not a private folder of this user; "
                                    "using a folder of our own",
            qUtf8Printable(xdg));
    // The shared temporary folder: every local user can create names there, so the socket
    // lives in a folder of its own that only we can enter. A folder of that name made by
    // somebody else, a link, or one that others can enter is refused, never used or changed.
    const QString own = QDir::tempPath() + QStringLiteral("/vornplayer-%1").arg(::geteuid());
    const QByteArray name = QFile::encodeName(own);
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        qCWarning(lcSingleInstance, "cannot create %s: %s", name.constData(), std::strerror(errno));
        return QString();
    }
    if (!isPrivateFolder(name)) {
        qCWarning(lcSingleInstance,
            "%s is not a private folder of this user (a link, another owner or open to others); "
            "running without the single-instance service",
            name.constData());
        return QString();
    }
    return own;
}

QString SingleInstance::socketPath()
{
    const QString dir = runtimeDir();
    if (dir.isEmpty())
        return QString();
    return dir + QStringLiteral("/vornplayer-%1-%2.sock").arg(getuid()).arg(displayName());
}

bool SingleInstance::sendHandoff(const QString& socket, const QString& text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const int fd = connectTo(socket, deadline);
    if (fd < 0)
        return false;
    if (!peerIsOurUser(fd)) { // never hand our paths to another user's process
        ::close(fd);
        return false;
    }
    const QByteArray data = frame(text);
    qsizetype sent = 0;
    bool ok = true;
    while (ok && sent < data.size()) {
        const ssize_t n = ::send(
            fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN)
            ok = waitFor(fd, POLLOUT, deadline);
        else
            ok = false;
    }
    char answer = 0;
    while (ok) {
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        ok = n < 0 && errno == EAGAIN && waitFor(fd, POLLIN, deadline);
    }
    ::close(fd);
    return ok && answer == 'K';
}

SingleInstance::Outcome SingleInstance::start(const QString& handoffText, int answerTimeoutMs)
{
    const QString socket = socketPath();
    if (socket.isEmpty())
        return Outcome::Failed;
    QLockFile lock(socket + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    // A lock left by a crashed process is taken over (QLockFile checks its process id); a lock
    // that stays held longer than this is ignored rather than waited for without end.
    lock.tryLock(15000);

    if (const int probe = connectTo(socket, QDeadlineTimer(1000)); probe >= 0) {
        const bool ours = peerIsOurUser(probe);
        ::close(probe);
        if (ours) {
            lock.unlock();
            return sendHandoff(socket, handoffText, answerTimeoutMs) ? Outcome::HandedOff
                                                                     : Outcome::NoAnswer;
        }
        // Somebody else's process listens at our name: it gets nothing, and our own socket
        // is renamed over it below, so later starts reach us, not it.
        qCWarning(lcSingleInstance,
            "%s belongs to another user's process; not handing anything to it, starting as "
            "the first player",
            qUtf8Printable(socket));
    }

    // The socket is bound under a temporary name, made owner-only and then renamed into place
    // (replacing a file left by a crashed player), so nobody else can ever connect to it.
    sockaddr_un address;
    const QString temporary = socket + QStringLiteral(".%1.tmp").arg(getpid());
    if (!socketAddress(temporary, address))
        return Outcome::Failed;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Outcome::Failed;
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const QByteArray finalName = QFile::encodeName(socket);
    ::unlink(temporaryName.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(temporaryName.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 50) != 0
        || ::rename(temporaryName.constData(), finalName.constData()) != 0) {
        ::close(fd);
        ::unlink(temporaryName.constData());
        return Outcome::Failed;
    }
    listenFd_ = fd;
    listenPath_ = socket;
    listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this, &SingleInstance::onNewConnection);
    return Outcome::Primary;
}

void SingleInstance::stopListening()
{
    if (listenFd_ < 0)
        return;
    delete listenNotifier_;
    listenNotifier_ = nullptr;
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(QFile::encodeName(listenPath_).constData());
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

// One connected later start. Finished exactly once: on its answer, a time-out, an oversized
// length or its disconnect, whichever comes first.
struct SingleInstance::Peer {
    int fd = -1;
    QByteArray buffer;
    QObject* context = nullptr; // owns the notifier and the timer
    QSocketNotifier* notifier = nullptr;
    bool done = false;
    ~Peer()
    {
        if (!done) // the listener went away first
            ::close(fd);
    }
};

void SingleInstance::onNewConnection()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: nobody else waits
        }
        if (peers_ >= kMaxPeers || !peerIsOurUser(fd)) {
            ::close(fd);
            continue;
        }
        ++peers_;
        auto peer = std::make_shared<Peer>();
        peer->fd = fd;
        peer->context = new QObject(this);
        peer->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, peer->context);
        auto* timer = new QTimer(peer->context);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, peer->context, [this, peer] { finishPeer(peer); });
        connect(peer->notifier, &QSocketNotifier::activated, peer->context,
            [this, peer] { readPeer(peer); });
        timer->start(kPeerTimeoutMs);
    }
}

void SingleInstance::readPeer(std::shared_ptr<Peer> peer) // a copy: finishing may free the caller
{
    if (peer->done)
        return;
    bool closed = false;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(peer->fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            peer->buffer.append(chunk, n);
            if (peer->buffer.size() > kMaxHandoffBytes + 4)
                break; // too much either way: the checks below drop it
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        closed = n == 0 || errno != EAGAIN;
        break;
    }
    const QByteArray& buffer = peer->buffer;
    if (buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData());
        if (length > kMaxHandoffBytes || buffer.size() > qint64(length) + 4) {
            finishPeer(peer);
            return;
        }
        if (buffer.size() == qint64(length) + 4) {
            const QString text = QString::fromUtf8(buffer.constData() + 4, length);
            deliver(text);
            if (peer->done) // timed out while the hand-off was handled
                return;
            ::send(peer->fd, "K", 1, MSG_NOSIGNAL);
            finishPeer(peer);
            return;
        }
    }
    if (closed)
        finishPeer(peer);
}

void SingleInstance::finishPeer(const std::shared_ptr<Peer>& peer)
{
    if (peer->done)
        return;
    peer->done = true;
    --peers_;
    peer->notifier->setEnabled(false);
    ::close(peer->fd);
    peer->context->deleteLater();
}

} // namespace vorn
