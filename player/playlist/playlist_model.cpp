#include "playlist_model.h"

#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/playlist_formats.h"
#include "core/settings.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

namespace {
QString queueKey(const QString& location) { return location.toCaseFolded(); }

bool fileExistsAt(const QString& location)
{
    if (location.isEmpty())
        return false;
    struct stat st;
    return ::stat(QFile::encodeName(location).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}
// Whether a regular file (or a link to one) exists at each of many paths. Folders that hold
// several of the paths are listed once instead of testing every path on its own, which is what
// makes rebuilding the rows of a large playlist quick. Nothing here allocates per path: folders
// are found by views into the paths, and a folder's listing is one block of names kept sorted.
class FileExistence {
public:
    explicit FileExistence(const QStringList& paths)
        : paths_(paths)
        , folderOf_(static_cast<size_t>(paths.size()), -1)
    {
        QHash<QStringView, int> ids;
        std::vector<QStringView> folders;
        std::vector<int> counts;
        QStringView last;
        int lastId = -1;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString& p = paths.at(i);
            const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
            if (slash <= 0)
                continue;
            const QStringView folder = QStringView(p).left(slash);
            // Entries of one folder usually follow each other: no hash lookup for those.
            if (lastId < 0 || folder != last) {
                auto it = ids.find(folder);
                if (it == ids.end()) {
                    it = ids.insert(folder, static_cast<int>(folders.size()));
                    folders.push_back(folder);
                    counts.push_back(0);
                }
                last = folder;
                lastId = it.value();
            }
            folderOf_[static_cast<size_t>(i)] = lastId;
            ++counts[static_cast<size_t>(lastId)];
        }
        listings_.resize(folders.size());
        for (size_t f = 0; f < folders.size(); ++f) {
            if (counts[f] >= kListFrom)
                listFolder(folders[f], listings_[f]);
        }
    }

    bool fileExists(qsizetype i) const
    {
        const int f = folderOf_[static_cast<size_t>(i)];
        if (f >= 0 && listings_[static_cast<size_t>(f)].listed) {
            const Listing& folder = listings_[static_cast<size_t>(f)];
            const QString& p = paths_.at(i);
            encodeName(QStringView(p).mid(p.lastIndexOf(QLatin1Char('/')) + 1));
            const std::string_view wanted(name_);
            const auto entry = std::lower_bound(folder.names.cbegin(), folder.names.cend(), wanted,
                [&folder](const Name& n, std::string_view w) { return folder.text(n) < w; });
            if (entry == folder.names.cend() || folder.text(*entry) != wanted)
                return false;
            if (entry->kind != Kind::Unknown)
                return entry->kind == Kind::File;
        }
        return fileExistsAt(paths_.at(i));
    }

private:
    static constexpr int kListFrom = 4;
    enum class Kind : char { File, Other, Unknown };
    struct Name {
        quint32 offset;
        quint32 size;
        Kind kind;
    };
    struct Listing {
        bool listed = false;
        std::string blob; // the names one after the other
        std::vector<Name> names; // sorted by their bytes
        std::string_view text(const Name& n) const { return { blob.data() + n.offset, n.size }; }
    };

    static void listFolder(QStringView path, Listing& folder)
    {
        DIR* dir = ::opendir(path.toUtf8().constData());
        if (!dir) {
            // A folder that cannot be listed: only a missing one says that no file is there.
            folder.listed = errno == ENOENT || errno == ENOTDIR;
            return;
        }
        folder.listed = true;
        while (const dirent* e = ::readdir(dir)) {
            const Kind kind = e->d_type == DT_REG ? Kind::File
                : (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) ? Kind::Unknown
                                                                  : Kind::Other;
            const size_t size = std::strlen(e->d_name);
            folder.names.push_back(
                { static_cast<quint32>(folder.blob.size()), static_cast<quint32>(size), kind });
            folder.blob.append(e->d_name, size);
        }
        ::closedir(dir);
        std::sort(folder.names.begin(), folder.names.end(),
            [&folder](const Name& a, const Name& b) { return folder.text(a) < folder.text(b); });
    }

    // The file name as the file system spells it (UTF-8), into name_.
    void encodeName(QStringView name) const
    {
        name_.clear();
        for (const QChar c : name) {
            if (c.unicode() >= 0x80) {
                const QByteArray utf8 = name.toUtf8();
                name_.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
                return;
            }
            name_.push_back(static_cast<char>(c.unicode()));
        }
    }

    const QStringList& paths_;
    std::vector<int> folderOf_; // per path: its folder, -1 for none
    std::vector<Listing> listings_; // per folder
    mutable std::string name_;
};
} // namespace

