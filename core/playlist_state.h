// The playlist as the player knows it: the entries (location, an optional sample range, row
// text, an id fixed for the run), the current entry, the user's queue with the numbers it puts
// in front of queued rows, the shuffle pool, the play mode and what the last look found on disk
// for each entry. Every operation keeps the rules between these parts, so no caller has to
// repair them afterwards.
//
// Threads: the state lives on the main thread and every member runs there. Other threads read
// snapshot() (an immutable copy published after each change, once per pass of the event loop,
// from the first time any thread asked for one: until then a change costs no copy) and send
// commands as queued calls to the public slots.
//
// Signals are named for what changed. Changes of the entries come in pairs (about to / done) so
// that a view adapter can follow them row by row.
#pragma once

#include "core/play_order.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorn {

// The part of a file an entry plays, in samples from the file's start; end -1 = to the end.
struct SampleRange {
    qint64 start = 0;
    qint64 end = -1;
    bool operator==(const SampleRange&) const = default;
};

using EntryId = quint64;

struct PlaylistEntry {
    EntryId id = 0;
    QString location;
    std::optional<SampleRange> range;
    QString rowText;
};

// What other threads see of the playlist at one moment.
struct PlaylistSnapshot {
    quint64 version = 0; // grows with every published change
    QStringList locations;
    std::vector<EntryId> ids;
    int currentIndex = -1;
    QStringList queue;
    PlayMode mode = PlayMode::None;
};

class PlaylistState : public QObject {
    Q_OBJECT
public:
    explicit PlaylistState(QObject* parent = nullptr);
    ~PlaylistState() override;

    // ---- entries --------------------------------------------------------------------------
    int count() const { return static_cast<int>(paths_.size()); }
    const QStringList& entryPaths() const { return paths_; }
    QString path(int i) const;
    QString rowText(int i) const;
    EntryId entryId(int i) const;
    int indexOfId(EntryId id) const; // -1 when no entry has it (any more)
    std::optional<SampleRange> range(int i) const;
    // The text a row is reset to: its sheet text, else the file name of its location.
    QString restingText(int i) const;
    PlaylistEntry entry(int i) const;
    // First entry whose location equals the given one without regard to case; -1 if none.
    int findEntry(const QString& location) const;

    // ---- current entry, queue, shuffle pool, play mode -------------------------------------
    int currentIndex() const { return currentIndex_; }
    // Queued locations, head first (it plays next).
    const QStringList& queue() const { return queue_; }
    // Place of a location in the queue (case-insensitive), -1 when not queued. O(1).
    int queuePlace(const QString& location) const;
    bool isQueued(int row) const { return queuePlace(path(row)) >= 0; }
    const QStringList& shufflePool() const { return shufflePool_; }
    PlayMode playMode() const { return mode_; }

    // any thread: the playlist as of the last published change.
    std::shared_ptr<const PlaylistSnapshot> snapshot() const;

public slots:
    // ---- entries --------------------------------------------------------------------------
    void setRowText(int i, const QString& text);
    // Appends one entry with the given row text (the caller decides the text).
    void append(const QString& path, const QString& text);
    // Appends many entries at once (fast for 100,000 rows); missing texts are empty.
    void appendMany(const QStringList& paths, const QStringList& texts);
    // Replaces the whole playlist; no current entry. Queue and pool are left as they are.
    void replaceAll(const QStringList& paths, const QStringList& texts);
    // Takes entry i out; the current index follows its entry (-1 when it was the one removed).
    // The queue and the shuffle pool keep their locations.
    void removeAt(int i);
    // Moves entry from -> to (drag reordering); entries between shift by one place and the
    // current index follows its entry.
    void moveEntry(int from, int to);
    // Entries, queue and shuffle pool emptied; no current entry.
    void clearAll();
    void setRange(int i, std::optional<SampleRange> range);
    // Rows first, first+1, ... take their text from a CUE sheet (a null text: an ordinary row):
    // the row shows it now, and whatever would reset the row to its file name (a start, leaving
    // the queue, refreshEntryTexts) gives it this text instead.
    void setSheetTexts(int first, const QStringList& texts);

    // ---- current entry --------------------------------------------------------------------
    void setCurrentIndex(int index);
    // Makes entry i the current one for a start: a queued entry played directly leaves the
    // queue (the numbers of the rest follow), and a local entry's row shows its file name.
    // -1 (or an index past the end) starts the first entry; false with an empty playlist.
    bool startEntry(int index);

    // ---- queue ----------------------------------------------------------------------------
    // Queue toggle of one row (not the current one): appends it with its number in front of its
    // row text, or takes it out and renumbers the rest. False when nothing changed.
    bool toggleQueue(int row);
    // Takes the head off the queue, renumbers the rest and makes the first entry with the head's
    // location (any case) current; -1 when no entry has it (the start then takes the first
    // entry). The head's row keeps its number until startEntry shows its file name.
    int takeQueueHead();

