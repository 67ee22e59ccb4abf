#include "playlist_model.h"

#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/settings.h"

#include <QFileInfo>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

#include <cerrno>
#include <dirent.h>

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
// makes rebuilding the rows of a large playlist quick.
class FileExistence {
public:
    explicit FileExistence(const QStringList& paths)
        : paths_(paths)
    {
        QHash<QStringView, int> perFolder;
        for (const QString& p : paths) {
            const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
            if (slash > 0)
                ++perFolder[QStringView(p).left(slash)];
        }
        for (auto it = perFolder.cbegin(); it != perFolder.cend(); ++it) {
            if (it.value() >= kListFrom)
                folders_.insert(it.key().toString(), listFolder(it.key().toString()));
        }
    }

    bool fileExists(qsizetype i) const
    {
        const QString& p = paths_.at(i);
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        if (slash > 0) {
            const auto folder = folders_.constFind(p.left(slash));
            if (folder != folders_.cend() && folder->listed) {
                const auto entry = folder->names.constFind(p.mid(slash + 1));
                if (entry == folder->names.cend())
                    return false;
                if (*entry != Kind::Unknown)
                    return *entry == Kind::File;
            }
        }
        return fileExistsAt(p);
    }

private:
    static constexpr int kListFrom = 4;
    enum class Kind : char { File, Other, Unknown };
    struct Folder {
        bool listed = false;
        QHash<QString, Kind> names;
    };

    static Folder listFolder(const QString& path)
    {
        Folder folder;
        DIR* dir = ::opendir(QFile::encodeName(path).constData());
        if (!dir) {
            // A folder that cannot be listed: only a missing one says that no file is there.
            folder.listed = errno == ENOENT || errno == ENOTDIR;
            return folder;
        }
        folder.listed = true;
        while (const dirent* e = ::readdir(dir)) {
            const Kind kind = e->d_type == DT_REG ? Kind::File
                : (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) ? Kind::Unknown
                                                                  : Kind::Other;
            folder.names.insert(QFile::decodeName(e->d_name), kind);
        }
        ::closedir(dir);
        return folder;
    }

    const QStringList& paths_;
    QHash<QString, Folder> folders_;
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
    return i >= 0 && i < count() ? rows_.at(i) : QString();
}

void PlaylistModel::setRowText(int i, const QString& text)
{
    if (i < 0 || i >= count() || rows_.at(i) == text)
        return;
    textsFresh_ = false;
    rows_[i] = text;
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
    endInsertRows();
    emit entriesChanged();
}

void PlaylistModel::replaceAll(const QStringList& paths, const QStringList& texts)
{
    textsFresh_ = false;
    beginResetModel();
    entryPaths_ = paths;
    rows_ = texts;
    while (rows_.size() < entryPaths_.size())
        rows_.append(QString());
    rows_.resize(entryPaths_.size());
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

void PlaylistModel::RefreshEntryTexts()
{
    const QString errorWord = LangText(QStringLiteral("strings"), QStringLiteral("03"),
        QStringLiteral("Error"));
    // Rebuilding rows that nothing touched since the last rebuild gives the same rows.
    if (textsFresh_ && errorWord == textsErrorWord_)
        return;
    const qsizetype n = entryPaths_.size();
    QStringList rows;
    rows.reserve(n);
    FileExistence files(entryPaths_);
    for (qsizetype i = 0; i < n; ++i) {
        const QString& p = entryPaths_.at(i);
        rows.append(entryDisplayText(p, files.fileExists(i), errorWord));
    }
    rows_ = rows;
    textsFresh_ = true;
    textsErrorWord_ = errorWord;
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), { Qt::DisplayRole });
}

void PlaylistModel::RenumberQueue()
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
            setRowText(e, queuedRowText(k + 1, BareFileName(entryPaths_.at(e))));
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
        setRowText(row, queuedRowText(static_cast<int>(playQueue_.size()), rows_.at(row)));
    } else {
        setRowText(row, BareFileName(p));
        playQueue_.removeAt(place);
        queueChanged();
        RenumberQueue();
    }
    return true;
}

void PlaylistModel::removeFromShufflePool(const QString& location)
{
    const qsizetype at = shufflePool_.indexOf(location);
    if (at >= 0)
        shufflePool_.removeAt(at);
}

bool PlaylistModel::SaveRememberedPlaylist() const
{
    savePending_ = false;
    const QString file = AppDir() + QStringLiteral("temp.tmp");
    QByteArray text;
    qsizetype size = 0;
    for (const QString& p : entryPaths_)
        size += p.size() + 2;
    text.reserve(size + size / 4);
    for (const QString& p : entryPaths_) {
        text += p.toUtf8();
        text += "\r\n";
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return false;
    try {
        WriteSetting(QStringLiteral("settings"), QStringLiteral("LastPlayed"), file, kSettingString);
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
    SaveRememberedPlaylist();
}

void PlaylistModel::setSavesHeld(bool held)
{
    savesHeld_ = held;
    if (!held && savePending_)
        SaveRememberedPlaylist();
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
        return rows_.at(i);
    case IsCurrentRole:
        return i == currentIndex_;
    case IsQueuedRole:
        return isQueued(i);
    default:
        return {};
    }
}

} // namespace vorn
