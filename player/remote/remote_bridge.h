// The player as the remote control's server sees it (RemoteHost): the state of the track player
// and the playlist, copied by the main thread whenever they change, and the commands of the
// page, queued to the main thread where they run like the same commands of the window and the
// desktop's media controls.
//
// Threads: made, fed and destroyed on the main thread; the RemoteHost members run on the
// server's thread and touch only what the mutex guards, the engine (which any thread may ask
// for a position) and queued calls.
#pragma once

#include "player/remote/remote_host.h"

#include <QHash>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>

namespace vorn {

class PlaylistState;
class TrackPlayer;

class RemoteBridge : public QObject, public RemoteHost {
    Q_OBJECT
public:
    // What the bridge asks of the window: the global volume (0..10000) and the play mode
    // (1..4, as the menu items set it, so their check marks follow).
    struct WindowActions {
        std::function<int()> volume;
        std::function<void(int)> setVolume;
        std::function<void(int)> setPlayMode;
    };

    RemoteBridge(PlaylistState& playlist, TrackPlayer& player, WindowActions actions,
        QObject* parent = nullptr);
    ~RemoteBridge() override;

    // main thread: the cover of the entry started last (its cached file; empty: none).
    void setCoverFile(const QString& file);
    // main thread: the volume was applied.
    void volumeChanged();
    // Called (main thread) after the state or the rows were published: the server tells pages.
    void setListeners(std::function<void()> stateChanged, std::function<void()> playlistChanged);

    // RemoteHost (server thread)
    RemoteNowPlaying nowPlaying() const override;
    std::shared_ptr<const RemoteRows> rows() const override;
    std::vector<int> search(const RemoteRows& rows, const QString& text) const override;
    QString coverFile(quint64 entryId) const override;
    void command(RemoteCommand command) override;
    void seek(double seconds) override;
    void setVolume(int percent) override;
    bool setMode(const QString& mode) override;
    bool playEntry(quint64 entryId) override;
    bool queueEntry(quint64 entryId) override;

private:
    // Runs command(row) on the main thread for the entry's row there; false (and nothing runs)
    // when the list holds no such entry now.
    bool onEntry(quint64 entryId, std::function<void(int row)> command);
    // main thread
    void entryStarting(int row);
    void titleChanged(const QString& title);
    void stateSoon();
    void publishState();
    void rowsSoon(int first = -1, int last = -1);
    void publishRows();
    void runCommand(RemoteCommand command);

    PlaylistState& playlist_;
    TrackPlayer& player_;
    WindowActions actions_;
    std::function<void()> stateListener_;
    std::function<void()> playlistListener_;
    bool stateQueued_ = false;
    bool rowsQueued_ = false;
    bool rowsWhole_ = false; // the next publish rebuilds every row
    int rowsFirst_ = -1, rowsLast_ = -1; // else only these rows' texts changed
    quint64 startedId_ = 0; // the entry started last
    QString startedTitle_, startedArtist_, startedAlbum_;

    // Guarded by mutex_: read on the server's thread, replaced on the main thread.
    mutable QMutex mutex_;
    RemoteNowPlaying now_;
    std::shared_ptr<const RemoteRows> rows_;
    QHash<quint64, QString> covers_; // entry id -> cached cover file, of entries started this run
    // The channel whose position the server reads; the engine answers for a freed one with 0.
    std::atomic<quint32> channel_ { 0 };
};

} // namespace vorn
