// The track player: turns the current playlist entry into sound and decides what plays next
// (user queue first, then the play mode of the playlist state). Owns currentChannel, its end
// sync and the playback phase; the window, the tray and the desktop's media controls follow its
// signals.
//
// Threads: every public member runs on the main thread. Opening a location (which may block on
// the network) runs on a worker of the player's own thread pool; its result comes back to the
// main thread with a queued call and is applied there, or freed when a newer start came
// meanwhile (generation counter). The engine's end-of-track and stream-metadata syncs run on
// engine threads; they only post a queued call, and the main thread handles them in order.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/cue_rows.h"
#include "core/play_order.h"
#include "core/playback_phase.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

class QThreadPool;

namespace vorn {

class PlaylistState;

class TrackPlayer : public QObject {
    Q_OBJECT
public:
    explicit TrackPlayer(PlaylistState& playlist, QObject* parent = nullptr);
    // Frees the current channel and waits for running open workers (their results are freed).
    ~TrackPlayer() override;

    // ---- state ----------------------------------------------------------------------------
    vornaudio::Handle currentChannel() const { return currentChannel_; }
    // Where playback stands. Changes made by the player come with phaseChanged; a playing
    // channel that the engine finds stalled (no data) or run out reads as Stalled or Stopped
    // when asked, until the player's next step.
    PlaybackPhase phase() const;
    // What the engine reports for currentChannel right now (diagnostics and tests).
    vornaudio::State channelState() const { return vornaudio::state(currentChannel_); }
    // The playlist's play mode, which decides what follows a track.
    PlayMode playMode() const;
    // Short type name of currentChannel: "mp3", "ogg", "mod", ... or empty.
    QString streamTypeName() const;
    // True while a start has not come back from its open yet.
    bool opening() const { return phase_ == PlaybackPhase::Opening; }
    bool trackEndedFlag() const { return trackEndedFlag_; }
    // The title built from the tags of the entry started last (its file read once, when it
    // started), for the tray item, the tray hint and the now-playing feeds. Empty before the
    // first start; kept through Stop. A network entry has the pattern with empty tags here;
    // its stream titles come through playingTitleChanged.
    const QString& tagTitle() const { return tagTitle_; }
    // The tags of the entry started last, read once when it started (before entryStarting),
    // for everything that shows or sends them: the title, the desktop's media controls,
    // scrobbling, ReplayGain. Empty for a network entry and before the first start.
    const vornaudio::TagFields& startTags() const { return startTags_; }
    // The file the entry started last plays: its location, or the image of a CUE track (whose
    // tags above are the sheet's over the image's). Empty for a network entry.
    const QString& startFile() const { return startFile_; }