    // ---- shuffle pool ---------------------------------------------------------------------
    void setShufflePool(const QStringList& locations);
    void appendToShufflePool(const QStringList& locations);
    // Deletes the first pool element equal to the location (exact comparison).
    void removeFromShufflePool(const QString& location);
    // Draws the next shuffle entry (drawShuffleEntry's rules), keeps the pool as the draw left
    // it and makes the drawn entry current.
    ShuffleDraw drawShuffle(const FileExistsTest& fileExists, const ShuffleRandom& random);

    // ---- play mode ------------------------------------------------------------------------
    void setPlayMode(PlayMode mode);

public:
    // ---- row texts and the remembered playlist ----------------------------------------------
    // Every row rebuilt from its location: bareFileName when the file exists, "[S] " + location
    // for a stream, "[Error] " + location otherwise. Queue numbers are dropped.
    // A playlist of backgroundCheckFrom() entries or more shows every row as existing at once and
    // looks on disk on a worker thread: rows of missing files turn to the error form when the
    // look ends (a change of the entries meanwhile makes it look again).
    void refreshEntryTexts();
    int backgroundCheckFrom() const { return backgroundCheckFrom_; }
    void setBackgroundCheckFrom(int entries) { backgroundCheckFrom_ = entries; }
    // A look on disk started by refreshEntryTexts has not reported yet.
    bool checkingFiles() const { return checkRunning_; }
    // Writes the locations to appDir()+"temp.tmp" in the own playlist format (one location per
    // line, CR LF; a location holding a line break is left out), replacing the file atomically,
    // then settings/LastPlayed = that path. False when either step failed.
    bool saveRememberedPlaylist() const;
    // While a drag is in progress, saves asked for through saveRememberedPlaylistSoon() are held
    // back and written once when the drag ends.
    void saveRememberedPlaylistSoon();
    void setSavesHeld(bool held);

signals:
    void entriesAboutToBeInserted(int first, int last);
    void entriesInserted(int first, int last);
    void entriesAboutToBeRemoved(int first, int last);
    void entriesRemoved(int first, int last);
    void entryAboutToMove(int from, int to);
    void entryMoved(int from, int to);
    void entriesAboutToBeReset();
    void entriesReset();
    // After every change of the entries (not of row texts alone): the owner saves the
    // remembered playlist where the operation asks for it.
    void entriesChanged();
    void rowTextsChanged(int first, int last);
    // A look on disk in the background has ended and its rows show what it found.
    void filesChecked();
    // The current entry moved from previous to index (either may be -1).
    void currentEntryChanged(int previous, int index);
    void currentIndexChanged(int index);
    void queueChanged();
    void shufflePoolChanged();
    void playModeChanged(PlayMode mode);

private:
    // How a row's text is kept: as a text set on it, or as what the last look on disk found
    // (spelt out from the location when read, so a large playlist needs no string per row).
    enum class RowKind : quint8 { Set, FileName, Missing };

    void changeCurrent(int index);
    void noteEntriesChanged();
    void startFileCheck();
    void applyFileCheck(quint64 check, quint64 entriesAt, const std::vector<int>& missing);
    // Builds foldedHashes_ on the first lookup by location; kept up to date from then on.
    void keepFoldedHashes() const;
    void rebuildQueueIndex();
    void renumberQueue();
    void publishSoon();
    void publish();

    QStringList paths_;
    QStringList rows_;
    std::vector<RowKind> rowKinds_;
    std::vector<EntryId> ids_;
    // For each entry a hash of its location as compared without regard to case (equal for
    // locations that compare equal), so that finding an entry by location compares numbers and
    // only looks at the text of a likely match. Made on the first lookup: a playlist nobody
    // searches by location pays nothing at start-up.
    mutable std::vector<quint32> foldedHashes_;
    mutable bool foldedHashesKept_ = false;
    QHash<EntryId, SampleRange> ranges_; // only entries that play part of a file
    QHash<EntryId, QString> sheetTexts_; // only rows whose text comes from a CUE sheet
    EntryId nextId_ = 1;
    int currentIndex_ = -1;
    QStringList queue_;
    QHash<QString, int> queueIndex_; // case-folded location -> first place in queue_
    QStringList shufflePool_;
    PlayMode mode_ = PlayMode::None;

    bool savesHeld_ = false;
    mutable bool savePending_ = false;
    bool textsFresh_ = false;
    QString textsErrorWord_;

    // The background look on disk. entryChanges_ grows with every change of the entries, so a
    // result found for an older list is recognised and the look made again.
    struct FileCheckOwner; // what a running look reports to; cut off when the state goes
    std::shared_ptr<FileCheckOwner> checkOwner_;
    int backgroundCheckFrom_ = 20000;
    quint64 entryChanges_ = 0;
    quint64 fileChecks_ = 0;
    bool checkRunning_ = false;

    bool publishQueued_ = false;
    mutable std::atomic<bool> snapshotsWanted_ { false };
    quint64 version_ = 0;
    // Guards published_: read on any thread, replaced on the main thread.
    mutable std::mutex publishedMutex_;
    std::shared_ptr<const PlaylistSnapshot> published_;
};

} // namespace vorn
