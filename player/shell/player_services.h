// Builds the player's parts around the main window and connects them: the track player, the
// engine set-up and the playlist commands, and one seam per feature still to come (see
// feature_seams.h). It holds no behaviour of its own. Main thread.
#pragma once

#include "player/shell/feature_seams.h"

#include <QObject>
#include <memory>

namespace vorn {

class EngineSetup;
class MainWindow;
class MediaControls;
class PlaylistCommands;
class TrackPlayer;

class PlayerServices : public QObject {
    Q_OBJECT
public:
    explicit PlayerServices(MainWindow* window);
    ~PlayerServices() override;

    TrackPlayer* trackPlayer() const { return player_; }
    EngineSetup* engineSetup() const { return engine_; }
    PlaylistCommands* playlistCommands() const { return commands_; }

    // Features still to come; null while absent.
    TrayFeature* tray() const { return tray_.get(); }
    HotkeyFeature* hotkeys() const { return hotkeys_.get(); }
    ScrobblerFeature* scrobbler() const { return scrobbler_.get(); }
    NowPlayingFeature* nowPlaying() const { return nowPlaying_.get(); }
    ThemeFeature* themes() const { return themes_.get(); }
    TagWindowFeature* tagWindow() const { return tagWindow_.get(); }
    SearchWindowFeature* searchWindow() const { return searchWindow_.get(); }
    RecordingFeature* recorder() const { return recorder_.get(); }
    FileAssociationFeature* fileAssociations() const { return fileAssociations_.get(); }
    // The player on the session bus for desktop media controls (MPRIS); null without a bus.
    MediaControls* mediaControls() const { return mediaControls_; }

private:
    TrackPlayer* player_ = nullptr;
    EngineSetup* engine_ = nullptr;
    PlaylistCommands* commands_ = nullptr;
    MediaControls* mediaControls_ = nullptr;
    std::unique_ptr<TrayFeature> tray_;
    std::unique_ptr<HotkeyFeature> hotkeys_;
    std::unique_ptr<ScrobblerFeature> scrobbler_;
    std::unique_ptr<NowPlayingFeature> nowPlaying_;
    std::unique_ptr<ThemeFeature> themes_;
    std::unique_ptr<TagWindowFeature> tagWindow_;
    std::unique_ptr<SearchWindowFeature> searchWindow_;
    std::unique_ptr<RecordingFeature> recorder_;
    std::unique_ptr<FileAssociationFeature> fileAssociations_;
};

} // namespace vorn