    // ---- hooks for parts built later (main thread, set once before the first start) --------
    // The title built from the starting entry's tags; unset = no title step.
    void setTitleSource(std::function<QString(const vornaudio::TagFields&)> source)
    {
        titleSource_ = std::move(source);
    }
    // Receives the raw downloaded bytes of network streams (recording). Called on the engine's
    // network thread, and once with (nullptr, 0) when a download ends.
    void setDownloadHandler(vornaudio::DownloadCallback handler);
    // Called on the engine's thread with each new metadata of a network stream, before the
    // title is shown (recording splits at titles in the stream's own order).
    void setStreamMetaHandler(std::function<void(vornaudio::Handle)> handler);
    // Loudness of local files from their ReplayGain tags (Off: as recorded). Applies to the
    // playing track at once and to every later start.
    void setReplayGain(vornaudio::ReplayGainMode mode, double preampDb);
    // CUE tracks play their span of the image through the engine (position 0 and length are
    // the track's). When the entry that will follow a CUE track is the next track of the same
    // image, the same channel plays on into it (no reopen, no gap), with or without gapless
    // playback; the start of that entry then runs every step of a start but the open.
    //
    // Gapless playback of local files: a few seconds before a local file ends, the entry that
    // will follow it (the queue's head or the play mode's choice, a shuffle pick drawn on a copy
    // of the pool) is opened and linked in the engine to start in the output block in which the
    // current one runs out; the track end then adopts it with every step of a start but the
    // open. Any change of the playlist, the queue or the mode before that frees it again.
    void setGapless(bool on);
    bool gapless() const { return gapless_; }
    // Crossfade, in tenths of a second (0 off): the entry that gapless playback would open
    // ahead is opened that much earlier and overlaps the end of the playing file, fading in as
    // it fades out; it becomes current when the fade begins, and the outgoing track counts as
    // run to its end. Tracks of one album (sameAlbumJoin) join gapless all the same. While it
    // is on, a start that replaces a playing track (Next, Previous, a double click) fades from
    // one to the other over skipFadeMs.
    void setCrossfade(int tenths, int skipFadeMs);
    int crossfadeMs() const { return crossfadeMs_; }
    // The channel opened ahead for the next entry (0 when none); for tests and diagnostics.
    vornaudio::Handle preparedChannel() const;
    // Whether a start after a track ran to its end shows the now-playing balloon (the option
    // is on and the desktop can show it); unset = never.
    void setBalloonsWanted(std::function<bool()> wanted) { balloonsWanted_ = std::move(wanted); }
    // Random source for the shuffle draw (tests inject a fixed sequence).
    void setRandomSource(ShuffleRandom random) { random_ = std::move(random); }
    // File test for the shuffle draw (default: a regular file exists at the location).
    void setFileExists(FileExistsTest test) { fileExists_ = std::move(test); }

public slots:
    // Plays the current entry (-1 starts entry 0).
    void playCurrentEntry();
    // Makes entry row current and plays it.
    void playEntry(int row);
    // Resume when paused, else pause.
    void togglePause();
    void stopPlayback();
    // Next entry by queue, Shuffle or list order; nothing at the last entry otherwise.
    void playNext();
    // Previous entry in list order; nothing at entry 0 or with no current entry.
    void playPrevious();
    // Draws an entry from shufflePool and plays it.
    void playShuffleDraw();
    // Popup menu "Play": selected row = currentIndex -> togglePause, except that a stopped
    // current entry is started again; otherwise currentIndex := selected row and play.
    void playSelected(int selectedRow);
    // Tray menu "Play": stopped -> playCurrentEntry; playing or paused -> togglePause;
    // stalled -> nothing.
    void playOrPause();
    // Left/Right keys: moves a playing channel back (direction < 0) or forward by the stored
    // step (settings Backward/Forward, seconds) from its whole second, within the track's whole
    // seconds. Nothing for a track without a length of a second or more (a radio stream).
    void seekStep(int direction);
    // Moves the current channel to a second (seek bar clicks, the desktop's media controls, the
    // seek keys); nothing without a current channel. Emits seeked.
    void seekTo(double seconds);
    // Parses "StreamTitle='...';" out of stream metadata and shows it (mp1/mp2/mp3 streams only).
    void applyStreamTitle(const QString& metadata);
    // Device switch (engine set-up): stops currentChannel (haltedForDeviceSwitch). The channel
    // itself dies with the output.
    void prepareDeviceSwitch();
    // The output was closed (device switch or shutdown): forget currentChannel without freeing.
    void outputClosed();

signals:
    // ---- seams to other parts (emitted on the main thread, in the order of the steps) ----
    // Step 6 of a start (title from tags) and every new stream title: the tray's "Now Playing"
    // item shows title with "&" doubled, the tray hint shows title as it is.
    void playingTitleChanged(const QString& title);
    // The phase changed by a step of the player.
    void phaseChanged(PlaybackPhase phase);
    // Messenger/MPRIS now-playing: text to publish; useOption false means clear ("", false).
    void messengerNowPlaying(const QString& text, bool useOption);
    // A start after a track ran to its end while balloons are on.
    void nowPlayingBalloon(const QString& text);
    // Step 9 of a start: any recording ends (the old channel, and its download, are freed).
    void recordingEnded();
    // stopPlayback ran: nothing plays or opens any more (the caption, seek bar, tray hint and
    // play counting go back to rest; a recording shows its notice).
    void playbackStopped();
    // The output is about to be switched: the current channel was stopped.
    void haltedForDeviceSwitch();
    // A local file opened and plays: reset scrobble counters, note the start time, send the
    // now-playing notice.
    void localTrackStarted(const QString& location);
    // A new start leaves the current track, whatever ends it (its end, Next, a new choice).
    void leavingTrack();
    // togglePause paused (true) or resumed (false) the current channel.
    void pauseToggled(bool paused);
    // A track ran to its end, before the next entry is chosen (currentChannel still the
    // finished one): submit played tracks.
    void trackFinished();
    // The open of a start came back: channel is the new currentChannel, 0 when it failed.
    void openFinished(vornaudio::Handle channel);
    // A channel began to play, or a paused one went on: the position and level displays wake.
    void playbackStarted();
    // currentChannel changed (0 after a failed open).
    void currentChannelChanged(vornaudio::Handle channel);
    // An entry could not be opened; its row now reads "[Error] " + location.
    void entryOpenFailed(int row);
    // The row to select in the view (shuffle draws select the drawn row).
    void selectRowRequested(int row);
    // A start of entry row begins (after its row text is set, before the old channel goes).
    void entryStarting(int row);
    // The position of the current channel was moved to seconds (seek keys, clicks, the
    // desktop's media controls).
    void seeked(double seconds);

private:
    struct OpenResult;
    struct Shared;
    struct Prepared;
    struct PrepareClock;
    // What decides the next entry at a track end; a prepared entry holds while it is unchanged.
    struct NextInputs {
        PlayMode mode = PlayMode::None;
        int currentIndex = -1;
        QStringList entries;
        QStringList queue;
        QStringList pool;
        bool operator==(const NextInputs&) const = default;
    };
    NextInputs nextInputs() const;
    void prepareNextIfDue();
    void onPrepared(quint64 token, const std::shared_ptr<OpenResult>& result);
    void revalidatePrepared();
    void dropPrepared();
    bool adoptPrepared();
    void startWorker(const QString& location, const std::optional<CueTrackRef>& cue);
    void applyOpenResult(const std::shared_ptr<OpenResult>& result);
    void onTrackEnd(vornaudio::Handle channel);
    // A CUE track's channel went on into the following track.
    void onContinued(vornaudio::Handle channel);
    // What the track end will decide, worked out on copies; null when nothing plays next.
    std::unique_ptr<Prepared> decideNext() const;
    // Asks the playing CUE track's channel to play on into the next entry when that is the
    // following track of the same image; true when asked.
    bool prepareContinuation();
    void onStreamMeta(vornaudio::Handle channel);
    void onReconnect(vornaudio::Handle channel);
    void playQueueHead();
    void carryOut(const PlayStep& step);
    void setChannel(vornaudio::Handle channel);
    // The one place the phase changes.
    void enterPhase(PlaybackPhase phase);

