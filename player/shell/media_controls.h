// The player as a desktop media player (MPRIS2): what the desktop's media controls, lock screen,
// media keys and playerctl show and drive. Main thread.
//
// It answers from the player's own state when asked and announces changes on the player's
// signals; it runs no timer. Each start of an entry counts, and the count is the track's id,
// so the same row played again is a new track for clients.
#pragma once

#include "platform/mpris_service.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vorn {

class EngineSetup;
class MainWindow;
class TrackPlayer;

class MediaControls : public QObject, public MprisPlayer {
    Q_OBJECT
public:
    MediaControls(MainWindow* window, TrackPlayer* player, EngineSetup* engine);
    ~MediaControls() override;

    // Puts the player on the session bus; false without a bus (one log line, the player goes
    // on without media controls).
    bool start(const QDBusConnection& bus);
    MprisService* service() const { return service_.get(); }
    // The cover of the track started last is known (its cached file; empty: none).
    void setCoverFile(const QString& file);

    // MprisPlayer
    MprisPlaybackStatus playbackStatus() const override;
    MprisTrack currentTrack() const override;
    qint64 positionUs() const override;
    double volume() const override;
    MprisAbilities abilities() const override;
    QStringList supportedMimeTypes() const override;
    void setVolume(double volume) override;
    void playPause() override;
    void play() override;
    void pause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seekTo(qint64 positionUs) override;
    bool openLocation(const QString& location) override;
    void raise() override;
    void quit() override;

private:
    void entryStarting(int row);
    void titleChanged(const QString& title);
    void changed();

    MainWindow* window_;
    TrackPlayer* player_;
    EngineSetup* engine_;
    std::unique_ptr<MprisService> service_;
    // The current track as clients see it; startNumber 0 until the first start.
    MprisTrack track_;
    quint64 starts_ = 0;
    bool checkQueued_ = false;
    bool seekingForBus_ = false; // the bus object announces its own seek
};

} // namespace vorn
