// The on-disk cache of album art: small re-encoded pictures named by a hash of the picture they
// were made from, in one folder with a size limit. What the desktop's media controls, the
// notifications and the tag window show is a file of this folder. Any thread: every call on
// any instance is serialised by one lock of the process.
#pragma once

#include <QByteArray>
#include <QString>

namespace vorn {

class CoverCache {
public:
    static constexpr int kDefaultLimitMB = 64;

    // folder: created on the first store; limitBytes: what its files may take together
    // (0: nothing is ever stored).
    CoverCache(QString folder, qint64 limitBytes);
    // The player's cache: "covers/" in appDir(), limited to CoverCacheMB of [settings]
    // (megabytes; 64 when missing or below 0, 0 turns the cache, and so the covers, off).
    static CoverCache forPlayer();

    const QString& folder() const { return folder_; }
    qint64 limitBytes() const { return limitBytes_; }

    // The file stored for key (the hash of the picture as found in the tags or folder), empty when there is none.
    // A file found counts as used now, so the least recently used files go first.
    QString find(const QString& key) const;
    // Stores data as key + extension (".jpg", ".png"): first the least recently used files go
    // until data fits within the limit, then the file is written atomically. Returns its path;
    // empty when data alone is larger than the limit or the write failed.
    QString store(const QString& key, const QString& extension, const QByteArray& data) const;

    // The total size of the cached files now (benchmarks and tests check the limit with it).
    qint64 usedBytes() const;

private:
    QString folder_; // ends in "/"
    qint64 limitBytes_ = 0;
};

// The cache key of a picture: the SHA-1 of its bytes in hexadecimal.
QString coverKey(const QByteArray& picture);

} // namespace vorn
