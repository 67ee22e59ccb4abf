// The playlist commands of the main window: adding media (Add Media, Add URL, Add Directory,
// drops, Music Folder Open and Refresh), playlist files (Load and Save Playlist, the readers
// used by start-up and the history) and the recent-playlist history submenu.
//
// Main thread. Folder walks, the Add URL download and the length measurement of M3U/PLS saves
// run on worker threads; their results are applied on the main thread, in the order the
// commands were given (one background job at a time, later ones wait their turn). Add Media
// waits behind walks and downloads still to come, so entries arrive in command order. New
// Playlist and every reader replace the list at once: they cancel the running and waiting walks
// and downloads that would have added to the list they replace (a save keeps going). While a
// job runs a small progress window shows what has been found so far and can cancel it; a
// cancelled job changes nothing.
//
// Wiring (the main window's services): the menu items call addMedia, addUrl, addDirectory,
// openMusicFolder, refreshMusicFolder, newPlaylist, loadPlaylist and savePlaylist; the History Menu
// option calls applyHistoryOption(checked) on the item that shows the History submenu (given with
// setHistoryMenuAction). Start-up: loadHistory(), then restoreRememberedPlaylist() or the
// reader for a command-line playlist. Drops: dragEnterEvent accepts when acceptsDrop(mime),
// dropEvent calls dropMimeData(mime).
#pragma once

#include "core/cue_rows.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMimeData;
class QWidget;
class QFileDialog;

namespace vorn {

class PlaylistState;
struct HistoryItem;
struct JobState;
struct WalkControl;

class PlaylistCommands : public QObject {
    Q_OBJECT
public:
    // Plays entry `index` (currentIndex := index, then playCurrentEntry). May be empty.
    using PlayEntryFn = std::function<void(int index)>;

    // historyMenu: the History submenu (History1's menu); it is filled by loadHistory.
    PlaylistCommands(PlaylistState& model, QWidget* window, QMenu* historyMenu,
        PlayEntryFn playEntry = {}, QObject* parent = nullptr);
    ~PlaylistCommands() override;

    // The QAction that shows the History submenu (History1), hidden while the option is off.
    void setHistoryMenuAction(QAction* historyMenuItem);

    // ---- playlist files (synchronous; a failed open shows the file-open error box) ----------
    // Each reader replaces the playlist (rows rebuilt, currentIndex -1, queue kept) and sets
    // settings/LastPlayed to the path. False when the file could not be read (nothing changed).
    bool loadOwnPlaylist(const QString& path);
    bool loadM3uPlaylist(const QString& path);
    bool loadPlsPlaylist(const QString& path);
    // Chooses the reader by the extension (".vpl", ".m3u", ".m3u8", ".pls", exact case). False
    // when the extension matched none (nothing opened).
    bool openPlaylistFile(const QString& path);
    // Start-up restore from settings/LastPlayed (".vpl"/".tmp", ".m3u", ".m3u8", ".pls").
    void restoreRememberedPlaylist();

    // Writers. The own format is written at once (failures silent). M3U and PLS measure every
    // entry's length on worker threads first, then write; `done(ok)` runs on the main thread
    // afterwards (ok false: write failed, error box shown, or cancelled). LastPlayed names the
    // written file only when the playlist is still the one that was saved: after an edit in the
    // meantime the remembered playlist holds the newer list and stays the one restored.
    bool saveOwnPlaylist(const QString& path);
    void saveM3uPlaylist(const QString& path, std::function<void(bool ok)> done = {});
    void savePlsPlaylist(const QString& path, std::function<void(bool ok)> done = {});

    // ---- history ------------------------------------------------------------------------------
    void loadHistory();
    void addToHistory(const QString& path);
    // Oldest first, newest last.
    const QStringList& historyList() const { return historyList_; }
    // Shows/hides History1 after the option (start-up, applySettings); writes nothing.
    void applyHistoryOption(bool checked);

