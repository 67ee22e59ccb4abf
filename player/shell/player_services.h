// The player's composition root: builds every part of the player around the main window and
// connects them (the track player, the engine set-up, the playlist commands and every feature:
// tray, hotkeys, scrobbling, Now Playing, themes, tag and search windows, recording, file
// associations, desktop media controls). Every part exists for the window's whole life, so the
// accessors never give null; a feature whose desktop service is missing (no session bus, tray,
// notification service or hotkey backend) stays inert and says so in the log. It holds no
// behaviour of its own. Main thread.
#pragma once

#include <QObject>
#include <memory>

namespace vorn {

class EngineSetup;
class GlobalHotkeyFeature;
class MainWindow;
class MediaControls;
class NowPlayingPublisher;
class PlaylistCommands;
class RemoteControl;
class Scrobbling;
class SearchWindowLauncher;
class StreamRecording;
class TagWindowLauncher;
class ThemeController;
class TrackPlayer;
class Tray;
class XdgFileAssociationFeature;

class PlayerServices : public QObject {
    Q_OBJECT
public:
    explicit PlayerServices(MainWindow* window);
    ~PlayerServices() override;

    TrackPlayer* trackPlayer() const { return player_; }
    EngineSetup* engineSetup() const { return engine_; }
    PlaylistCommands* playlistCommands() const { return commands_; }
    Tray* tray() const { return tray_.get(); }
    GlobalHotkeyFeature* hotkeys() const { return hotkeys_.get(); }
    Scrobbling* scrobbler() const { return scrobbler_.get(); }
    NowPlayingPublisher* nowPlaying() const { return nowPlaying_.get(); }
    ThemeController* themes() const { return themes_.get(); }
    TagWindowLauncher* tagWindow() const { return tagWindow_.get(); }
    SearchWindowLauncher* searchWindow() const { return searchWindow_.get(); }
    StreamRecording* recorder() const { return recorder_.get(); }
    XdgFileAssociationFeature* fileAssociations() const { return fileAssociations_.get(); }
    // The player on the session bus for desktop media controls (MPRIS).
    MediaControls* mediaControls() const { return mediaControls_; }
    // The web page and HTTP API for phones (nothing of it runs while its option is off).
    RemoteControl* remoteControl() const { return remoteControl_; }

private:
    TrackPlayer* player_ = nullptr;
    EngineSetup* engine_ = nullptr;
    PlaylistCommands* commands_ = nullptr;
    MediaControls* mediaControls_ = nullptr;
    RemoteControl* remoteControl_ = nullptr;
    // Destroyed in reverse order, before the track player (a child of this object): the
    // recording is closed and the scrobbling threads end while the player still exists.
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<GlobalHotkeyFeature> hotkeys_;
    std::unique_ptr<Scrobbling> scrobbler_;
    std::unique_ptr<NowPlayingPublisher> nowPlaying_;
    std::unique_ptr<ThemeController> themes_;
    std::unique_ptr<TagWindowLauncher> tagWindow_;
    std::unique_ptr<SearchWindowLauncher> searchWindow_;
    std::unique_ptr<StreamRecording> recorder_;
    std::unique_ptr<XdgFileAssociationFeature> fileAssociations_;
};

} // namespace vorn
