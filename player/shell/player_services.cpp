#include "player_services.h"

#include "core/playlist_formats.h"
#include "core/settings.h"
#include "core/supported_files.h"
#include "platform/resolve_long_path.h"
#include "player/playback/engine_setup.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/shell/main_window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>

namespace vorn {

PlayerServices::PlayerServices(MainWindow* window)
    : QObject(window)
    , window_(window)
{
    TrackPlayerControls controls;
    controls.window = window;
    controls.shuffle = window->action(QStringLiteral("Shuffle1"));
    controls.repeat = window->action(QStringLiteral("Repeat1"));
    controls.noRepeat = window->action(QStringLiteral("NoRepeat1"));
    controls.repeatAll = window->action(QStringLiteral("RepeatAll1"));
    controls.showBalloonHints = window->action(QStringLiteral("ShowBalloonHints1"));
    controls.seekbar = window->seekBar();
    controls.timeTimer = window->timeTimer();
    controls.fmTimer = window->fmTimer();
    player_ = new TrackPlayer(*window->playlist(), controls, this);
    engine_ = new EngineSetup(window, player_, this);
    commands_ = new PlaylistCommands(*window->playlist(), window,
        window->submenu(QStringLiteral("History1")),
        [this](int index) {
            window_->playlist()->setCurrentIndex(index);
            player_->PlayCurrentEntry();
        },
        this);
    commands_->setHistoryMenuAction(window->action(QStringLiteral("History1")));
    connect(player_, &TrackPlayer::selectRowRequested, window,
        [window](int row) { window->playlistView()->selectRow(row); });
    connect(engine_, &EngineSetup::fatalAudioFailure, window, [] { std::_Exit(0); });
}

PlayerServices::~PlayerServices() = default;

bool PlayerServices::OpenAudioOutput() { return engine_->OpenAudioOutput(); }
void PlayerServices::checkBalloonTipPolicy() { }
void PlayerServices::loadScrobblerQueue() { }

void PlayerServices::openCommandLineFile(const QString& argument)
{
    PlaylistModel* model = window_->playlist();
    const QString x = ResolveLongPath(argument);
    // A playlist named relative to the working folder is read under its absolute name, so that
    // its own relative entries and the remembered "LastPlayed" hold from any working folder.
    const QString playlist = QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
    switch (playlistReaderFor(x)) {
    case PlaylistReader::Own:
        commands_->LoadOwnPlaylist(playlist);
        break;
    case PlaylistReader::M3U:
        commands_->LoadM3UPlaylist(playlist);
        break;
    case PlaylistReader::Pls:
        commands_->LoadPLSPlaylist(playlist);
        break;
    case PlaylistReader::None:
        break;
    }
    if (playlistReaderFor(x) != PlaylistReader::None) {
        model->setCurrentIndex(0);
        player_->PlayCurrentEntry();
    }
    if (IsSupportedFile(x)) {
        model->append(x, QString());
        model->setCurrentIndex(0);
        player_->PlayCurrentEntry();
    }
}

void PlayerServices::RestoreRememberedPlaylist() { commands_->RestoreRememberedPlaylist(); }
void PlayerServices::ApplyTheme() { }

void PlayerServices::applyProxySetting()
{
    engine_->ApplyProxySetting(window_->action(QStringLiteral("Proxy1")));
}

void PlayerServices::LoadHistory()
{
    commands_->LoadHistory();
}

void PlayerServices::FillPluginMenu()
{
    QMenu* plugins = window_->submenu(QStringLiteral("Plugins1"));
    engine_->FillPluginMenu(plugins);
    engine_->LoadEnabledPlugins(plugins);
}

void PlayerServices::FillThemeMenu() { }

void PlayerServices::FillDeviceMenu()
{
    engine_->FillDeviceMenu(window_->submenu(QStringLiteral("AudioDevice1")));
}

void PlayerServices::startLastFmHandshake() { }

void PlayerServices::applyPassiveFtp()
{
    engine_->ApplyPassiveFtpSetting(window_->action(QStringLiteral("Ftp1")));
}

void PlayerServices::applyVolumeSetting() { engine_->ApplyStoredVolume(); }
void PlayerServices::applyHotkeys() { }
void PlayerServices::checkThemeItem() { }
void PlayerServices::applyTrayOptions() { }

void PlayerServices::messengerNowPlayingIfPlaying() { }
void PlayerServices::SetUpSeekBar() { }
void PlayerServices::unregisterHotkeys() { }
void PlayerServices::clearMessenger() { }
void PlayerServices::removeTrayIcon() { }

void PlayerServices::shutdownEngine()
{
    commands_->cancelAll();
    engine_->Shutdown();
}

bool PlayerServices::trayAvailable() const { return false; }
void PlayerServices::showTrayIcon() { }

PlayerServices::State PlayerServices::channelState() const
{
    switch (player_->channelState()) {
    case vornaudio::State::Playing:
        return State::Playing;
    case vornaudio::State::Paused:
        return State::Paused;
    case vornaudio::State::Stalled:
        return State::Stalled;
    case vornaudio::State::Stopped:
        break;
    }
    return State::Stopped;
}

bool PlayerServices::recording() const { return false; }
int PlayerServices::volume() const { return engine_->Volume(); }
void PlayerServices::setTagWindowPath(const QString& path) { tagWindowPath_ = path; }
bool PlayerServices::isSupportedFile(const QString& path) const { return IsSupportedFile(path); }

void PlayerServices::PlayCurrentEntry() { player_->PlayCurrentEntry(); }
void PlayerServices::PlayClick(int selectedRow) { player_->PlayClick(selectedRow); }
void PlayerServices::Play1Click() { player_->Play1Click(); }
void PlayerServices::togglePause() { player_->TogglePause(); }
void PlayerServices::StopPlayback() { player_->StopPlayback(); }
void PlayerServices::PlayNext() { player_->PlayNext(); }
void PlayerServices::PlayPrevious() { player_->PlayPrevious(); }

void PlayerServices::seekStep(int direction)
{
    const vornaudio::Handle channel = player_->CurrentChannel();
    if (vornaudio::state(channel) != vornaudio::State::Playing)
        return;
    const int step = ReadSettingInt(QStringLiteral("settings"),
        direction < 0 ? QStringLiteral("Backward") : QStringLiteral("Forward"), 5);
    // Whole seconds, limited to the track: the seek bar's range once it shows the track.
    const int now = static_cast<int>(vornaudio::bytesToSeconds(channel, vornaudio::position(channel)));
    const double length = vornaudio::bytesToSeconds(channel, vornaudio::length(channel));
    int target = now + (direction < 0 ? -step : step);
    target = std::max(0, length >= 0 ? std::min(target, static_cast<int>(length)) : target);
    QProgressBar* bar = window_->seekBar();
    if (bar->maximum() > 1)
        bar->setValue(std::clamp(target, bar->minimum(), bar->maximum()));
    vornaudio::setPosition(channel, vornaudio::secondsToBytes(channel, target));
}

void PlayerServices::RecordClick() { }
void PlayerServices::VolumeUp() { engine_->VolumeUp(); }
void PlayerServices::VolumeDown() { engine_->VolumeDown(); }
void PlayerServices::Proxy1Click() { engine_->Proxy1Click(window_->action(QStringLiteral("Proxy1"))); }
void PlayerServices::Ftp1Click() { engine_->Ftp1Click(window_->action(QStringLiteral("Ftp1"))); }
void PlayerServices::Globalehotkeys1Click(bool) { }
void PlayerServices::MSNSong1Click(bool) { }
void PlayerServices::LastFM1Click(bool) { }
void PlayerServices::AddMediaClick() { commands_->AddMediaClick(); }
void PlayerServices::AddUrlClick() { commands_->AddUrlClick(); }
void PlayerServices::AddDirectoryClick() { commands_->AddDirectoryClick(); }
void PlayerServices::LoadPlaylistClick() { commands_->LoadPlaylistClick(); }
void PlayerServices::SavePlaylistClick() { commands_->SavePlaylistClick(); }
void PlayerServices::tags1Click() { }
void PlayerServices::Search1Click() { }
void PlayerServices::OpenFolder1Click() { commands_->OpenFolder1Click(); }
void PlayerServices::Refresh1Click() { commands_->Refresh1Click(); }
void PlayerServices::PlayingSongClick() { }

} // namespace vorn