PlaylistModel::PlaylistModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QString PlaylistModel::path(int i) const
{
    return i >= 0 && i < count() ? entryPaths_.at(i) : QString();
}

QString PlaylistModel::rowText(int i) const
{
    if (i < 0 || i >= count())
        return QString();
    const RowKind kind = rowKinds_[static_cast<size_t>(i)];
    if (kind == RowKind::Set)
        return rows_.at(i);
    return entryDisplayText(entryPaths_.at(i), kind == RowKind::FileName, textsErrorWord_);
}

void PlaylistModel::setRowText(int i, const QString& text)
{
    if (i < 0 || i >= count() || rowText(i) == text)
        return;
    textsFresh_ = false;
    rows_[i] = text;
    rowKinds_[static_cast<size_t>(i)] = RowKind::Set;
    const QModelIndex at = index(i);
    emit dataChanged(at, at, { Qt::DisplayRole });
}

void PlaylistModel::append(const QString& path, const QString& text)
{
    textsFresh_ = false;
    const int at = count();
    beginInsertRows({}, at, at);
    entryPaths_.append(path);
    rows_.append(text);
    rowKinds_.push_back(RowKind::Set);
    endInsertRows();
    emit entriesChanged();
}

void PlaylistModel::appendMany(const QStringList& paths, const QStringList& texts)
{
    textsFresh_ = false;
    if (paths.isEmpty())
        return;
    const int at = count();
    beginInsertRows({}, at, at + static_cast<int>(paths.size()) - 1);
    entryPaths_.append(paths);
    for (qsizetype i = 0; i < paths.size(); ++i)
        rows_.append(i < texts.size() ? texts.at(i) : QString());
    rowKinds_.resize(static_cast<size_t>(entryPaths_.size()), RowKind::Set);
    endInsertRows();
    emit entriesChanged();
}

void PlaylistModel::replaceAll(const QStringList& paths, const QStringList& texts)
{
    textsFresh_ = false;
    beginResetModel();
    entryPaths_ = paths;
    rows_ = texts;
    rows_.resize(entryPaths_.size());
    rowKinds_.assign(static_cast<size_t>(entryPaths_.size()), RowKind::Set);
    currentIndex_ = -1;
    endResetModel();
    emit currentIndexChanged(currentIndex_);
    emit entriesChanged();
}

void PlaylistModel::removeAt(int i)
{
    textsFresh_ = false;
    if (i < 0 || i >= count())
        return;
    beginRemoveRows({}, i, i);
    entryPaths_.removeAt(i);
    rows_.removeAt(i);
    rowKinds_.erase(rowKinds_.begin() + i);
    endRemoveRows();
    const int before = currentIndex_;
    if (i == currentIndex_)
        currentIndex_ = -1;
    if (i < currentIndex_)
        --currentIndex_;
    if (before != currentIndex_)
        emit currentIndexChanged(currentIndex_);
    emit entriesChanged();
}

void PlaylistModel::moveEntry(int from, int to)
{
    textsFresh_ = false;
    if (from < 0 || to < 0 || from >= count() || to >= count() || from == to)
        return;
    // The dragged entry moves to its new place and the entries between shift by one, so the
    // one-place rules for the current entry hold however far the pointer jumped.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    entryPaths_.move(from, to);
    rows_.move(from, to);
    const auto kinds = rowKinds_.begin();
    if (from < to)
        std::rotate(kinds + from, kinds + from + 1, kinds + to + 1);
    else
        std::rotate(kinds + to, kinds + from, kinds + from + 1);
    endMoveRows();
    int c = currentIndex_;
    if (from == c)
        c = to;
    else if (from < c && to >= c)
        --c;
    else if (from > c && to <= c)
        ++c;
    if (c != currentIndex_) {
        currentIndex_ = c;
        emit currentIndexChanged(c);
    }
    emit entriesChanged();
}

void PlaylistModel::clearAll()
{
    textsFresh_ = false;
    beginResetModel();
    entryPaths_.clear();
    rows_.clear();
    rowKinds_.clear();
    shufflePool_.clear();
    playQueue_.clear();
    queueIndex_.clear();
    currentIndex_ = -1;
    endResetModel();
    emit currentIndexChanged(-1);
    emit entriesChanged();
}

void PlaylistModel::setCurrentIndex(int index)
{
    if (index == currentIndex_)
        return;
    const int old = currentIndex_;
    currentIndex_ = index;
    const QList<int> roles { IsCurrentRole };
    if (old >= 0 && old < count())
        emit dataChanged(this->index(old), this->index(old), roles);
    if (index >= 0 && index < count())
        emit dataChanged(this->index(index), this->index(index), roles);
    emit currentIndexChanged(index);
}

