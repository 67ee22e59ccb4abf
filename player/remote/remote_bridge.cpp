#include "remote_bridge.h"

#include "core/entry_text.h"
#include "core/play_order.h"
#include "core/playback_phase.h"
#include "core/playlist_state.h"
#include "core/search_match.h"
#include "player/playback/track_player.h"
#include "vornaudio/engine.h"

#include <QMutexLocker>

namespace vorn {

namespace {

    // The page's names of the play modes, in the order of their stored numbers 1..4.
    constexpr const char* kModeNames[] = { "shuffle", "repeat", "norepeat", "repeatall" };

    QString modeName(PlayMode mode)
    {
        const int n = static_cast<int>(mode);
        return n >= 1 && n <= 4 ? QString::fromLatin1(kModeNames[n - 1]) : QStringLiteral("none");
    }

    // Covers remembered for entries started this run; the oldest are forgotten past this.
    constexpr int kMaxRememberedCovers = 256;

} // namespace

RemoteBridge::RemoteBridge(PlaylistState& playlist, TrackPlayer& player, WindowActions actions, QObject* parent)
    : QObject(parent)
    , playlist_(playlist)
    , player_(player)
    , actions_(std::move(actions))
{
    connect(&player_, &TrackPlayer::entryStarting, this, &RemoteBridge::entryStarting);
    connect(&player_, &TrackPlayer::playingTitleChanged, this, &RemoteBridge::titleChanged);
    connect(&player_, &TrackPlayer::phaseChanged, this, &RemoteBridge::stateSoon);
    connect(&player_, &TrackPlayer::currentChannelChanged, this, &RemoteBridge::stateSoon);
    connect(&player_, &TrackPlayer::seeked, this, &RemoteBridge::stateSoon);
    connect(&playlist_, &PlaylistState::currentIndexChanged, this, &RemoteBridge::stateSoon);
    connect(&playlist_, &PlaylistState::playModeChanged, this, &RemoteBridge::stateSoon);
    connect(&playlist_, &PlaylistState::entriesChanged, this, [this] { rowsSoon(); });
    connect(&playlist_, &PlaylistState::entriesReset, this, [this] { rowsSoon(); });
    connect(&playlist_, &PlaylistState::rowTextsChanged, this,
        [this](int first, int last) { rowsSoon(first, last); });
    rowsWhole_ = true;
    publishRows();
    publishState();
}

RemoteBridge::~RemoteBridge() = default;

void RemoteBridge::setListeners(std::function<void()> stateChanged, std::function<void()> playlistChanged)
{
    stateListener_ = std::move(stateChanged);
    playlistListener_ = std::move(playlistChanged);
}

// ---- main thread: following the player ---------------------------------------------------------

void RemoteBridge::entryStarting(int row)
{
    startedId_ = playlist_.entryId(row);
    const vornaudio::TagFields& tags = player_.startTags();
    startedTitle_ = QString::fromStdString(tags.title);
    startedArtist_ = QString::fromStdString(tags.artist);
    startedAlbum_ = QString::fromStdString(tags.album);
    stateSoon();
}

void RemoteBridge::titleChanged(const QString& title)
{
    // A radio stream's new title is the track's title; a file's came from its tags.
    const int current = playlist_.currentIndex();
    if (current >= 0 && isNetworkLocation(playlist_.path(current)) && !title.isEmpty()) {
        startedTitle_ = title;
        stateSoon();
    }
}

void RemoteBridge::setCoverFile(const QString& file)
{
    if (startedId_ == 0)
        return;
    {
        QMutexLocker lock(&mutex_);
        if (covers_.size() >= kMaxRememberedCovers && !covers_.contains(startedId_))
            covers_.clear();
        covers_.insert(startedId_, file);
    }
    stateSoon();
}

void RemoteBridge::volumeChanged() { stateSoon(); }

void RemoteBridge::stateSoon()
{
    // Every change of one step of the player is one message, sent once the step is over.
    if (stateQueued_)
        return;
    stateQueued_ = true;
    QMetaObject::invokeMethod(this, &RemoteBridge::publishState, Qt::QueuedConnection);
}

void RemoteBridge::publishState()
{
    stateQueued_ = false;
    RemoteNowPlaying now;
    now.phase = QString::fromLatin1(playbackPhaseName(player_.phase()));
    now.volume = actions_.volume ? (actions_.volume() + 50) / 100 : 0;
    now.mode = modeName(playlist_.playMode());
    const int current = playlist_.currentIndex();
    const vornaudio::Handle channel = player_.currentChannel();
    if (current >= 0 && current < playlist_.count()) {
        now.entryId = playlist_.entryId(current);
        now.rowText = playlist_.rowText(current);
        if (now.entryId == startedId_) {
            now.title = startedTitle_;
            now.artist = startedArtist_;
            now.album = startedAlbum_;
        }
        if (channel != 0)
            now.length = vornaudio::bytesToSeconds(channel, vornaudio::length(channel));
    }
    {
        QMutexLocker lock(&mutex_);
        now.hasCover = !covers_.value(now.entryId).isEmpty();
        now_ = now;
    }
    channel_ = now.entryId != 0 ? channel : 0;
    if (stateListener_)
        stateListener_();
}

void RemoteBridge::rowsSoon(int first, int last)
{
    if (first < 0) {
        rowsWhole_ = true;
    } else {
        rowsFirst_ = rowsFirst_ < 0 ? first : std::min(rowsFirst_, first);
        rowsLast_ = std::max(rowsLast_, last);
    }
    if (!rowsQueued_) {
        rowsQueued_ = true;
        QMetaObject::invokeMethod(this, &RemoteBridge::publishRows, Qt::QueuedConnection);
    }
    // The current entry's row text is part of the state.
    stateSoon();
}

void RemoteBridge::publishRows()
{
    rowsQueued_ = false;
    std::shared_ptr<const RemoteRows> old;
    {
        QMutexLocker lock(&mutex_);
        old = rows_;
    }
    auto rows = std::make_shared<RemoteRows>();
    rows->version = old ? old->version + 1 : 1;
    const int count = playlist_.count();
    if (rowsWhole_ || !old || static_cast<int>(old->ids.size()) != count) {
        // A whole rebuild: after entries were added, removed, moved or replaced.
        rows->ids.reserve(std::size_t(count));
        rows->texts.reserve(count);
        for (int i = 0; i < count; ++i) {
            rows->ids.push_back(playlist_.entryId(i));
            rows->texts.append(playlist_.rowText(i));
        }
    } else {
        // Only some texts changed (a start shows the file name, queue numbers): the lists are
        // shared with the old copy and only those rows are replaced.
        rows->ids = old->ids;
        rows->texts = old->texts;
        for (int i = std::max(0, rowsFirst_); i <= std::min(rowsLast_, count - 1); ++i)
            rows->texts[i] = playlist_.rowText(i);
    }
    rowsWhole_ = false;
    rowsFirst_ = rowsLast_ = -1;
    {
        QMutexLocker lock(&mutex_);
        rows_ = std::move(rows);
    }
    if (playlistListener_)
        playlistListener_();
}

// ---- server thread: reads ----------------------------------------------------------------------

RemoteNowPlaying RemoteBridge::nowPlaying() const
{
    RemoteNowPlaying now;
    {
        QMutexLocker lock(&mutex_);
        now = now_;
    }
    const vornaudio::Handle channel = channel_.load();
    if (channel != 0) {
        const double seconds = vornaudio::bytesToSeconds(channel, vornaudio::position(channel));
        now.position = seconds > 0 ? seconds : 0;
    }
    return now;
}

std::shared_ptr<const RemoteRows> RemoteBridge::rows() const
{
    QMutexLocker lock(&mutex_);
    return rows_;
}

std::vector<int> RemoteBridge::search(const RemoteRows& rows, const QString& text) const
{
    return searchHits(rows.texts, text);
}

QString RemoteBridge::coverFile(quint64 entryId) const
{
    QMutexLocker lock(&mutex_);
    // Only entries still in the list: a removed entry's cover is not served.
    if (!rows_ || rows_->indexOfId(entryId) < 0)
        return {};
    return covers_.value(entryId);
}

// ---- server thread: commands, queued to the main thread ----------------------------------------

void RemoteBridge::command(RemoteCommand command)
{
    QMetaObject::invokeMethod(this, [this, command] { runCommand(command); }, Qt::QueuedConnection);
}

void RemoteBridge::runCommand(RemoteCommand command)
{
    const PlaybackPhase phase = player_.phase();
    switch (command) {
    case RemoteCommand::Play:
        // As the desktop's media controls: a paused track goes on, a stopped player starts the
        // current entry (or the first), a playing one is left alone.
        if (phase == PlaybackPhase::Paused)
            player_.togglePause();
        else if (phase == PlaybackPhase::Stopped || player_.currentChannel() == 0)
            player_.playCurrentEntry();
        break;
    case RemoteCommand::Pause:
        if (phase == PlaybackPhase::Playing)
            player_.togglePause();
        break;
    case RemoteCommand::Stop:
        player_.stopPlayback();
        break;
    case RemoteCommand::Next:
        player_.playNext();
        break;
    case RemoteCommand::Previous:
        player_.playPrevious();
        break;
    }
}

void RemoteBridge::seek(double seconds)
{
    QMetaObject::invokeMethod(this, [this, seconds] { player_.seekTo(seconds); }, Qt::QueuedConnection);
}

void RemoteBridge::setVolume(int percent)
{
    QMetaObject::invokeMethod(
        this,
        [this, percent] {
            if (actions_.setVolume)
                actions_.setVolume(percent * 100);
            stateSoon();
        },
        Qt::QueuedConnection);
}

bool RemoteBridge::setMode(const QString& mode)
{
    for (int i = 0; i < 4; ++i) {
        if (mode == QLatin1String(kModeNames[i])) {
            QMetaObject::invokeMethod(
                this,
                [this, i] {
                    if (actions_.setPlayMode)
                        actions_.setPlayMode(i + 1);
                },
                Qt::QueuedConnection);
            return true;
        }
    }
    return false;
}

bool RemoteBridge::onEntry(quint64 entryId, std::function<void(int row)> command)
{
    if (rows()->indexOfId(entryId) < 0)
        return false;
    // The entry may have moved or gone by the time the main thread runs this: found again there.
    QMetaObject::invokeMethod(
        this,
        [this, entryId, command = std::move(command)] {
            const int row = playlist_.indexOfId(entryId);
            if (row >= 0)
                command(row);
        },
        Qt::QueuedConnection);
    return true;
}

bool RemoteBridge::playEntry(quint64 entryId)
{
    return onEntry(entryId, [this](int row) { player_.playEntry(row); });
}

bool RemoteBridge::queueEntry(quint64 entryId)
{
    return onEntry(entryId, [this](int row) {
        // Queued once: a row already in the queue stays where it is.
        if (!playlist_.isQueued(row))
            playlist_.toggleQueue(row);
    });
}

} // namespace vorn
