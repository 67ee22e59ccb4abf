#include "track_player.h"

#include "core/crossfade_rule.h"
#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/settings.h"
#include "core/stream_title.h"
#include "core/playlist_state.h"
#include "player/playback/cue_track_tags.h"
#include "player/playlist/cue_reading.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcPlayback, "vorn.playback", QtWarningMsg)

namespace vorn {

namespace {
    // How long before the end of a local file the next one is opened: time enough for a slow
    // disk, little enough that a ring buffer (about 6 s) holds the whole lead.
    constexpr double kPrepareAheadSeconds = 5.0;
} // namespace

// What a worker opened. A result that is never applied (a newer start came, or the player is
// gone) frees its channel when the last reference drops.
struct TrackPlayer::OpenResult {
    quint64 generation = 0;
    QString location;
    vornaudio::Handle handle = 0;
    bool network = false;
    // Local files: the gain and peak tags, read with the open when ReplayGain is on.
    std::optional<vornaudio::TagFields> gainTags;
    QString album; // an entry opened ahead while crossfading: its album tag

    // A CUE track played on by the channel of the track before it: that channel (not owned).
    vornaudio::Handle continued = 0;
    // Worked out when the entry was prepared, so that its start reads neither again: its CUE
    // track, and the tags of the file it plays.
    std::optional<CueTrackRef> cue;
    std::optional<vornaudio::TagFields> fileTags;
    ~OpenResult()
    {
        if (handle)
            vornaudio::freeChannel(handle);
    }
    vornaudio::Handle take()
    {
        const vornaudio::Handle h = handle;
        handle = 0;
        return h;
    }
};

// The entry that follows the playing one, opened ahead (gapless playback). The decision is
// the one the track end would make from `inputs`; it is carried out only if they still hold.
struct TrackPlayer::Prepared {
    quint64 token = 0;
    NextInputs inputs;
    PlayStep step;
    int index = -1;
    QString location;
    QStringList queueAfter; // QueueHead: the queue without its head
    QStringList poolAfter; // Shuffle: the pool as the draw left it
    bool selectRow = false; // Shuffle: the drawn row is selected
    std::optional<CueTrackRef> cue; // the entry's CUE track, when it is one
    bool continuation = false; // played on by the current channel (continueSpan)
    std::shared_ptr<OpenResult> result; // null while opening; its handle 0 when the open failed
};

namespace {
    // The file a location plays: the image of a CUE track, else the location itself; empty
    // when a CUE track cannot play.
    std::string filePath(const QString& location, const std::optional<CueTrackRef>& cue)
    {
        if (!cue)
            return QFile::encodeName(location).toStdString();
        const CueTrackEntry* track = cue->track();
        if (!track || !cue->error.isEmpty())
            return {};
        return QFile::encodeName(track->audioPath).toStdString();
    }

    // Worker thread: a local file or module, or a CUE track's span of its image, its loudness
    // set before the first sample plays from its tags (read here unless the start read them
    // already).
    vornaudio::Handle openLocal(const std::string& path, const std::optional<CueTrackRef>& cue,
        vornaudio::ReplayGainMode gainMode, double preamp,
        std::optional<vornaudio::TagFields>& gainTags, const std::function<bool()>& stillWanted)
    {
        if (path.empty())
            return 0;
        vornaudio::Handle h = 0;
        if (cue) {
            const CueTrackEntry* track = cue->track();
            h = vornaudio::openFileSpan(path, { track->startFrame, track->endFrame });
        } else {
            h = vornaudio::openFile(path);
            if (!h && stillWanted())
                h = vornaudio::openModule(path);
        }
        // The tags are kept for a later change of the mode.
        if (h && gainMode != vornaudio::ReplayGainMode::Off) {
            if (!gainTags)
                gainTags = cue ? cueTrackTags(vornaudio::readTags(h), *cue) : vornaudio::readTags(h);
            vornaudio::setGain(h, vornaudio::replayGainFactor(*gainTags, gainMode, preamp));
        }
        return h;
    }
} // namespace

struct TrackPlayer::PrepareClock {
    QTimer timer;
};

// Shared between the main thread, the open workers and the engine's sync threads.
struct TrackPlayer::Shared {
    // Guards player: posting to it and its destruction never overlap.
    std::mutex mutex;
    TrackPlayer* player = nullptr;
    // The newest start; a worker whose generation is older skips or frees its work.
    std::atomic<quint64> latest { 0 };
    // Set on the main thread before the first start; read by download threads.
    vornaudio::DownloadCallback download;
    std::function<void(vornaudio::Handle)> streamMeta; // likewise, read by Meta syncs

