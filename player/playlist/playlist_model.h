// The playlist: entry locations, their display rows, the current entry, the user's queue and
// the shuffle pool. Entry i is the pair (entryPaths[i], row i); every operation that appends,
// deletes, moves or clears entries does it in both lists. Lives on the main thread.
//
// The model is what the playlist view shows (one row per entry, Qt::DisplayRole = the row's
// text) and what the track player, the adding commands and the playlist files work on.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace vorn {

class PlaylistModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PlaylistModel(QObject* parent = nullptr);

    // ---- entries ------------------------------------------------------------------------
    int count() const { return static_cast<int>(entryPaths_.size()); }
    const QStringList& entryPaths() const { return entryPaths_; }
    QString path(int i) const;
    QString rowText(int i) const;
    void setRowText(int i, const QString& text);
    // Appends one entry with the given row text (the caller decides the text).
    void append(const QString& path, const QString& text);
    // Appends many entries at once (one model reset/insert, fast for 100,000 rows).
    void appendMany(const QStringList& paths, const QStringList& texts);
    // Replaces the whole playlist (paths and texts of the same length); currentIndex -1.
    void replaceAll(const QStringList& paths, const QStringList& texts);
    void removeAt(int i); // adjusts currentIndex; shufflePool/playQueue untouched
    // Moves entry from -> to (drag reordering); adjusts currentIndex as the drag rules say.
    void moveEntry(int from, int to);
    void clearAll(); // rows, entryPaths, shufflePool, playQueue emptied; currentIndex -1

    // ---- current entry ------------------------------------------------------------------
    int currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int index); // repaints the old and new current rows

    // ---- queue (locations; head plays next) ---------------------------------------------
    QStringList& playQueue() { return playQueue_; }
    const QStringList& playQueue() const { return playQueue_; }
    // Place of a location in the queue (case-insensitive), -1 when not queued. O(1).
    int queuePlace(const QString& location) const;
    bool isQueued(int row) const { return queuePlace(path(row)) >= 0; }
    // Call after changing playQueue() directly so lookups and queued-row colours are fresh.
    void queueChanged();

    // ---- shuffle pool -------------------------------------------------------------------
    QStringList& shufflePool() { return shufflePool_; }
    const QStringList& shufflePool() const { return shufflePool_; }

    // First entry whose location equals the given one without regard to case; -1 if none.
    int findEntry(const QString& location) const;

    // ---- row texts and the remembered playlist ------------------------------------------
    // Every row rebuilt from its location: bareFileName when the file exists, "[S] " + location
    // for a stream, "[Error] " + location otherwise. Queue numbers are dropped.
    void refreshEntryTexts();
    // Rows of queued entries read "k > bareFileName" in queue order (first match per place;
    // a queued location no entry has is skipped).
    void renumberQueue();
    // Queue toggle of one row (not the current one): appends it to playQueue with the number in
    // front of its row text, or takes it out and renumbers the rest. False when nothing changed.
    bool toggleQueue(int row);
    // Deletes the first shufflePool element equal to the location (exact comparison).
    void removeFromShufflePool(const QString& location);
    // Writes entryPaths to appDir()+"temp.tmp" in the own playlist format (one location per line,
    // CR LF; a location holding a line break is left out), replacing the file atomically, then
    // settings/LastPlayed = that path. Failures are ignored; false when either
    // step failed.
    bool saveRememberedPlaylist() const;
    // While a drag is in progress, saveRememberedPlaylist requests made through
    // saveRememberedPlaylistSoon() are held back and written once when the drag ends.
    void saveRememberedPlaylistSoon();
    void setSavesHeld(bool held);

    // QAbstractListModel
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Roles for the row delegate.
    enum Roles { IsCurrentRole = Qt::UserRole + 1, IsQueuedRole };

signals:
    // Emitted after every change of entries (not of row texts alone): the owner saves the
    // remembered playlist in response where the operation asks for it.
    void entriesChanged();
    void currentIndexChanged(int index);

private:
    QStringList entryPaths_;
    // Row texts: a row is either a text set on it (rows_) or, after refreshEntryTexts, what the
    // rebuild found for it, spelt out from its location when read.
    enum class RowKind : quint8 { Set, FileName, Missing };
    QStringList rows_;
    std::vector<RowKind> rowKinds_;
    int currentIndex_ = -1;
    QStringList playQueue_;
    QStringList shufflePool_;
    // Case-folded location -> first place in playQueue; rebuilt by queueChanged().
    QHash<QString, int> queueIndex_;
    bool savesHeld_ = false;
    bool textsFresh_ = false;
    QString textsErrorWord_;
    mutable bool savePending_ = false;
};

} // namespace vorn
