// Album art of a local audio file, ready to show: the picture embedded in its tags (see
// vornaudio/cover_picture.h) or else an image beside it ("cover", "folder", "front" or "album"
// with ".jpg", ".jpeg", ".png" or ".webp", in any letter case, in that order), checked,
// scaled to at most kCoverSide pixels a side and re-encoded into the cover cache
// (core/cover_cache.h). Everything that shows a cover (the desktop's media controls, the
// track-change notification, the tag window, the remote page) shows such a cached file, never
// the picture as found: a hostile picture is decoded once, here, within the limits below.
//
// A picture is skipped when it is larger than 16 MB, when its header gives more than
// kMaxPictureSide pixels on a side, when its decoding would need more than kDecodeLimitMB, when
// it is no image Qt can read (WebP through Qt's image format plug-ins) or when a JPEG lacks its
// end (a truncated file). Network locations have no cover.
#pragma once

#include "core/cover_cache.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

namespace vorn {

constexpr int kCoverSide = 512;
constexpr int kMaxPictureSide = 10000;
constexpr int kDecodeLimitMB = 256;

// ---- any thread ---------------------------------------------------------------------------

// The folder image of an audio file (see above): the first name and extension in that order
// that is a regular file of at most 16 MB (links are followed); empty when none.
QString folderCoverFile(const QString& audioFile);

// A picture turned into what the cache holds: scaled within kCoverSide x kCoverSide (never
// enlarged), encoded as JPEG, or as PNG when it has transparency. Empty data when the picture
// is skipped (see above).
struct EncodedCover {
    QByteArray data;
    QString extension; // ".jpg" or ".png"
};
EncodedCover encodeCover(const QByteArray& picture);

// The cached cover file of location: found by the hash of its picture, or made and stored.
// Empty for network locations, files without a usable picture and a cache that is off.
QString coverFile(const QString& location, const CoverCache& cache);
// Same, in the player's cache (CoverCache::forPlayer()).
QString coverFile(const QString& location);

// ---- main thread --------------------------------------------------------------------------

// Looks covers up off the main thread: one worker of its own takes the lookups one after the
// other, in the order asked. The object's owner gets the results on the main thread; a result
// that comes after the object is gone is dropped. The destructor waits for the lookup running.
class CoverLookup : public QObject {
    Q_OBJECT
public:
    explicit CoverLookup(QObject* parent = nullptr);
    ~CoverLookup() override;

    // done(file) runs on the main thread with coverFile(location) (empty: no cover).
    // stillWanted, when given, is asked on the worker before the lookup begins (any thread):
    // false skips it, and done is not called.
    void lookUp(const QString& location, std::function<void(const QString& file)> done,
        std::function<bool()> stillWanted = {});

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace vorn