int PlaylistModel::queuePlace(const QString& location) const
{
    if (queueIndex_.isEmpty())
        return -1;
    return queueIndex_.value(queueKey(location), -1);
}

void PlaylistModel::queueChanged()
{
    // First place wins for duplicates: insert from the back.
    queueIndex_.clear();
    queueIndex_.reserve(playQueue_.size());
    for (int k = static_cast<int>(playQueue_.size()) - 1; k >= 0; --k)
        queueIndex_.insert(queueKey(playQueue_.at(k)), k);
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), { IsQueuedRole });
}

int PlaylistModel::findEntry(const QString& location) const
{
    for (int i = 0; i < count(); ++i) {
        if (entryPaths_.at(i).compare(location, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void PlaylistModel::refreshEntryTexts()
{
    const QString errorWord = langText(lang::errorMarker);
    // A rebuild asked for again in the same pass of the event loop (the start-up loads the
    // playlist, which rebuilds, and then rebuilds once more) finds the same files: it is skipped.
    // Once events ran, files may have come or gone, so the next rebuild looks again.
    if (textsFresh_ && errorWord == textsErrorWord_)
        return;
    // A rebuilt row is kept as what it shows (the file's name or the error form) and spelt out
    // when it is read: a large playlist needs no string per row to come up.
    const qsizetype n = entryPaths_.size();
    FileExistence files(entryPaths_);
    std::vector<RowKind> kinds(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        kinds[static_cast<size_t>(i)] = files.fileExists(i) ? RowKind::FileName : RowKind::Missing;
    rows_ = QStringList(n);
    rowKinds_ = std::move(kinds);
    textsFresh_ = true;
    QMetaObject::invokeMethod(
        this, [this] { textsFresh_ = false; }, Qt::QueuedConnection);
    textsErrorWord_ = errorWord;
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), { Qt::DisplayRole });
}

void PlaylistModel::renumberQueue()
{
    if (playQueue_.isEmpty())
        return;
    // One pass over the entries finds the first entry of every location.
    QHash<QString, int> firstEntry;
    firstEntry.reserve(entryPaths_.size());
    for (int i = count() - 1; i >= 0; --i)
        firstEntry.insert(queueKey(entryPaths_.at(i)), i);
    for (int k = 0; k < playQueue_.size(); ++k) {
        const int e = firstEntry.value(queueKey(playQueue_.at(k)), -1);
        if (e >= 0)
            setRowText(e, queuedRowText(k + 1, bareFileName(entryPaths_.at(e))));
    }
}

bool PlaylistModel::toggleQueue(int row)
{
    if (row < 0 || row >= count() || row == currentIndex_)
        return false;
    const QString p = entryPaths_.at(row);
    const int place = queuePlace(p);
    if (place < 0) {
        playQueue_.append(p);
        queueChanged();
        setRowText(row, queuedRowText(static_cast<int>(playQueue_.size()), rowText(row)));
    } else {
        setRowText(row, bareFileName(p));
        playQueue_.removeAt(place);
        queueChanged();
        renumberQueue();
    }
    return true;
}

void PlaylistModel::removeFromShufflePool(const QString& location)
{
    const qsizetype at = shufflePool_.indexOf(location);
    if (at >= 0)
        shufflePool_.removeAt(at);
}

bool PlaylistModel::saveRememberedPlaylist() const
{
    savePending_ = false;
    const QString file = appDir() + QStringLiteral("temp.tmp");
    // The one writer of the own format: a location it cannot store (one holding a line break)
    // is left out with a log line rather than coming back as two bogus entries.
    if (!writeOwnPlaylist(file, entryPaths_))
        return false;
    try {
        writeSetting(setting::lastPlayed, file);
    } catch (const SettingsWriteError&) {
        return false;
    }
    return true;
}

void PlaylistModel::saveRememberedPlaylistSoon()
{
    if (savesHeld_) {
        savePending_ = true;
        return;
    }
    saveRememberedPlaylist();
}

void PlaylistModel::setSavesHeld(bool held)
{
    savesHeld_ = held;
    if (!held && savePending_)
        saveRememberedPlaylist();
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const
{
    const int i = index.row();
    if (!index.isValid() || i < 0 || i >= count())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return rowText(i);
    case IsCurrentRole:
        return i == currentIndex_;
    case IsQueuedRole:
        return isQueued(i);
    default:
        return {};
    }
}

} // namespace vorn