    // any thread: runs fn(player) on the main thread unless the player is gone by then.
    void post(std::function<void(TrackPlayer*)> fn)
    {
        std::lock_guard lock(mutex);
        if (!player)
            return;
        TrackPlayer* target = player;
        QMetaObject::invokeMethod(
            target, [target, fn = std::move(fn)]() { fn(target); }, Qt::QueuedConnection);
    }
};

TrackPlayer::TrackPlayer(PlaylistState& playlist, QObject* parent)
    : QObject(parent)
    , playlist_(playlist)
    , prepareClock_(std::make_unique<PrepareClock>())
    , shared_(std::make_shared<Shared>())
{
    shared_->player = this;
    pool_ = std::make_unique<QThreadPool>();
    pool_->setMaxThreadCount(8);
    random_ = [](int lo, int hi) { return QRandomGenerator::global()->bounded(lo, hi + 1); };
    fileExists_ = [](const QString& location) { return QFileInfo(location).isFile(); };
    prepareClock_->timer.setSingleShot(true);
    connect(&prepareClock_->timer, &QTimer::timeout, this, &TrackPlayer::prepareNextIfDue);
    // Whatever changes the next entry's decision frees an entry opened for the old one.
    for (auto changed : { &PlaylistState::entriesChanged, &PlaylistState::queueChanged,
             &PlaylistState::shufflePoolChanged })
        connect(&playlist_, changed, this, &TrackPlayer::revalidatePrepared);
    connect(&playlist_, &PlaylistState::currentIndexChanged, this, &TrackPlayer::revalidatePrepared);
    connect(&playlist_, &PlaylistState::playModeChanged, this, &TrackPlayer::revalidatePrepared);
}

TrackPlayer::~TrackPlayer()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->player = nullptr;
    }
    shared_->latest = ~quint64(0);
    dropPrepared();
    vornaudio::removeSync(currentChannel_, endSync_);
    vornaudio::freeChannel(currentChannel_);
    // Workers still opening finish (their results are freed: nobody applies them).
    pool_->waitForDone();
}

void TrackPlayer::setDownloadHandler(vornaudio::DownloadCallback handler)
{
    shared_->download = std::move(handler);
}

void TrackPlayer::setStreamMetaHandler(std::function<void(vornaudio::Handle)> handler)
{
    shared_->streamMeta = std::move(handler);
}

PlayMode TrackPlayer::playMode() const { return playlist_.playMode(); }

PlaybackPhase TrackPlayer::phase() const
{
    // What the engine knows better between two steps of the player: a channel that stalls
    // waiting for data, or one that has run out (its end is on the way to the main thread).
    if (phase_ == PlaybackPhase::Playing || phase_ == PlaybackPhase::Paused) {
        switch (vornaudio::state(currentChannel_)) {
        case vornaudio::State::Stopped:
            return PlaybackPhase::Stopped;
        case vornaudio::State::Stalled:
            return PlaybackPhase::Stalled;
        case vornaudio::State::Playing:
        case vornaudio::State::Paused:
            break;
        }
    }
    return phase_;
}

void TrackPlayer::enterPhase(PlaybackPhase phase)
{
    if (phase == phase_)
        return;
    qCDebug(lcPlayback) << "phase" << playbackPhaseName(phase_) << "->" << playbackPhaseName(phase);
    phase_ = phase;
    emit phaseChanged(phase);
}

QString TrackPlayer::streamTypeName() const
{
    return streamTypeNameFor(vornaudio::channelType(currentChannel_));
}

void TrackPlayer::setChannel(vornaudio::Handle channel)
{
    if (currentChannel_ == channel)
        return;
    currentChannel_ = channel;
    gainTags_.reset();
    reconnectRow_ = -1;
    emit currentChannelChanged(channel);
}

void TrackPlayer::setReplayGain(vornaudio::ReplayGainMode mode, double preampDb)
{
    replayGainMode_ = mode;
    replayGainPreamp_ = preampDb;
    // An entry opened ahead got the old loudness: opened again.
    if (prepared_) {
        dropPrepared();
        prepareNextIfDue();
    }
    // The playing track follows at once. Its tags are read here only when it started with
    // ReplayGain off (a network stream has none: its factor stays 1).
    if (!currentChannel_)
        return;
    if (mode != vornaudio::ReplayGainMode::Off && !gainTags_)
        gainTags_ = vornaudio::readTags(currentChannel_);
    vornaudio::setGain(currentChannel_,
        gainTags_ ? vornaudio::replayGainFactor(*gainTags_, mode, preampDb) : 1.0);
}

