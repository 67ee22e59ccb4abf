#include "cover_art.h"

#include "core/entry_text.h"
#include "vornaudio/cover_picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>

#include <array>
#include <filesystem>
#include <mutex>

namespace vorn {

namespace {
    constexpr qint64 kMaxPictureBytes = qint64(vornaudio::kMaxPictureBytes);
    // Folder image names and extensions, each in the order of preference.
    constexpr std::array<const char*, 4> kFolderNames = { "cover", "folder", "front", "album" };
    constexpr std::array<const char*, 4> kFolderExtensions = { "jpg", "jpeg", "png", "webp" };
    constexpr int kJpegQuality = 90;
    // A JPEG ends with its EOI marker, allowing for a little padding after it; a file cut
    // short has none (libjpeg would fill the missing part with grey and call it a picture).
    constexpr qsizetype kJpegTailBytes = 4096;

    // Rank of a folder image's file name (lower is better), -1 when it is none.
    int folderImageRank(const QString& fileName)
    {
        const QString lower = fileName.toLower();
        const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0)
            return -1;
        const QStringView base = QStringView(lower).left(dot);
        const QStringView extension = QStringView(lower).mid(dot + 1);
        for (size_t n = 0; n < kFolderNames.size(); ++n) {
            if (base != QLatin1String(kFolderNames[n]))
                continue;
            for (size_t e = 0; e < kFolderExtensions.size(); ++e) {
                if (extension == QLatin1String(kFolderExtensions[e]))
                    return int(n * kFolderExtensions.size() + e);
            }
        }
        return -1;
    }

    bool looksLikeJpeg(const QByteArray& data) { return data.startsWith("\xFF\xD8\xFF"); }

    bool jpegHasEnd(const QByteArray& data)
    {
        const qsizetype from = std::max<qsizetype>(0, data.size() - kJpegTailBytes);
        return data.indexOf("\xFF\xD9", from) >= 0;
    }

    QByteArray readSmallFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // At most one byte over the limit: a file that grew past it since it was looked at.
        QByteArray data = file.read(kMaxPictureBytes + 1);
        return data.size() > kMaxPictureBytes ? QByteArray() : data;
    }

    // Runs on the main thread: done() unless the lookup object went away meanwhile.
    void deliver(QObject* receiver, std::function<void()> call)
    {
        QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    }
} // namespace

QString folderCoverFile(const QString& audioFile)
{
    const QString folder = QFileInfo(audioFile).absolutePath();
    int bestRank = -1;
    QString best;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(QFile::encodeName(folder).toStdString(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::directory_entry& entry = *it;
        const QString name = QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string()));
        const int rank = folderImageRank(name);
        if (rank < 0 || (bestRank >= 0 && rank > bestRank))
            continue;
        // Followed through links: a folder, a device (/dev/zero), a pipe or a huge file named
        // cover.jpg is no cover.
        std::error_code statError;
        if (!std::filesystem::is_regular_file(entry.path(), statError))
            continue;
        const auto size = std::filesystem::file_size(entry.path(), statError);
        if (statError || size == 0 || size > std::uintmax_t(kMaxPictureBytes))
            continue;
        // The same rank twice (Cover.jpg and cover.JPG): the first name in code order, so the
        // choice does not depend on the order the folder lists them in.
        const QString path = folder + QLatin1Char('/') + name;
        if (rank == bestRank && path >= best)
            continue;
        bestRank = rank;
        best = path;
    }
    return best;
}

EncodedCover encodeCover(const QByteArray& picture)
{
    if (picture.isEmpty() || picture.size() > kMaxPictureBytes)
        return {};
    QByteArray bytes = picture;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kDecodeLimitMB);
    if (!reader.canRead())
        return {};
    // The size the header claims decides before anything is decoded (a small file may claim a
    // huge picture).
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxPictureSide
        || size.height() > kMaxPictureSide)
        return {};
    if (looksLikeJpeg(picture) && !jpegHasEnd(picture))
        return {};
    QSize target = size;
    if (size.width() > kCoverSide || size.height() > kCoverSide) {
        target = size.scaled(kCoverSide, kCoverSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // JPEG decodes straight to about this size (libjpeg's scaled decoding), the others
        // decode whole and are scaled smoothly.
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    EncodedCover cover;
    QBuffer out(&cover.data);
    out.open(QIODevice::WriteOnly);
    const bool alpha = image.hasAlphaChannel();
    if (alpha) {
        cover.extension = QStringLiteral(".png");
        if (!image.save(&out, "PNG"))
            return {};
    } else {
        cover.extension = QStringLiteral(".jpg");
        if (!image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", kJpegQuality))
            return {};
    }
    return cover;
}

QString coverFile(const QString& location, const CoverCache& cache)
{
    if (cache.limitBytes() == 0 || location.isEmpty() || isNetworkLocation(location))
        return {};
    const std::string path = QFile::encodeName(location).toStdString();
    // The embedded picture first; one that makes no cover (no image, too large, cut short)
    // leaves the place to the folder image.
    auto fromPicture = [&](const QByteArray& picture) -> QString {
        if (picture.isEmpty())
            return {};
        const QString key = coverKey(picture);
        QString file = cache.find(key);
        if (!file.isEmpty())
            return file;
        const EncodedCover cover = encodeCover(picture);
        return cover.data.isEmpty() ? QString() : cache.store(key, cover.extension, cover.data);
    };
    if (auto embedded = vornaudio::readEmbeddedPicture(path)) {
        const QString file = fromPicture(QByteArray::fromStdString(embedded->data));
        if (!file.isEmpty())
            return file;
    }
    const QString folderImage = folderCoverFile(location);
    return folderImage.isEmpty() ? QString() : fromPicture(readSmallFile(folderImage));
}

QString coverFile(const QString& location) { return coverFile(location, CoverCache::forPlayer()); }

// ---- CoverLookup ----------------------------------------------------------------------------

// Shared between the lookup object and its worker.
struct CoverLookup::Shared {
    std::mutex mutex; // guards owner: posting to it and its destruction never overlap
    CoverLookup* owner = nullptr;
};

CoverLookup::CoverLookup(QObject* parent)
    : QObject(parent)
    , shared_(std::make_shared<Shared>())
    , pool_(std::make_unique<QThreadPool>())
{
    shared_->owner = this;
    pool_->setMaxThreadCount(1);
}

CoverLookup::~CoverLookup()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    pool_->clear();
    pool_->waitForDone();
}

void CoverLookup::lookUp(const QString& location, std::function<void(const QString& file)> done,
    std::function<bool()> stillWanted)
{
    pool_->start([shared = shared_, location, done = std::move(done), stillWanted = std::move(stillWanted)] {
        // worker thread
        if (stillWanted && !stillWanted())
            return;
        const QString file = coverFile(location);
        std::lock_guard lock(shared->mutex);
        if (shared->owner)
            deliver(shared->owner, [done, file] { done(file); });
    });
}

} // namespace vorn
