#include "media_controls.h"

#include "core/entry_text.h"
#include "core/menu_states.h"
#include "core/settings.h"
#include "core/supported_files.h"
#include "player/playback/engine_setup.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "player/shell/player_services.h"
#include "core/playlist_state.h"
#include "player/shell/main_window.h"

#include <QMimeDatabase>
#include <QUrl>

#include <cmath>

namespace vorn {

MediaControls::MediaControls(MainWindow* window, TrackPlayer* player, EngineSetup* engine)
    : QObject(window)
    , window_(window)
    , player_(player)
    , engine_(engine)
{
    service_ = std::make_unique<MprisService>(*this);
    connect(player_, &TrackPlayer::entryStarting, this, &MediaControls::entryStarting);
    connect(player_, &TrackPlayer::playingTitleChanged, this, &MediaControls::titleChanged);
    // A start is announced once its open came back (or failed), so a track change is one
    // signal with the new track, its length and the new state together.
    connect(player_, &TrackPlayer::currentChannelChanged, this, &MediaControls::changed);
    connect(player_, &TrackPlayer::phaseChanged, this, &MediaControls::changed);
    // Seeks made in the player; one asked for over the bus is announced by the bus object.
    connect(player_, &TrackPlayer::seeked, this, [this] {
        if (service_ && !seekingForBus_)
            service_->seeked(positionUs());
    });
    connect(engine_, &EngineSetup::volumeApplied, this, &MediaControls::changed);
    PlaylistState* model = window_->playlist();
    connect(model, &PlaylistState::entriesChanged, this, &MediaControls::changed);
    connect(model, &PlaylistState::currentIndexChanged, this, &MediaControls::changed);
    // Shuffle lets Next go on from the last entry.
    connect(model, &PlaylistState::playModeChanged, this, &MediaControls::changed);
}

MediaControls::~MediaControls() = default;

bool MediaControls::start(const QDBusConnection& bus) { return service_->start(bus); }

void MediaControls::changed()
{
    // Looked at once the current step is over: while a start is still opening nothing is
    // announced (the old channel is already gone, the new one not there yet), and the open
    // coming back announces the whole track change at once.
    if (checkQueued_)
        return;
    checkQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            checkQueued_ = false;
            if (service_ && !player_->opening())
                service_->stateChanged();
        },
        Qt::QueuedConnection);
}

void MediaControls::entryStarting(int row)
{
    PlaylistState* model = window_->playlist();
    const QString location = model->path(row);
    MprisTrack track;
    track.startNumber = ++starts_;
    track.title = model->rowText(row);
    if (isNetworkLocation(location)) {
        track.url = location;
    } else {
        track.url = QUrl::fromLocalFile(location).toString(QUrl::FullyEncoded);
        // Title, artist and album as the track player read them when the entry started; a
        // file without them shows its row text.
        const vornaudio::TagFields& tags = player_->startTags();
        if (!tags.title.empty())
            track.title = QString::fromStdString(tags.title);
        if (!tags.artist.empty())
            track.artists = QStringList { QString::fromStdString(tags.artist) };
        track.album = QString::fromStdString(tags.album);
        // "3" or "3/12" as stored; a CUE track's number comes from its sheet.
        track.trackNumber = QString::fromStdString(tags.track).section(u'/', 0, 0).trimmed().toInt();
    }
    track_ = track;
}

void MediaControls::setCoverFile(const QString& file)
{
    const QString url = file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    if (track_.startNumber == 0 || url == track_.artUrl)
        return;
    track_.artUrl = url;
    changed();
}

void MediaControls::titleChanged(const QString& title)
{
    // A radio stream's new title is the track's title; for files the tags already gave it.
    PlaylistState* model = window_->playlist();
    const int current = model->currentIndex();
    if (track_.startNumber == 0 || current < 0 || !isNetworkLocation(model->path(current)))
        return;
    if (title.isEmpty() || title == track_.title)
        return;
    track_.title = title;
    changed();
}

MprisPlaybackStatus MediaControls::playbackStatus() const
{
    switch (player_->phase()) {
    case PlaybackPhase::Playing:
    case PlaybackPhase::Stalled:
    case PlaybackPhase::Reconnecting:
        return MprisPlaybackStatus::Playing;
    case PlaybackPhase::Paused:
        return MprisPlaybackStatus::Paused;
    case PlaybackPhase::Stopped:
    case PlaybackPhase::Opening:
        break;
    }
    return MprisPlaybackStatus::Stopped;
}