// ---- starting an entry ------------------------------------------------------------------------

void TrackPlayer::playCurrentEntry()
{
    starting_ = true;
    const auto started = qScopeGuard([this] { starting_ = false; });
    // Any start but the adoption of the entry opened ahead leaves that entry unused.
    if (!adopting_)
        dropPrepared();

    // 1. No current entry: the first one, unless the playlist is empty. 2. A queued entry
    // played directly leaves the queue. 3. The row is drawn as the playing row by the current
    // index. 5. Local entries show their file name.
    if (!playlist_.startEntry(playlist_.currentIndex()))
        return;
    const int index = playlist_.currentIndex();
    const QString location = playlist_.path(index);
    const bool network = isNetworkLocation(location);
    // The channel of the CUE track before it plays on into this one.
    const bool continued
        = adopting_ && adopting_->continued != 0 && adopting_->continued == currentChannel_;

    // 4. The old channel can no longer end into the track-end handler.
    vornaudio::removeSync(currentChannel_, endSync_);
    endSync_ = 0;
    emit leavingTrack();

    // A CUE track plays a span of its image; an entry opened ahead was looked at then.
    std::optional<CueTrackRef> cue;
    std::optional<vornaudio::TagFields> fileTags;
    if (adopting_) {
        cue = adopting_->cue;
        fileTags = adopting_->fileTags;
    } else if (!network) {
        cue = resolveCueTrack(location, playerCueReading(true));
    }
    const CueTrackEntry* track = cue ? cue->track() : nullptr;
    startFile_ = network ? QString() : track ? track->audioPath : cue ? QString() : location;
    startCue_ = cue;
    continuationLookedAt_ = false;

    // The file's tags are read here, once per start, and kept for everything that shows or
    // sends them; a CUE track's are its sheet's over its image's.
    if (!fileTags) {
        fileTags = startFile_.isEmpty()
            ? vornaudio::TagFields {}
            : vornaudio::readFileTags(QFile::encodeName(startFile_).toStdString());
    }
    startFileTags_ = *fileTags;
    startTags_ = cue ? cueTrackTags(startFileTags_, *cue) : startFileTags_;
    emit entryStarting(index);

    // 6. Title from tags for the tray, kept for everything else that shows it.
    if (titleSource_) {
        tagTitle_ = titleSource_(startTags_);
        emit playingTitleChanged(tagTitle_);
    }

    // 7. Messenger / now-playing.
    emit messengerNowPlaying(playlist_.rowText(index), true);

    // 8. Free the old channel, unless it plays on into this track. While crossfading, one that
    // still plays fades out as the new one fades in; the engine sounds the tail of a freed
    // channel by itself.
    fadeInStart_ = false;
    if (!continued) {
        fadeInStart_ = crossfadeMs_ > 0 && !adopting_
            && vornaudio::state(currentChannel_) == vornaudio::State::Playing
            && vornaudio::fadeOut(currentChannel_, skipFadeMs_);
        vornaudio::freeChannel(currentChannel_);
        setChannel(0);
    }
    enterPhase(PlaybackPhase::Opening);

    // 9. Any recording ends with its channel.
    emit recordingEnded();

    // 10. Balloon after a track ran to its end.
    if (balloonsWanted_ && balloonsWanted_() && trackEndedFlag_) {
        trackEndedFlag_ = false;
        emit nowPlayingBalloon(playlist_.rowText(index));
    }

    // 11. Open off the main thread, unless the entry was opened ahead (and may play already).
    openingRow_ = index;
    if (std::shared_ptr<OpenResult> result = std::move(adopting_)) {
        result->generation = ++generation_;
        shared_->latest = generation_;
        applyOpenResult(result);
        return;
    }
    startWorker(location, cue);
}

void TrackPlayer::startWorker(const QString& location, const std::optional<CueTrackRef>& cue)
{
    const quint64 generation = ++generation_;
    shared_->latest = generation;
    std::shared_ptr<Shared> shared = shared_;
    const vornaudio::DownloadCallback download = shared_->download;
    const vornaudio::ReplayGainMode gainMode = replayGainMode_;
    const double preamp = replayGainPreamp_;
    const vornaudio::TagFields tags = startTags_;
    pool_->start([shared, generation, location, download, gainMode, preamp, tags, cue]() {
        // worker thread
        if (shared->latest.load() != generation)
            return; // a newer start came before this one began
        auto result = std::make_shared<OpenResult>();
        result->generation = generation;
        result->location = location;
        // Every location but a CUE track's is offered as a network stream first; local paths
        // fail at once.
        if (!cue)
            result->handle = vornaudio::openUrl(location.toStdString(), vornaudio::kBlockStream, download);
        if (result->handle) {
            result->network = true;
        } else if (shared->latest.load() == generation) {
            result->gainTags = tags;
            result->handle = openLocal(filePath(location, cue), cue, gainMode, preamp,
                result->gainTags, [&] { return shared->latest.load() == generation; });
        }
        if (shared->latest.load() != generation)
            return; // stale: result frees its channel as it goes
        shared->post([result](TrackPlayer* player) { player->applyOpenResult(result); });
    });
}