    // ---- adding ---------------------------------------------------------------------------------
    // Walks names as dropped items (folders walked, supported files appended), then saves the
    // remembered playlist. Runs in the background; done() runs on the main thread afterwards.
    void addDroppedItems(const QStringList& names, std::function<void()> done = {});
    // Files added one by one outside the dialogs (the command line, the hand-off, the desktop's
    // media controls): appended at once, a sheet (or, with EmbeddedCue on, a file holding one)
    // as its tracks, without touching the shuffle pool. Gives the number of rows added.
    int appendFileRows(const QStringList& paths);
    // The rows of the tracks of one sheet take their texts from it again (its character set was
    // chosen anew).
    void rereadSheetTexts(const QString& sheetPath);
    // Drops: local files and folders; http(s)/ftp URLs (a browser's link) are added like Add URL.
    static bool acceptsDrop(const QMimeData* mime);
    void dropMimeData(const QMimeData* mime);
    // Add URL without the input box (the text the user typed).
    void addUrlText(const QString& text, std::function<void()> done = {});

    // ---- background work ------------------------------------------------------------------------
    bool busy() const;
    // Cancels the running job and drops the waiting ones (their results are not applied).
    void cancelAll();
    // Tests and shutdown: processes events until no job is left or the time-out passes.
    bool waitIdle(int timeoutMs);
    // Tests: the file dialog shared by Add Media and Load Playlist, and the save dialog.
    QFileDialog* openDialog();
    QFileDialog* saveDialog();

public slots:
    // New Playlist: the walks and downloads still to add are cancelled, the list, queue and
    // shuffle pool are emptied, and the empty list is remembered.
    void newPlaylist();
    void addMedia();
    void addUrl();
    void addDirectory();
    void openMusicFolder();
    void refreshMusicFolder();
    void loadPlaylist();
    void savePlaylist();
    void clearHistory();

signals:
    // A background job started or the last one ended.
    void busyChanged(bool busy);

private slots:
    void openHistoryItem();

private:
    // addsToList: the job appends to the playlist (a walk, an Add URL); such jobs are cancelled
    // when the list is replaced.
    void enqueue(QString label, int total, std::function<void(JobState&)> work,
        std::function<void(bool cancelled)> finish, bool addsToList);
    // Cancels the running and waiting jobs that add to the playlist; others go on.
    void cancelAdding();
    // Whether a job that adds to the playlist runs or waits.
    bool addingQueued() const;
    void appendChosenMedia(const QStringList& names);
    void startNext();
    void jobDone(quint64 generation);
    void updateProgress();
    void showError(const QString& text);
    void writeLastPlayed(const QString& path, bool quiet);
    void replacePlaylist(const QStringList& paths, const QStringList& texts, const QString& file);
    // Runs the reader that path's extension chooses (playlistReaderFor); false when none.
    bool loadByReader(const QString& path, bool remembered);
    // Files added one by one: sheets (and, when EmbeddedCue is on, files holding one) become
    // their tracks.
    void appendFiles(const QStringList& paths);
    void appendRows(const QList<AddedRow>& rows);
    static void splitRows(const QList<AddedRow>& rows, QStringList& locations, QStringList& texts,
        QStringList& sheetTexts);
    std::function<QList<AddedRow>(WalkControl&)> walkFolder(const QString& folder);
    void saveWithLengths(const QString& path, bool pls, std::function<void(bool ok)> done);
    void rebuildHistoryMenu(const std::vector<HistoryItem>& items);
    QString chooseFolder(const QString& caption);
    void walkAndAppend(const QString& label, std::function<QList<AddedRow>(WalkControl&)> walk,
        bool musicFolder, std::function<void()> after);

    struct Impl;
    std::unique_ptr<Impl> d;
    PlaylistState& model_;
    QPointer<QWidget> window_;
    QPointer<QMenu> historyMenu_;
    QPointer<QAction> historyMenuItem_;
    PlayEntryFn playEntry_;
    QStringList historyList_;
};

} // namespace vorn
