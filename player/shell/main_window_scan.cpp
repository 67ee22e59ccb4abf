// The popup menu's Scan ReplayGain: the selected entry, or every entry when none is selected,
// measured and tagged in the scan window.
#include "main_window.h"
#include "main_window_parts.h"

#include "core/settings.h"
#include "player/playback/track_player.h"
#include "core/playlist_state.h"
#include "player/playlist/playlist_view.h"
#include "player/playlist/replaygain_scan_window.h"
#include "player/shell/player_services.h"

namespace vorn {

void MainWindow::scanReplayGain()
{
    // One scan at a time: a running one is brought to the front; a finished one makes room.
    if (auto* open = findChild<ReplayGainScanWindow*>()) {
        if (!open->finished()) {
            open->show();
            open->raise();
            open->activateWindow();
            return;
        }
        delete open;
    }
    QStringList paths;
    const int selected = playlistView_->selectedRow();
    if (selected >= 0) {
        paths.append(playlist_->path(selected));
    } else {
        for (int i = 0; i < playlist_->count(); ++i)
            paths.append(playlist_->path(i));
    }
    if (paths.isEmpty())
        return;
    auto* scanWindow = new ReplayGainScanWindow(
        paths, readSetting(setting::scanAlbumsByFolder), this);
    scanWindow->setAttribute(Qt::WA_DeleteOnClose);
    TrackPlayer* player = services_->trackPlayer();
    auto playingPath = [this, player] {
        return player->currentChannel() ? playlist_->path(playlist_->currentIndex()) : QString();
    };
    scanWindow->setPlayingPath(playingPath());
    connect(player, &TrackPlayer::currentChannelChanged, scanWindow,
        [scanWindow, playingPath] { scanWindow->setPlayingPath(playingPath()); });
    scanWindow->show();
}

} // namespace vorn