void TrackPlayer::applyOpenResult(const std::shared_ptr<OpenResult>& result)
{
    // main thread
    if (result->generation != generation_)
        return; // a newer start or a stop came meanwhile: the channel is freed with result
    int row = openingRow_;
    if (row < 0 || row >= playlist_.count() || playlist_.path(row) != result->location)
        row = playlist_.findEntry(result->location);
    openingRow_ = -1;
    const vornaudio::Handle h = result->continued ? result->continued : result->take();
    std::shared_ptr<Shared> shared = shared_;
    auto endCallback = [shared](vornaudio::Handle ch) {
        // engine thread
        shared->post([ch](TrackPlayer* player) { player->onTrackEnd(ch); });
    };

    const bool fadeIn = std::exchange(fadeInStart_, false);
    if (h && result->network) {
        setChannel(h);
        if (fadeIn)
            vornaudio::fadeIn(h, skipFadeMs_);
        else
            vornaudio::play(h, true);
        enterPhase(PlaybackPhase::Playing);
        emit playbackStarted();
        endSync_ = vornaudio::setSync(h, vornaudio::SyncType::End, endCallback);
        vornaudio::setSync(h, vornaudio::SyncType::Meta,
            [shared, meta = shared_->streamMeta](vornaudio::Handle ch) {
                // engine thread
                if (meta)
                    meta(ch);
                shared->post([ch](TrackPlayer* player) { player->onStreamMeta(ch); });
            });
        vornaudio::setSync(h, vornaudio::SyncType::Reconnect, [shared](vornaudio::Handle ch) {
            // engine thread
            shared->post([ch](TrackPlayer* player) { player->onReconnect(ch); });
        });
        const auto meta = vornaudio::metaTag(h);
        if (meta)
            applyStreamTitle(QString::fromStdString(*meta));
    } else if (h) {
        setChannel(h);
        gainTags_ = result->gainTags ? result->gainTags : std::optional(startTags_);
        // A channel that plays on into the next CUE track takes that track's loudness now.
        if (result->continued) {
            vornaudio::setGain(h,
                replayGainMode_ == vornaudio::ReplayGainMode::Off
                    ? 1.0
                    : vornaudio::replayGainFactor(*gainTags_, replayGainMode_, replayGainPreamp_));
        }
        // A CUE track's entry records the samples of the image it plays, now that the image's
        // rate is known (adding the rows opens no audio file).
        const CueTrackEntry* track = startCue_ ? startCue_->track() : nullptr;
        if (track && row >= 0 && playlist_.path(row) == result->location) {
            const int rate = vornaudio::sampleRate(h);
            playlist_.setRange(row,
                SampleRange { vornaudio::cdFramesToSamples(track->startFrame, rate),
                    track->endFrame < 0 ? -1 : vornaudio::cdFramesToSamples(track->endFrame, rate) });
        }
        emit localTrackStarted(result->location);
        // An entry opened ahead has been playing since the previous one ran out (or began to
        // fade out), and one played on by the channel before it plays already (from its
        // position 0).
        const bool joined = result->continued || vornaudio::position(h) > 0
            || vornaudio::state(h) == vornaudio::State::Playing;
        if (!joined && fadeIn)
            vornaudio::fadeIn(h, skipFadeMs_);
        else if (!joined)
            vornaudio::play(h, true);
        enterPhase(PlaybackPhase::Playing);
        emit playbackStarted();
        endSync_ = vornaudio::setSync(h, vornaudio::SyncType::End, endCallback);
        if (startCue_ && !result->continued) {
            vornaudio::setSync(h, vornaudio::SyncType::Continued, [shared](vornaudio::Handle ch) {
                // engine thread
                shared->post([ch](TrackPlayer* player) { player->onContinued(ch); });
            });
        }
        // A joined file shorter than the way here has ended before its sync was set.
        if (joined && vornaudio::state(h) == vornaudio::State::Stopped)
            shared_->post([h](TrackPlayer* player) { player->onTrackEnd(h); });
        prepareNextIfDue();
    } else {
        setChannel(0);
        enterPhase(PlaybackPhase::Stopped);
        if (row >= 0) {
            playlist_.setRowText(row,
                QStringLiteral("[")
                    + langText(lang::errorMarker)
                    + QStringLiteral("] ") + result->location);
            emit entryOpenFailed(row);
        }
        qCDebug(lcPlayback) << "cannot open" << result->location;
    }
    emit openFinished(currentChannel_);
}

