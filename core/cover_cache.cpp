#include "cover_cache.h"

#include "atomic_file.h"
#include "settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace vorn {

namespace {
    // One lock for every cache of the process: a store's eviction never removes a file that
    // another thread is finding or writing.
    std::mutex cacheMutex;

    const char* const kExtensions[] = { ".jpg", ".png" };

    // A writer killed between its temporary file and the rename leaves a hidden file behind;
    // one this old belongs to no running write.
    constexpr qint64 kStaleTemporarySeconds = 600;

    QString withSlash(QString folder)
    {
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        return folder;
    }

    void markUsed(const QString& path)
    {
        // Modification time = last use; utimensat with no times sets both to now.
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
    }

    struct CachedFile {
        QString path;
        qint64 size = 0;
        qint64 usedMs = 0;
    };

    // The cached files (visible regular files), oldest use first; stale temporary files are
    // removed on the way.
    std::vector<CachedFile> cachedFiles(const QString& folder)
    {
        std::vector<CachedFile> files;
        const QDir dir(folder);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QFileInfo& info :
            dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
            const qint64 used = info.lastModified().toMSecsSinceEpoch();
            if (info.fileName().startsWith(QLatin1Char('.'))) {
                if (now - used > kStaleTemporarySeconds * 1000)
                    QFile::remove(info.filePath());
                continue;
            }
            files.push_back({ info.filePath(), info.size(), used });
        }
        std::sort(files.begin(), files.end(),
            [](const CachedFile& a, const CachedFile& b) { return a.usedMs < b.usedMs; });
        return files;
    }
} // namespace

CoverCache::CoverCache(QString folder, qint64 limitBytes)
    : folder_(withSlash(std::move(folder)))
    , limitBytes_(std::max<qint64>(0, limitBytes))
{
}

CoverCache CoverCache::forPlayer()
{
    // Read here, on whichever thread looks a cover up, through the reader that any thread may use.
    int mb = SettingsReader().read(setting::coverCacheMB);
    if (mb < 0)
        mb = kDefaultLimitMB;
    return CoverCache(appDir() + QStringLiteral("covers/"), qint64(mb) * 1024 * 1024);
}

QString CoverCache::find(const QString& key) const
{
    if (key.isEmpty() || limitBytes_ == 0)
        return {};
    std::lock_guard lock(cacheMutex);
    for (const char* extension : kExtensions) {
        const QString path = folder_ + key + QLatin1String(extension);
        const QFileInfo info(path);
        if (info.isFile() && !info.isSymLink() && info.size() > 0) {
            markUsed(path);
            return path;
        }
    }
    return {};
}

QString CoverCache::store(const QString& key, const QString& extension, const QByteArray& data) const
{
    if (key.isEmpty() || data.isEmpty() || data.size() > limitBytes_)
        return {};
    std::lock_guard lock(cacheMutex);
    if (!QDir().mkpath(folder_))
        return {};
    const QString path = folder_ + key + extension;
    std::vector<CachedFile> files = cachedFiles(folder_);
    qint64 total = data.size();
    for (const CachedFile& f : files)
        total += f.path == path ? 0 : f.size;
    for (const CachedFile& f : files) {
        if (total <= limitBytes_)
            break;
        if (f.path == path)
            continue;
        if (QFile::remove(f.path))
            total -= f.size;
    }
    if (total > limitBytes_ || !writeFileAtomically(path, data))
        return {};
    return path;
}

qint64 CoverCache::usedBytes() const
{
    std::lock_guard lock(cacheMutex);
    qint64 total = 0;
    for (const CachedFile& f : cachedFiles(folder_))
        total += f.size;
    return total;
}

QString coverKey(const QByteArray& picture)
{
    return QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha1).toHex());
}

} // namespace vorn