    PlaylistState& playlist_;
    // main thread
    PlaybackPhase phase_ = PlaybackPhase::Stopped;
    std::function<bool()> balloonsWanted_;
    vornaudio::Handle currentChannel_ = 0;
    vornaudio::ReplayGainMode replayGainMode_ = vornaudio::ReplayGainMode::Off;
    double replayGainPreamp_ = 0.0;
    std::optional<vornaudio::TagFields> gainTags_; // of the playing local file, once read
    std::uint32_t endSync_ = 0;
    bool trackEndedFlag_ = false;
    quint64 generation_ = 0;
    int openingRow_ = -1; // the row whose open runs (Opening)
    // While a radio reconnects its row says so; the text it had comes back afterwards.
    int reconnectRow_ = -1;
    QString rowBeforeReconnect_;
    QString reconnectText_;
    std::function<QString(const vornaudio::TagFields&)> titleSource_;
    vornaudio::TagFields startTags_;
    vornaudio::TagFields startFileTags_; // the tags of startFile_ alone
    QString startFile_;
    std::optional<CueTrackRef> startCue_; // the CUE track started last
    bool continuationLookedAt_ = false; // since the last start or change of the next entry
    bool starting_ = false; // while playCurrentEntry runs
    QString tagTitle_;
    ShuffleRandom random_;
    FileExistsTest fileExists_;
    bool gapless_ = false;
    int crossfadeMs_ = 0;
    int skipFadeMs_ = 300;
    bool fadeInStart_ = false; // the start under way replaced a playing track: it fades in
    std::unique_ptr<Prepared> prepared_;
    quint64 prepareToken_ = 0;
    // Single shot: the next look at the time left of the playing file.
    std::unique_ptr<PrepareClock> prepareClock_;
    std::shared_ptr<OpenResult> adopting_; // set while a track end adopts the prepared entry
    // Shared with workers and engine callbacks (own mutex inside).
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QThreadPool> pool_; // open workers
};

} // namespace vorn