// ---- engine events (posted to the main thread) -------------------------------------------------

void TrackPlayer::onTrackEnd(vornaudio::Handle channel)
{
    // main thread
    if (channel == 0 || channel != currentChannel_)
        return; // the channel was replaced after its end was posted
    trackEndedFlag_ = true;
    emit trackFinished();
    if (adoptPrepared())
        return;
    carryOut(nextAtTrackEnd(playlist_.playMode(), playlist_.queue().isEmpty(),
        playlist_.currentIndex(), playlist_.count()));
    // Nothing more plays: the finished channel stays current, run out.
    if (currentChannel_ == channel)
        enterPhase(PlaybackPhase::Stopped);
}

void TrackPlayer::onContinued(vornaudio::Handle channel)
{
    // main thread
    if (channel == 0 || channel != currentChannel_)
        return;
    // The track before has been heard to its end: it counts as finished.
    trackEndedFlag_ = true;
    emit trackFinished();
    if (prepared_ && prepared_->continuation && adoptPrepared())
        return;
    // The channel went on into a track that is no longer the one to follow (the change came
    // too late to take the continuation back): the track end's decision is carried out now.
    carryOut(nextAtTrackEnd(playlist_.playMode(), playlist_.queue().isEmpty(),
        playlist_.currentIndex(), playlist_.count()));
}

// ---- gapless playback --------------------------------------------------------------------------

void TrackPlayer::setGapless(bool on)
{
    gapless_ = on;
    if (on) {
        prepareNextIfDue();
    } else {
        dropPrepared();
        prepareClock_->timer.stop();
    }
}

void TrackPlayer::setCrossfade(int tenths, int skipFadeMs)
{
    crossfadeMs_ = std::clamp(tenths, 0, 100) * 100;
    skipFadeMs_ = std::max(skipFadeMs, 0);
    // An entry opened ahead was linked for the old length.
    dropPrepared();
    prepareNextIfDue();
}

vornaudio::Handle TrackPlayer::preparedChannel() const
{
    return prepared_ && prepared_->result ? prepared_->result->handle : 0;
}

TrackPlayer::NextInputs TrackPlayer::nextInputs() const
{
    return { playlist_.playMode(), playlist_.currentIndex(), playlist_.entryPaths(),
        playlist_.queue(), playlist_.shufflePool() };
}

// What the track end will decide, worked out on copies: the queue and the shuffle pool change
// only when the decision is carried out.
std::unique_ptr<TrackPlayer::Prepared> TrackPlayer::decideNext() const
{
    auto p = std::make_unique<Prepared>();
    p->inputs = nextInputs();
    p->step = nextAtTrackEnd(p->inputs.mode, p->inputs.queue.isEmpty(), p->inputs.currentIndex,
        int(p->inputs.entries.size()));
    switch (p->step.kind) {
    case PlayStep::Nothing:
        return nullptr;
    case PlayStep::Play:
        p->index = p->step.index;
        break;
    case PlayStep::QueueHead:
        p->queueAfter = p->inputs.queue;
        p->index = std::max(0, takeQueueHead(p->queueAfter, p->inputs.entries));
        break;
    case PlayStep::Shuffle: {
        p->poolAfter = p->inputs.pool;
        const ShuffleDraw draw = drawShuffleEntry(
            p->inputs.entries, p->poolAfter, p->inputs.currentIndex, fileExists_, random_);
        p->index = draw.index;
        p->selectRow = draw.selectRow;
        break;
    }
    }
    if (p->index < 0 || p->index >= playlist_.count())
        return nullptr;
    p->location = playlist_.path(p->index);
    if (isNetworkLocation(p->location))
        return nullptr; // a stream starts when it is its turn
    p->cue = resolveCueTrack(p->location, playerCueReading(true));
    return p;
}

