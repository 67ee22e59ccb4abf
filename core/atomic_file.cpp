/*
 * Writes a file by way of a hidden sibling whose name carries the process id and a counter, so
 * that the cleanup function can later tell from the name alone whether its writer still runs. The
 * name built in the one and the prefix and number read in the other must therefore stay in step.
 * The lock is separate: neither function takes it.
 */
#include "atomic_file.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

namespace {

    bool writeAll(int fd, const char* p, size_t n)
    {
        // One write may accept only part of the bytes, so the loop goes on from where it stopped.
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w < 0) {
                // A signal came before any byte was written; the same bytes are tried again.
                if (errno == EINTR)
                    continue;
                return false;
            }
            p += w;
            n -= size_t(w);
        }
        return true;
    }

    void syncFolder(const QByteArray& folder)
    {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data)
{
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString resolved = info.symLinkTarget();
        if (!resolved.isEmpty())
            target = resolved;
    }
    const QFileInfo targetInfo(target);
    const QByteArray finalName = QFile::encodeName(targetInfo.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());

    struct stat old { };
    const bool hadOld = ::stat(finalName.constData(), &old) == 0;

    static std::atomic<unsigned> counter { 0 };
    int fd = -1;
    QByteArray tempName;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The file must lie in the target's own folder, because rename cannot cross file systems.
        tempName = folder + "/." + QFile::encodeName(targetInfo.fileName()) + ".tmp-"
            + QByteArray::number(qint64(::getpid())) + "-" + QByteArray::number(counter++);
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // EEXIST is a leftover of the same name, so the next counter value is tried; another error
        // would only repeat.
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = writeAll(fd, data.constData(), size_t(data.size()));
    // The mask drops the file type bits; fchmod is needed because the umask applied at open.
    if (ok && hadOld)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    // Flushed before the rename, or a crash could leave the final name on incomplete data.
    if (ok)
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(tempName.constData(), finalName.constData()) == 0;
    if (!ok) {
        ::unlink(tempName.constData());
        return false;
    }
    syncFolder(folder);
    return true;
}

void removeStaleTemporaryFiles(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = QLatin1Char('.') + info.fileName() + QStringLiteral(".tmp-");
    const QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList(
        QStringList { prefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // ".<name>.tmp-<pid>-<n>"
        const QString rest = name.mid(prefix.size());
        bool ok = false;
        const qint64 pid = rest.left(rest.indexOf(QLatin1Char('-'))).toLongLong(&ok);
        // To kill, 0 and negative numbers mean process groups, not one process.
        if (!ok || pid <= 0)
            continue;
        // Signal 0 only tests for the process. Any error but ESRCH, such as EPERM for another
        // user's process, means it exists, and the file stays.
        if (pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(folder.filePath(name));
    }
}

FolderLock::FolderLock(const QString& folder)
{
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing the descriptor releases the lock
}

} // namespace vorn
