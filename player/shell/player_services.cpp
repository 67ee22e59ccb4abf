#include "player_services.h"

#include "player/playback/engine_setup.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/shell/main_window.h"

#include <QAction>

#include <cstdlib>

namespace vorn {

PlayerServices::PlayerServices(MainWindow* window)
    : QObject(window)
{
    TrackPlayerControls controls;
    controls.window = window;
    controls.shuffle = window->action(QStringLiteral("Shuffle1"));
    controls.repeat = window->action(QStringLiteral("Repeat1"));
    controls.noRepeat = window->action(QStringLiteral("NoRepeat1"));
    controls.repeatAll = window->action(QStringLiteral("RepeatAll1"));
    controls.showBalloonHints = window->action(QStringLiteral("ShowBalloonHints1"));
    controls.seekBar = window->seekBar();
    controls.timeTimer = window->timeTimer();
    controls.scrobbleTimer = window->scrobbleTimer();
    player_ = new TrackPlayer(*window->playlist(), controls, this);
    engine_ = new EngineSetup(window, player_, this);
    commands_ = new PlaylistCommands(*window->playlist(), window,
        window->submenu(QStringLiteral("History1")),
        [this, window](int index) {
            window->playlist()->setCurrentIndex(index);
            player_->playCurrentEntry();
        },
        this);
    commands_->setHistoryMenuAction(window->action(QStringLiteral("History1")));
    connect(player_, &TrackPlayer::selectRowRequested, window,
        [window](int row) { window->playlistView()->selectRow(row); });
    connect(engine_, &EngineSetup::fatalAudioFailure, window, [] { std::_Exit(0); });
}

PlayerServices::~PlayerServices() = default;

} // namespace vorn