bool TrackPlayer::prepareContinuation()
{
    const CueTrackEntry* playing = startCue_ ? startCue_->track() : nullptr;
    if (continuationLookedAt_ || !playing || playing->endFrame < 0)
        return false;
    continuationLookedAt_ = true;
    std::unique_ptr<Prepared> p = decideNext();
    const CueTrackEntry* next = p && p->cue ? p->cue->track() : nullptr;
    if (!next || !p->cue->error.isEmpty() || next->audioPath != playing->audioPath
        || next->startFrame != playing->endFrame)
        return false;
    if (!vornaudio::continueSpan(currentChannel_, next->endFrame))
        return false;
    p->continuation = true;
    p->token = ++prepareToken_;
    auto result = std::make_shared<OpenResult>();
    result->location = p->location;
    result->continued = currentChannel_;
    result->cue = p->cue;
    // The same image: its own tags are those read for the playing track.
    result->fileTags = startFileTags_;
    result->gainTags = cueTrackTags(startFileTags_, *p->cue);
    p->result = std::move(result);
    prepared_ = std::move(p);
    return true;
}

// Opens the next entry when the local file playing has kPrepareAheadSeconds (and the crossfade)
// or less to go; otherwise looks again when it may have (at most every 5 s, so that seeks are
// noticed). A CUE
// track followed by the next track of its image asks its channel to play on at once instead.
void TrackPlayer::prepareNextIfDue()
{
    prepareClock_->timer.stop();
    const vornaudio::Handle current = currentChannel_;
    const int index = playlist_.currentIndex();
    if (prepared_ || !current || opening() || index < 0 || index >= playlist_.count()
        || isNetworkLocation(playlist_.path(index)))
        return;
    const vornaudio::State state = vornaudio::state(current);
    if (state != vornaudio::State::Playing && state != vornaudio::State::Paused)
        return; // stopped: nothing runs out
    if (prepareContinuation() || !(gapless_ || crossfadeMs_ > 0))
        return;

    const std::int64_t length = vornaudio::length(current);
    const std::int64_t position = vornaudio::position(current);
    if (length < 0 || position < 0)
        return;
    const double left = vornaudio::bytesToSeconds(current, length - std::min(length, position));
    const double ahead = kPrepareAheadSeconds + crossfadeMs_ / 1000.0;
    if (left > ahead) {
        prepareClock_->timer.start(int(std::min(5.0, left - ahead) * 1000) + 1);
        return;
    }

    std::unique_ptr<Prepared> p = decideNext();
    if (!p)
        return;
    p->token = ++prepareToken_;

    const quint64 token = p->token;
    const QString location = p->location;
    const std::optional<CueTrackRef> cue = p->cue;
    const vornaudio::ReplayGainMode gainMode = replayGainMode_;
    const double preamp = replayGainPreamp_;
    const bool crossfading = crossfadeMs_ > 0;
    prepared_ = std::move(p);
    std::shared_ptr<Shared> shared = shared_;
    pool_->start([shared, token, location, cue, gainMode, preamp, crossfading]() {
        // worker thread
        auto result = std::make_shared<OpenResult>();
        result->location = location;
        result->cue = cue;
        const std::string file = filePath(location, cue);
        result->handle = openLocal(file, cue, gainMode, preamp, result->gainTags, [] { return true; });
        // The same-album rule wants the album tag: read from the open channel once, and kept as
        // the tags a ReplayGain open would have read anyway.
        if (result->handle && crossfading) {
            if (!result->gainTags) {
                const vornaudio::TagFields tags = vornaudio::readTags(result->handle);
                result->gainTags = cue ? cueTrackTags(tags, *cue) : tags;
            }
            result->album = QString::fromStdString(result->gainTags->album);
        }
        shared->post([token, result](TrackPlayer* player) { player->onPrepared(token, result); });
    });
}

void TrackPlayer::onPrepared(quint64 token, const std::shared_ptr<OpenResult>& result)
{
    // main thread
    if (!prepared_ || prepared_->token != token)
        return; // dropped meanwhile: result frees its channel
    prepared_->result = result;
    if (!result->handle)
        return;
    const int index = playlist_.currentIndex();
    const bool oneAlbum = index >= 0 && index < playlist_.count()
        && sameAlbumJoin(playlist_.path(index), QString::fromStdString(startTags_.album),
            result->location, result->album);
    vornaudio::setFollower(currentChannel_, result->handle, oneAlbum ? 0 : crossfadeMs_);
}

void TrackPlayer::revalidatePrepared()
{
    if (adopting_ || starting_)
        return; // a start changes the current entry on its way and looks ahead at its end
    if (!prepared_) {
        // A CUE track whose next entry was not its image's following track may have it now.
        if (startCue_ && continuationLookedAt_) {
            continuationLookedAt_ = false;
            prepareNextIfDue();
        }
        return;
    }
    if (prepared_->inputs == nextInputs())
        return;
    dropPrepared();
    prepareNextIfDue();
}

