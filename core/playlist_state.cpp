#include "playlist_state.h"

#include "core/entry_text.h"
#include "core/file_existence.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/playlist_formats.h"
#include "core/settings.h"

#include <QThreadPool>

#include <algorithm>

namespace vorn {

namespace {
    QString queueKey(const QString& location) { return location.toCaseFolded(); }

    // FNV-1a over the location's code units folded as QString::compare(Qt::CaseInsensitive)
    // folds them, keeping only those that fold to ASCII. Locations that compare equal fold to
    // the same code points, so they hash alike; surrogates and other non-ASCII units are left
    // out rather than folded pairwise (no character beyond the BMP folds to ASCII).
    quint32 foldedHash(const QString& location)
    {
        quint32 h = 2166136261u;
        for (const QChar c : location) {
            char16_t u = c.unicode();
            if (u >= 128) {
                if (c.isSurrogate())
                    continue;
                u = c.toCaseFolded().unicode();
                if (u >= 128)
                    continue;
            } else if (u >= 'A' && u <= 'Z') {
                u = char16_t(u + ('a' - 'A'));
            }
            h = (h ^ u) * 16777619u;
        }
        return h;
    }
} // namespace

PlaylistState::PlaylistState(QObject* parent)
    : QObject(parent)
    , published_(std::make_shared<PlaylistSnapshot>())
{
}

// Cut off by the destructor under its lock, so a look that ends after the state is gone posts
// nothing; a result posted before that is dropped with the state's pending events.
struct PlaylistState::FileCheckOwner {
    std::mutex mutex;
    PlaylistState* state = nullptr;
};

PlaylistState::~PlaylistState()
{
    if (checkOwner_) {
        std::lock_guard lock(checkOwner_->mutex);
        checkOwner_->state = nullptr;
    }
}

// ---- reading ------------------------------------------------------------------------------------

QString PlaylistState::path(int i) const
{
    return i >= 0 && i < count() ? paths_.at(i) : QString();
}

QString PlaylistState::rowText(int i) const
{
    if (i < 0 || i >= count())
        return QString();
    const RowKind kind = rowKinds_[static_cast<size_t>(i)];
    if (kind == RowKind::Set)
        return rows_.at(i);
    return entryDisplayText(paths_.at(i), kind == RowKind::FileName, textsErrorWord_);
}

EntryId PlaylistState::entryId(int i) const
{
    return i >= 0 && i < count() ? ids_[static_cast<size_t>(i)] : 0;
}

int PlaylistState::indexOfId(EntryId id) const
{
    const auto at = std::find(ids_.cbegin(), ids_.cend(), id);
    return at == ids_.cend() ? -1 : static_cast<int>(at - ids_.cbegin());
}

std::optional<SampleRange> PlaylistState::range(int i) const
{
    if (ranges_.isEmpty() || i < 0 || i >= count())
        return std::nullopt;
    const auto at = ranges_.constFind(ids_[static_cast<size_t>(i)]);
    return at == ranges_.cend() ? std::nullopt : std::optional(*at);
}

QString PlaylistState::restingText(int i) const
{
    if (i < 0 || i >= count())
        return QString();
    if (!sheetTexts_.isEmpty()) {
        const auto at = sheetTexts_.constFind(ids_[static_cast<size_t>(i)]);
        if (at != sheetTexts_.cend())
            return *at;
    }
    return bareFileName(paths_.at(i));
}

PlaylistEntry PlaylistState::entry(int i) const
{
    if (i < 0 || i >= count())
        return {};
    return { entryId(i), paths_.at(i), range(i), rowText(i) };
}

void PlaylistState::keepFoldedHashes() const
{
    if (foldedHashesKept_)
        return;
    foldedHashes_.resize(static_cast<size_t>(paths_.size()));
    for (qsizetype i = 0; i < paths_.size(); ++i)
        foldedHashes_[static_cast<size_t>(i)] = foldedHash(paths_.at(i));
    foldedHashesKept_ = true;
}

int PlaylistState::findEntry(const QString& location) const
{
    keepFoldedHashes();
    const quint32 h = foldedHash(location);
    const size_t n = foldedHashes_.size();
    for (size_t i = 0; i < n; ++i) {
        if (foldedHashes_[i] == h && paths_.at(qsizetype(i)).compare(location, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int PlaylistState::queuePlace(const QString& location) const
{
    if (queueIndex_.isEmpty())
        return -1;
    return queueIndex_.value(queueKey(location), -1);
}

// ---- entries ------------------------------------------------------------------------------------

void PlaylistState::setRowText(int i, const QString& text)
{
    if (i < 0 || i >= count() || rowText(i) == text)
        return;
    textsFresh_ = false;
    rows_[i] = text;
    rowKinds_[static_cast<size_t>(i)] = RowKind::Set;
    emit rowTextsChanged(i, i);
}

void PlaylistState::append(const QString& path, const QString& text)
{
    appendMany({ path }, { text });
}

void PlaylistState::appendMany(const QStringList& paths, const QStringList& texts)
{
    noteEntriesChanged();
    if (paths.isEmpty())
        return;
    const int first = count();
    const int last = first + static_cast<int>(paths.size()) - 1;
    emit entriesAboutToBeInserted(first, last);
    paths_.append(paths);
    rows_.reserve(paths_.size());
    for (qsizetype i = 0; i < paths.size(); ++i)
        rows_.append(i < texts.size() ? texts.at(i) : QString());
    rowKinds_.resize(static_cast<size_t>(paths_.size()), RowKind::Set);
    ids_.reserve(static_cast<size_t>(paths_.size()));
    for (qsizetype i = 0; i < paths.size(); ++i)
        ids_.push_back(nextId_++);
    if (foldedHashesKept_) {
        for (const QString& p : paths)
            foldedHashes_.push_back(foldedHash(p));
    }
    emit entriesInserted(first, last);
    emit entriesChanged();
    publishSoon();
}

void PlaylistState::replaceAll(const QStringList& paths, const QStringList& texts)
{
    noteEntriesChanged();
    emit entriesAboutToBeReset();
    const int previous = currentIndex_;
    paths_ = paths;
    rows_ = texts;
    rows_.resize(paths_.size());
    rowKinds_.assign(static_cast<size_t>(paths_.size()), RowKind::Set);
    ids_.resize(static_cast<size_t>(paths_.size()));
    for (EntryId& id : ids_)
        id = nextId_++;
    ranges_.clear();
    foldedHashes_.clear();
    foldedHashesKept_ = false;
    sheetTexts_.clear();
    currentIndex_ = -1;
    emit entriesReset();
    emit currentEntryChanged(previous, -1);
    emit currentIndexChanged(-1);
    emit entriesChanged();
    publishSoon();
}

void PlaylistState::removeAt(int i)
{
    noteEntriesChanged();
    if (i < 0 || i >= count())
        return;
    emit entriesAboutToBeRemoved(i, i);
    if (!ranges_.isEmpty())
        ranges_.remove(ids_[static_cast<size_t>(i)]);
    if (!sheetTexts_.isEmpty())
        sheetTexts_.remove(ids_[static_cast<size_t>(i)]);
    paths_.removeAt(i);
    rows_.removeAt(i);
    rowKinds_.erase(rowKinds_.begin() + i);
    ids_.erase(ids_.begin() + i);
    if (foldedHashesKept_)
        foldedHashes_.erase(foldedHashes_.begin() + i);
    const int before = currentIndex_;
    if (i == currentIndex_)
        currentIndex_ = -1;
    else if (i < currentIndex_)
        --currentIndex_;
    emit entriesRemoved(i, i);
    if (before != currentIndex_) {
        emit currentEntryChanged(before == i ? -1 : currentIndex_, currentIndex_);
        emit currentIndexChanged(currentIndex_);
    }
    emit entriesChanged();
    publishSoon();
}

void PlaylistState::moveEntry(int from, int to)
{
    noteEntriesChanged();
    if (from < 0 || to < 0 || from >= count() || to >= count() || from == to)
        return;
    emit entryAboutToMove(from, to);
    paths_.move(from, to);
    rows_.move(from, to);
    // The moved entry goes to its new place and the ones between shift by one.
    const auto shift = [from, to](auto& list) {
        const auto begin = list.begin();
        if (from < to)
            std::rotate(begin + from, begin + from + 1, begin + to + 1);
        else
            std::rotate(begin + to, begin + from, begin + from + 1);
    };
    shift(rowKinds_);
    shift(ids_);
    if (foldedHashesKept_)
        shift(foldedHashes_);
    int c = currentIndex_;
    if (from == c)
        c = to;
    else if (from < c && to >= c)
        --c;
    else if (from > c && to <= c)
        ++c;
    emit entryMoved(from, to);
    if (c != currentIndex_) {
        const int previous = currentIndex_;
        currentIndex_ = c;
        // The same entry stays current: the rows it left and reached are the moved ones.
        emit currentEntryChanged(previous, c);
        emit currentIndexChanged(c);
    }
    emit entriesChanged();
    publishSoon();
}

void PlaylistState::clearAll()
{
    noteEntriesChanged();
    emit entriesAboutToBeReset();
    const int previous = currentIndex_;
    paths_.clear();
    rows_.clear();
    rowKinds_.clear();
    ids_.clear();
    ranges_.clear();
    foldedHashes_.clear();
    foldedHashesKept_ = false;
    sheetTexts_.clear();
    shufflePool_.clear();
    const bool hadQueue = !queue_.isEmpty();
    queue_.clear();
    queueIndex_.clear();
    currentIndex_ = -1;
    emit entriesReset();
    emit currentEntryChanged(previous, -1);
    emit currentIndexChanged(-1);
    if (hadQueue)
        emit queueChanged();
    emit shufflePoolChanged();
    emit entriesChanged();
    publishSoon();
}

void PlaylistState::setRange(int i, std::optional<SampleRange> range)
{
    if (i < 0 || i >= count())
        return;
    const EntryId id = ids_[static_cast<size_t>(i)];
    if (range)
        ranges_.insert(id, *range);
    else
        ranges_.remove(id);
    publishSoon();
}

void PlaylistState::setSheetTexts(int first, const QStringList& texts)
{
    int last = -1;
    for (qsizetype k = 0; k < texts.size(); ++k) {
        const int i = first + static_cast<int>(k);
        if (i < 0 || i >= count() || texts.at(k).isNull())
            continue;
        sheetTexts_.insert(ids_[static_cast<size_t>(i)], texts.at(k));
        rows_[i] = texts.at(k);
        rowKinds_[static_cast<size_t>(i)] = RowKind::Set;
        last = i;
    }
    if (last < 0)
        return;
    textsFresh_ = false;
    emit rowTextsChanged(std::max(first, 0), last);
}

// ---- current entry ------------------------------------------------------------------------------

void PlaylistState::setCurrentIndex(int index)
{
    if (index == currentIndex_)
        return;
    changeCurrent(index);
}

void PlaylistState::changeCurrent(int index)
{
    const int previous = currentIndex_;
    currentIndex_ = index;
    emit currentEntryChanged(previous, index);
    emit currentIndexChanged(index);
    publishSoon();
}

bool PlaylistState::startEntry(int index)
{
    if (count() == 0 || index >= count())
        return false;
    if (index < 0)
        index = 0;
    setCurrentIndex(index);
    const QString location = paths_.at(index);
    // A queued entry played directly leaves the queue.
    const int place = queuePlace(location);
    if (place >= 0) {
        queue_.removeAt(place);
        rebuildQueueIndex();
        renumberQueue();
    }
    // Local entries show their file name (a stream's row keeps its title).
    if (!isNetworkLocation(location))
        setRowText(index, restingText(index));
    return true;
}

// ---- queue --------------------------------------------------------------------------------------

void PlaylistState::rebuildQueueIndex()
{
    // First place wins for duplicates: insert from the back.
    queueIndex_.clear();
    queueIndex_.reserve(queue_.size());
    for (int k = static_cast<int>(queue_.size()) - 1; k >= 0; --k)
        queueIndex_.insert(queueKey(queue_.at(k)), k);
    emit queueChanged();
    publishSoon();
}

// Rows of queued entries read "k > bareFileName" in queue order (first match per place; a
// queued location no entry has is skipped).
void PlaylistState::renumberQueue()
{
    if (queue_.isEmpty())
        return;
    // One pass over the entries' hashes finds the first entry of every queued location; the
    // pass ends as soon as each one is found.
    keepFoldedHashes();
    QMultiHash<quint32, int> places; // hash -> queue places whose first entry is still sought
    places.reserve(queue_.size());
    for (int k = 0; k < queue_.size(); ++k)
        places.insert(foldedHash(queue_.at(k)), k);
    std::vector<int> firstEntry(static_cast<size_t>(queue_.size()), -1);
    const size_t n = foldedHashes_.size();
    for (size_t i = 0; i < n && !places.isEmpty(); ++i) {
        auto it = places.find(foldedHashes_[i]);
        while (it != places.end() && it.key() == foldedHashes_[i]) {
            const int k = it.value();
            if (paths_.at(qsizetype(i)).compare(queue_.at(k), Qt::CaseInsensitive) == 0) {
                firstEntry[static_cast<size_t>(k)] = static_cast<int>(i);
                it = places.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (int k = 0; k < queue_.size(); ++k) {
        const int e = firstEntry[static_cast<size_t>(k)];
        if (e >= 0)
            setRowText(e, queuedRowText(k + 1, restingText(e)));
    }
}

bool PlaylistState::toggleQueue(int row)
{
    if (row < 0 || row >= count() || row == currentIndex_)
        return false;
    const QString p = paths_.at(row);
    const int place = queuePlace(p);
    if (place < 0) {
        queue_.append(p);
        rebuildQueueIndex();
        setRowText(row, queuedRowText(static_cast<int>(queue_.size()), rowText(row)));
    } else {
        setRowText(row, restingText(row));
        queue_.removeAt(place);
        rebuildQueueIndex();
        renumberQueue();
    }
    return true;
}

int PlaylistState::takeQueueHead()
{
    if (queue_.isEmpty())
        return -1;
    // As vorn::takeQueueHead: the first entry with the head's location, in any case.
    const int index = findEntry(queue_.takeFirst());
    rebuildQueueIndex();
    renumberQueue();
    setCurrentIndex(index);
    return index;
}

// ---- shuffle pool -------------------------------------------------------------------------------

void PlaylistState::setShufflePool(const QStringList& locations)
{
    shufflePool_ = locations;
    emit shufflePoolChanged();
}

void PlaylistState::appendToShufflePool(const QStringList& locations)
{
    shufflePool_.append(locations);
    emit shufflePoolChanged();
}

void PlaylistState::removeFromShufflePool(const QString& location)
{
    const qsizetype at = shufflePool_.indexOf(location);
    if (at < 0)
        return;
    shufflePool_.removeAt(at);
    emit shufflePoolChanged();
}

ShuffleDraw PlaylistState::drawShuffle(const FileExistsTest& fileExists, const ShuffleRandom& random)
{
    const ShuffleDraw draw = drawShuffleEntry(paths_, shufflePool_, currentIndex_, fileExists, random);
    emit shufflePoolChanged();
    if (draw.index >= 0)
        setCurrentIndex(draw.index);
    return draw;
}

// ---- play mode ----------------------------------------------------------------------------------

void PlaylistState::setPlayMode(PlayMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit playModeChanged(mode);
    publishSoon();
}

// ---- row texts and the remembered playlist ------------------------------------------------------

void PlaylistState::noteEntriesChanged()
{
    textsFresh_ = false;
    ++entryChanges_;
}

void PlaylistState::refreshEntryTexts()
{
    const QString errorWord = langText(lang::errorMarker);
    // A rebuild asked for again in the same pass of the event loop (the start-up loads the
    // playlist, which rebuilds, and then rebuilds once more) finds the same files: it is skipped.
    // Once events ran, files may have come or gone, so the next rebuild looks again.
    if (textsFresh_ && errorWord == textsErrorWord_)
        return;
    const qsizetype n = paths_.size();
    textsFresh_ = true;
    QMetaObject::invokeMethod(
        this, [this] { textsFresh_ = false; }, Qt::QueuedConnection);
    textsErrorWord_ = errorWord;
    if (n >= backgroundCheckFrom_) {
        // A large list comes up at once; the look on disk follows on a worker thread.
        rows_ = QStringList(n);
        rowKinds_.assign(static_cast<size_t>(n), RowKind::FileName);
        startFileCheck();
    } else {
        ++fileChecks_; // a look still running in the background is out of date
        checkRunning_ = false;
        FileExistence files(paths_);
        std::vector<RowKind> kinds(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i)
            kinds[static_cast<size_t>(i)] = files.fileExists(i) ? RowKind::FileName : RowKind::Missing;
        rows_ = QStringList(n);
        rowKinds_ = std::move(kinds);
    }
    // Rows of CUE tracks show their sheet text (their location is no file of its own); the
    // look on disk leaves rows with a text of their own as they are.
    if (!sheetTexts_.isEmpty()) {
        for (qsizetype i = 0; i < n; ++i) {
            const auto at = sheetTexts_.constFind(ids_[static_cast<size_t>(i)]);
            if (at == sheetTexts_.cend())
                continue;
            rows_[i] = *at;
            rowKinds_[static_cast<size_t>(i)] = RowKind::Set;
        }
    }
    if (count() > 0)
        emit rowTextsChanged(0, count() - 1);
}

void PlaylistState::startFileCheck()
{
    if (!checkOwner_) {
        checkOwner_ = std::make_shared<FileCheckOwner>();
        checkOwner_->state = this;
    }
    const quint64 check = ++fileChecks_;
    const quint64 entriesAt = entryChanges_;
    checkRunning_ = true;
    QThreadPool::globalInstance()->start(
        [owner = checkOwner_, paths = paths_, check, entriesAt] {
            // worker thread: paths is this look's own copy of the list
            std::vector<int> missing;
            FileExistence files(paths);
            for (qsizetype i = 0; i < paths.size(); ++i) {
                if (!files.fileExists(i))
                    missing.push_back(static_cast<int>(i));
            }
            std::lock_guard lock(owner->mutex);
            if (PlaylistState* state = owner->state) {
                QMetaObject::invokeMethod(
                    state,
                    [state, check, entriesAt, missing = std::move(missing)] {
                        state->applyFileCheck(check, entriesAt, missing);
                    },
                    Qt::QueuedConnection);
            }
        });
}

void PlaylistState::applyFileCheck(quint64 check, quint64 entriesAt, const std::vector<int>& missing)
{
    if (check != fileChecks_)
        return; // a newer rebuild replaced this look
    if (entriesAt != entryChanges_) {
        startFileCheck(); // the entries changed under the look: their places are not these
        return;
    }
    checkRunning_ = false;
    // Rows given a text of their own meanwhile (a queue number, a start) keep it.
    int first = -1;
    int last = -1;
    for (const int i : missing) {
        RowKind& kind = rowKinds_[static_cast<size_t>(i)];
        if (kind != RowKind::FileName)
            continue;
        kind = RowKind::Missing;
        if (first < 0)
            first = i;
        last = i;
    }
    if (first >= 0)
        emit rowTextsChanged(first, last);
    emit filesChecked();
}

bool PlaylistState::saveRememberedPlaylist() const
{
    savePending_ = false;
    const QString file = appDir() + QStringLiteral("temp.tmp");
    // The one writer of the own format: a location it cannot store (one holding a line break)
    // is left out with a log line rather than coming back as two bogus entries.
    if (!writeOwnPlaylist(file, paths_))
        return false;
    try {
        writeSetting(setting::lastPlayed, file);
    } catch (const SettingsWriteError&) {
        return false;
    }
    return true;
}

void PlaylistState::saveRememberedPlaylistSoon()
{
    if (savesHeld_) {
        savePending_ = true;
        return;
    }
    saveRememberedPlaylist();
}

void PlaylistState::setSavesHeld(bool held)
{
    savesHeld_ = held;
    if (!held && savePending_)
        saveRememberedPlaylist();
}

// ---- snapshots ----------------------------------------------------------------------------------

std::shared_ptr<const PlaylistSnapshot> PlaylistState::snapshot() const
{
    // any thread
    if (!snapshotsWanted_.exchange(true)) {
        // The first reader: publish now on the main thread, and after every change from now on.
        auto* self = const_cast<PlaylistState*>(this);
        QMetaObject::invokeMethod(self, [self] { self->publish(); }, Qt::QueuedConnection);
    }
    std::lock_guard lock(publishedMutex_);
    return published_;
}

void PlaylistState::publishSoon()
{
    if (publishQueued_ || !snapshotsWanted_.load())
        return;
    publishQueued_ = true;
    // Once the current step is over: an operation made of several changes publishes once.
    QMetaObject::invokeMethod(this, [this] { publish(); }, Qt::QueuedConnection);
}

void PlaylistState::publish()
{
    publishQueued_ = false;
    auto s = std::make_shared<PlaylistSnapshot>();
    s->version = ++version_;
    s->locations = paths_;
    s->ids = ids_;
    s->currentIndex = currentIndex_;
    s->queue = queue_;
    s->mode = mode_;
    std::lock_guard lock(publishedMutex_);
    published_ = std::move(s);
}

} // namespace vorn