MprisTrack MediaControls::currentTrack() const
{
    MprisTrack track = track_;
    const vornaudio::Handle channel = player_->currentChannel();
    if (track.startNumber != 0 && channel != 0) {
        const double seconds = vornaudio::bytesToSeconds(channel, vornaudio::length(channel));
        track.lengthUs = seconds >= 0 ? static_cast<qint64>(seconds * 1e6) : -1;
    }
    return track;
}

qint64 MediaControls::positionUs() const
{
    const vornaudio::Handle channel = player_->currentChannel();
    if (channel == 0)
        return 0;
    const double seconds = vornaudio::bytesToSeconds(channel, vornaudio::position(channel));
    return seconds > 0 ? static_cast<qint64>(seconds * 1e6) : 0;
}

double MediaControls::volume() const { return engine_->volume() / 10000.0; }

MprisAbilities MediaControls::abilities() const
{
    // The tray menu's states: Play needs a current entry (or, for a start, any entry), Pause a
    // sounding channel, Previous an entry before the current one, Next one after it or Shuffle.
    PlaylistState* model = window_->playlist();
    const int current = model->currentIndex();
    MenuInputs in;
    in.phase = player_->phase();
    in.currentIndex = current;
    in.count = model->count();
    in.mode = model->playMode();
    const MenuStates states = menuStates(MenuSurface::MediaControls, in);
    const vornaudio::Handle channel = player_->currentChannel();
    MprisAbilities can;
    can.play = states.play.value_or(false);
    can.pause = states.stop.value_or(false);
    can.goPrevious = states.previous.value_or(false);
    can.goNext = states.next.value_or(false);
    can.seek = channel != 0 && vornaudio::state(channel) != vornaudio::State::Stopped
        && vornaudio::length(channel) >= 0 && current >= 0 && !isNetworkLocation(model->path(current));
    return can;
}

QStringList MediaControls::supportedMimeTypes() const
{
    static const QStringList types = [] {
        QMimeDatabase db;
        QStringList out;
        for (const QString& ext : supportedExtensions()) {
            for (const QMimeType& type : db.mimeTypesForFileName(QStringLiteral("x") + ext)) {
                if (!out.contains(type.name()))
                    out << type.name();
            }
        }
        return out;
    }();
    return types;
}

void MediaControls::setVolume(double volume)
{
    engine_->setVolume(static_cast<int>(std::lround(volume * 10000)));
    engine_->applyVolume();
    writeSetting(setting::volume, engine_->volume());
}

void MediaControls::playPause()
{
    // The tray menu's Play/Pause/Resume item; from a stop it starts the current entry.
    if (player_->phase() == PlaybackPhase::Stopped || player_->currentChannel() == 0)
        player_->playCurrentEntry();
    else
        player_->playOrPause();
}

void MediaControls::play()
{
    const PlaybackPhase phase = player_->phase();
    if (phase == PlaybackPhase::Paused)
        player_->togglePause();
    else if (phase == PlaybackPhase::Stopped || player_->currentChannel() == 0)
        player_->playCurrentEntry();
}

void MediaControls::pause()
{
    if (player_->phase() == PlaybackPhase::Playing)
        player_->togglePause();
}

void MediaControls::stop() { player_->stopPlayback(); }
void MediaControls::next() { player_->playNext(); }
void MediaControls::previous() { player_->playPrevious(); }

void MediaControls::seekTo(qint64 positionUs)
{
    seekingForBus_ = true;
    player_->seekTo(positionUs / 1e6);
    seekingForBus_ = false;
}

bool MediaControls::openLocation(const QString& location)
{
    PlaylistState* model = window_->playlist();
    if (!isNetworkLocation(location) && !isSupportedFile(location))
        return false;
    const int first = model->count();
    if (isNetworkLocation(location))
        model->append(location, entryDisplayText(location, false, QString()));
    else if (window_->services()->playlistCommands()->appendFileRows({ location }) == 0)
        return false;
    player_->playEntry(first);
    model->saveRememberedPlaylist();
    return true;
}

void MediaControls::raise() { window_->bringToFront(); }

void MediaControls::quit() { window_->quitFromTray(); }

} // namespace vorn