void TrackPlayer::dropPrepared()
{
    if (!prepared_)
        return;
    ++prepareToken_;
    // The next entry is to be looked at again.
    continuationLookedAt_ = false;
    if (prepared_->continuation)
        vornaudio::cancelContinuation(currentChannel_);
    else if (prepared_->result && prepared_->result->handle)
        vornaudio::setFollower(currentChannel_, 0);
    prepared_.reset(); // frees the channel with its result
}

// At a track end: carries out the decision made ahead and starts its entry with the channel
// opened for it. false when there is none, it failed to open, or the decision no longer holds.
bool TrackPlayer::adoptPrepared()
{
    std::unique_ptr<Prepared> p = std::move(prepared_);
    ++prepareToken_;
    if (!p || !p->result || (!p->result->handle && !p->result->continued)
        || p->inputs != nextInputs()
        || p->index >= playlist_.count() || playlist_.path(p->index) != p->location)
        return false; // p frees an unused channel as it goes
    switch (p->step.kind) {
    case PlayStep::QueueHead:
        playlist_.takeQueueHead(); // the head the decision took, as the inputs still hold
        break;
    case PlayStep::Shuffle:
        playlist_.setShufflePool(p->poolAfter);
        break;
    default:
        break;
    }
    adopting_ = p->result;
    playlist_.setCurrentIndex(p->index);
    if (p->step.kind == PlayStep::Shuffle && p->selectRow)
        emit selectRowRequested(p->index);
    playCurrentEntry();
    adopting_.reset(); // used by playCurrentEntry; cleared if it returned before its open step
    return true;
}

void TrackPlayer::onStreamMeta(vornaudio::Handle channel)
{
    // main thread
    if (channel == 0 || channel != currentChannel_)
        return;
    const auto meta = vornaudio::metaTag(currentChannel_);
    if (meta)
        applyStreamTitle(QString::fromStdString(*meta));
}

void TrackPlayer::onReconnect(vornaudio::Handle channel)
{
    // main thread
    if (channel == 0 || channel != currentChannel_)
        return;
    const int index = playlist_.currentIndex();
    if (vornaudio::reconnecting(channel)) {
        enterPhase(PlaybackPhase::Reconnecting);
        if (reconnectRow_ >= 0 || index < 0 || index >= playlist_.count())
            return;
        reconnectRow_ = index;
        rowBeforeReconnect_ = playlist_.rowText(index);
        reconnectText_ = QStringLiteral("[")
            + langText(lang::reconnecting)
            + QStringLiteral("] ") + rowBeforeReconnect_;
        playlist_.setRowText(index, reconnectText_);
        return;
    }
    // Back (or given up): the row shows what it showed, unless a new title came meanwhile.
    if (phase_ == PlaybackPhase::Reconnecting)
        enterPhase(PlaybackPhase::Playing);
    if (reconnectRow_ >= 0 && reconnectRow_ < playlist_.count()
        && playlist_.rowText(reconnectRow_) == reconnectText_)
        playlist_.setRowText(reconnectRow_, rowBeforeReconnect_);
    reconnectRow_ = -1;
}

void TrackPlayer::applyStreamTitle(const QString& metadata)
{
    if (metadata.isEmpty() || !showsStreamTitle(streamTypeName()))
        return;
    const auto title = parseStreamTitle(metadata);
    if (!title)
        return;
    const int index = playlist_.currentIndex();
    if (index >= 0 && index < playlist_.count())
        playlist_.setRowText(index, QStringLiteral("[S] ") + *title);
    emit playingTitleChanged(*title);
    emit messengerNowPlaying(*title, true);
}

// ---- commands -----------------------------------------------------------------------------------

void TrackPlayer::playEntry(int row)
{
    playlist_.setCurrentIndex(row);
    playCurrentEntry();
}

// Starts what a play-order decision chose: the queue head, a shuffle draw or an index.
void TrackPlayer::carryOut(const PlayStep& step)
{
    switch (step.kind) {
    case PlayStep::QueueHead:
        playQueueHead();
        break;
    case PlayStep::Shuffle:
        playShuffleDraw();
        break;
    case PlayStep::Play:
        playEntry(step.index);
        break;
    case PlayStep::Nothing:
        break;
    }
}

void TrackPlayer::playQueueHead()
{
    playlist_.takeQueueHead(); // no entry with its location: the first entry starts
    playCurrentEntry();
}

