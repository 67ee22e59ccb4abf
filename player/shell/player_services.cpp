#include "player_services.h"
#include "player/shell/desktop_features.h"

#include "player/playback/engine_setup.h"
#include "player/playback/stream_recording.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "core/language_keys.h"
#include "core/settings.h"
#include "core/playlist_state.h"
#include "player/playlist/playlist_view.h"
#include "player/online/scrobbling.h"
#include "player/online/now_playing_publisher.h"
#include "player/playlist/search_window.h"
#include "player/presentation/theme_controller.h"
#include "player/shell/main_window.h"
#include "player/shell/media_controls.h"
#include "player/shell/tray.h"
#include "player/remote/remote_control.h"
#include "player/trackinfo/playing_cover.h"
#include "player/trackinfo/tag_window.h"
#include "player/trackinfo/track_title.h"
#include "vornaudio/tags.h"

#include <QAction>
#include <QDBusConnection>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <cstdlib>

namespace vorn {

PlayerServices::PlayerServices(MainWindow* window)
    : QObject(window)
{
    player_ = new TrackPlayer(*window->playlist(), this);
    // Balloons show while the option is on and the desktop can show them (the item is enabled).
    player_->setBalloonsWanted([balloons = QPointer(window->action(QStringLiteral("ShowBalloonHints1")))] {
        return balloons && balloons->isChecked() && balloons->isEnabled();
    });
    player_->setTitleSource([](const vornaudio::TagFields& tags) { return titleFromTags(tags); });
    engine_ = new EngineSetup(window, player_, this);
    commands_ = new PlaylistCommands(*window->playlist(), window,
        window->submenu(QStringLiteral("History1")),
        [this](int index) { player_->playEntry(index); },
        this);
    commands_->setHistoryMenuAction(window->action(QStringLiteral("History1")));
    hotkeys_ = std::make_unique<GlobalHotkeyFeature>(window, this);
    fileAssociations_ = std::make_unique<XdgFileAssociationFeature>(window);
    connect(player_, &TrackPlayer::selectRowRequested, window,
        [window](int row) { window->playlistView()->selectRow(row); });
    ThemeController::Window themeWindow;
    themeWindow.current = [window] { return window->theme(); };
    themeWindow.apply = [window](const ThemeState& theme) { window->setTheme(theme); };
    themeWindow.showError = [window](const QString& text) { window->showError(text); };
    themes_ = std::make_unique<ThemeController>(
        std::move(themeWindow), window->submenu(QStringLiteral("Theme1")));
    connect(engine_, &EngineSetup::fatalAudioFailure, window, [] { std::_Exit(0); });

    const auto reportError = [window](const QString& text) { window->showError(text); };
    tagWindow_ = std::make_unique<TagWindowLauncher>(window, reportError);
    // A sheet read in another character set gives its tracks' rows their new texts.
    tagWindow_->setSheetReread([this](const QString& sheet) { commands_->rereadSheetTexts(sheet); });
    searchWindow_ = std::make_unique<SearchWindowLauncher>(
        *window->playlist(),
        [window](int row) {
            window->playRow(row);
            window->playlistView()->selectRow(row);
        },
        reportError, window);

    recorder_ = std::make_unique<StreamRecording>(*player_, *window->playlist(), window,
        window->action(QStringLiteral("SplitRecording1")));
    StreamRecording* recording = recorder_.get();
    // The download and the title syncs reach the recording on engine threads, in stream order.
    player_->setDownloadHandler(recording->downloadHandler());
    player_->setStreamMetaHandler(recording->streamMetaHandler());
    connect(player_, &TrackPlayer::recordingEnded, recording, &StreamRecording::endRecording);
    connect(player_, &TrackPlayer::playbackStopped, recording, &StreamRecording::playbackStopped);
    connect(recording, &StreamRecording::recordingChanged, window, &MainWindow::updateStopAndRecordItems);

    ScrobblingControls scrobblingControls;
    scrobblingControls.lastFmItem = window->action(QStringLiteral("LastFM1"));
    scrobblingControls.listenBrainzItem = window->action(QStringLiteral("ListenBrainz1"));
    scrobblingControls.proxyItem = window->action(QStringLiteral("Proxy1"));
    scrobblingControls.counterTimer = window->scrobbleTimer();
    scrobbler_ = std::make_unique<Scrobbling>(scrobblingControls, inputBoxOn(window), reportError);
    Scrobbling* scrobbling = scrobbler_.get();
    connect(player_, &TrackPlayer::localTrackStarted, scrobbling,
        [this, scrobbling] {
            scrobbling->localTrackStarted(player_->currentChannel(), player_->startTags());
        });
    // A track is left at its end, at every new start and at Stop; a second call finds nothing.
    connect(player_, &TrackPlayer::trackFinished, scrobbling, &Scrobbling::trackEnded);
    connect(player_, &TrackPlayer::leavingTrack, scrobbling, &Scrobbling::trackLeft);
    connect(player_, &TrackPlayer::playbackStopped, scrobbling, &Scrobbling::trackLeft);
    connect(player_, &TrackPlayer::pauseToggled, scrobbling, &Scrobbling::setPaused);

    // The cover of each started entry, for the media controls and the now-playing balloon.
    auto* cover = new PlayingCover(*player_, *window->playlist(), this);
    tray_ = std::make_unique<Tray>(window, player_);
    tray_->setCoverSource(cover);
    // The tray tells the window whether an icon shows, through this one call: the window keeps
    // its taskbar button while none does.
    connect(tray_.get(), &Tray::iconVisibilityChanged, window, &MainWindow::setTrayIconVisible);
    nowPlaying_ = std::make_unique<NowPlayingPublisher>(
        player_, window->playlist(), window->action(QStringLiteral("MSNSong1")), this);
    // A local entry is published with the title from its tags, read once when it started.
    nowPlaying_->setTitleFromTags([player = player_] { return player->tagTitle(); });
    mediaControls_ = new MediaControls(window, player_, engine_);
    connect(cover, &PlayingCover::coverChanged, mediaControls_, &MediaControls::setCoverFile);
    // Joining the session bus takes a round trip to the bus daemon: done once the window is up,
    // not on the way to it. Without a bus the media controls stay off the bus and answer
    // nothing; the service has logged why.
    QTimer::singleShot(0, mediaControls_, [this] { mediaControls_->start(QDBusConnection::sessionBus()); });

    // The remote control follows the same player and playlist; its volume and play mode go
    // through the window's own items so their check marks and stored values follow.
    RemoteBridge::WindowActions remoteActions;
    remoteActions.volume = [engine = engine_] { return engine->volume(); };
    remoteActions.setVolume = [engine = engine_](int volume) {
        engine->setVolume(volume);
        engine->applyVolume();
        writeSetting(setting::volume, engine->volume());
    };
    remoteActions.setPlayMode = [window](int mode) {
        static const char* const items[] = { "Shuffle1", "Repeat1", "NoRepeat1", "RepeatAll1" };
        if (mode >= 1 && mode <= 4)
            if (QAction* item = window->action(QString::fromLatin1(items[mode - 1])))
                item->trigger();
    };
    remoteControl_ = new RemoteControl(*window->playlist(), *player_, std::move(remoteActions), this);
    connect(cover, &PlayingCover::coverChanged, remoteControl_, &RemoteControl::setCoverFile);
    connect(engine_, &EngineSetup::volumeApplied, remoteControl_, &RemoteControl::volumeChanged);
    // Started once the window is up; while the option is off nothing is loaded or listening.
    if (readSetting(setting::remoteEnabled)) {
        QTimer::singleShot(0, remoteControl_, [this, window] {
            const RemoteControl::StartResult result = remoteControl_->start();
            if (result == RemoteControl::StartResult::PortInUse)
                window->showError(langText(lang::remotePortInUse).arg(readSetting(setting::remotePort)));
            else if (result == RemoteControl::StartResult::Failed)
                window->showError(langText(lang::remoteStartFailed));
        });
    }
}

PlayerServices::~PlayerServices() = default;

} // namespace vorn
