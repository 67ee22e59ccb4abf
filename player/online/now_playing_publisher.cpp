#include "now_playing_publisher.h"

#include "player/playback/track_player.h"
#include "core/playlist_state.h"

#include <QAction>
#include <QLoggingCategory>

namespace vorn {

Q_LOGGING_CATEGORY(lcNowPlaying, "vorn.online.nowplaying", QtWarningMsg)

NowPlayingPublisher::NowPlayingPublisher(
    TrackPlayer* player, PlaylistState* model, QAction* option, QObject* parent)
    : QObject(parent)
    , player_(player)
    , model_(model)
    , option_(option)
{
    connect(player_, &TrackPlayer::messengerNowPlaying, this, &NowPlayingPublisher::publish);
}

void NowPlayingPublisher::publish(const QString& text, bool useOption)
{
    const bool enabled = useOption && option_ && option_->isChecked();
    const int current = model_->currentIndex();
    const QString location = current >= 0 && current < model_->count() ? model_->path(current) : QString();
    if (!file_.publish(nowPlayingText(location, text, enabled, titleFromTags_)))
        qCInfo(lcNowPlaying) << "cannot write" << file_.path();
}

void NowPlayingPublisher::publishIfPlaying()
{
    // An entry started on the way here (the command line's file) may still be opening on its
    // worker: it counts as playing. Its own start published nothing, as the option was read
    // after it.
    const int current = model_->currentIndex();
    if (current >= 0
        && (player_->phase() == PlaybackPhase::Playing || player_->opening()))
        publish(model_->rowText(current), true);
}

void NowPlayingPublisher::setEnabled(bool on)
{
    if (!on) {
        publish(QString(), false);
        return;
    }
    const int current = model_->currentIndex();
    if (current >= 0)
        publish(model_->rowText(current), true);
}

void NowPlayingPublisher::clear() { publish(QString(), false); }

} // namespace vorn