void TrackPlayer::playNext()
{
    carryOut(nextOnCommand(playlist_.playMode(), playlist_.queue().isEmpty(),
        playlist_.currentIndex(), playlist_.count()));
}

void TrackPlayer::playPrevious()
{
    const PlayStep step = previousOnCommand(playlist_.currentIndex());
    if (step.kind != PlayStep::Play || step.index >= playlist_.count())
        return;
    playEntry(step.index);
}

void TrackPlayer::playShuffleDraw()
{
    const ShuffleDraw draw = playlist_.drawShuffle(fileExists_, random_);
    if (draw.index < 0)
        return;
    if (draw.selectRow)
        emit selectRowRequested(draw.index);
    playCurrentEntry();
}

void TrackPlayer::togglePause()
{
    if (vornaudio::state(currentChannel_) == vornaudio::State::Paused) {
        vornaudio::play(currentChannel_, false);
        enterPhase(PlaybackPhase::Playing);
        emit pauseToggled(false);
        emit playbackStarted();
    } else {
        // Only a sounding channel pauses; a stopped one stays where it is.
        if (vornaudio::pause(currentChannel_))
            enterPhase(PlaybackPhase::Paused);
        emit pauseToggled(true);
    }
}

void TrackPlayer::stopPlayback()
{
    // A start still opening is dropped too: nothing may begin to sound after Stop.
    ++generation_;
    shared_->latest = generation_;
    openingRow_ = -1;
    dropPrepared();
    vornaudio::stop(currentChannel_);
    enterPhase(PlaybackPhase::Stopped);
    emit messengerNowPlaying(QString(), false);
    emit playbackStopped();
}

void TrackPlayer::playSelected(int selectedRow)
{
    if (selectedRow == playlist_.currentIndex()) {
        // The stopped current entry starts again (as the tray menu's Play does).
        if (phase() == PlaybackPhase::Stopped)
            playCurrentEntry();
        else
            togglePause();
        return;
    }
    playEntry(selectedRow);
}

void TrackPlayer::playOrPause()
{
    switch (phase()) {
    case PlaybackPhase::Stopped:
        playCurrentEntry();
        break;
    case PlaybackPhase::Playing:
    case PlaybackPhase::Paused:
        togglePause();
        break;
    case PlaybackPhase::Opening:
    case PlaybackPhase::Stalled:
    case PlaybackPhase::Reconnecting:
        break;
    }
}

void TrackPlayer::prepareDeviceSwitch()
{
    ++generation_;
    shared_->latest = generation_;
    openingRow_ = -1;
    dropPrepared();
    vornaudio::stop(currentChannel_);
    enterPhase(PlaybackPhase::Stopped);
    emit haltedForDeviceSwitch();
}

void TrackPlayer::outputClosed()
{
    // Every channel died with the output, the one opened ahead too: forgotten, not freed.
    if (prepared_ && prepared_->result)
        prepared_->result->take();
    prepared_.reset();
    ++prepareToken_;
    endSync_ = 0;
    setChannel(0);
    enterPhase(PlaybackPhase::Stopped);
}

void TrackPlayer::seekStep(int direction)
{
    const vornaudio::Handle channel = currentChannel_;
    if (phase() != PlaybackPhase::Playing)
        return;
    // Whole seconds, as the seek bar shows them: the step goes from the second shown and stops
    // at the track's ends. A track without a length of a second (a radio stream) has nothing to
    // seek in.
    const auto wholeSeconds = [channel](std::int64_t bytes) -> qint64 {
        const double seconds = bytes < 0 ? -1 : vornaudio::bytesToSeconds(channel, bytes);
        return seconds < 0 ? -1 : static_cast<qint64>(seconds);
    };
    const qint64 length = wholeSeconds(vornaudio::length(channel));
    if (length < 1)
        return;
    const qint64 at = std::max<qint64>(0, wholeSeconds(vornaudio::position(channel)));
    const int step = readSetting(direction < 0 ? setting::seekBackward : setting::seekForward);
    const qint64 target = at + (direction < 0 ? -qint64(step) : qint64(step));
    seekTo(double(std::clamp<qint64>(target, 0, length)));
}

void TrackPlayer::seekTo(double seconds)
{
    const vornaudio::Handle channel = currentChannel_;
    if (channel == 0)
        return;
    vornaudio::setPosition(channel, vornaudio::secondsToBytes(channel, seconds));
    // A seek close to the end opens the next entry now rather than at the next look.
    prepareNextIfDue();
    emit seeked(seconds);
}

} // namespace vorn
