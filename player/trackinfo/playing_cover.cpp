/*
 * Finds the starting track's cover and hands it to whoever waits for it. A new start turns earlier
 * waiters away with an empty name and queues a lookup on a worker; back on the main thread,
 * settle() keeps the result, answers the waiters and emits coverChanged. A waiter is called at
 * most once: by the result, the next start or its timeout.
 */
#include "playing_cover.h"

#include "core/entry_text.h"
#include "player/playback/track_player.h"
#include "core/playlist_state.h"
#include "player/trackinfo/cover_art.h"

#include <QTimer>

namespace vorn {

PlayingCover::PlayingCover(TrackPlayer& player, PlaylistState& playlist, QObject* parent)
    : QObject(parent)
    , playlist_(playlist)
    , lookup_(new CoverLookup(this))
    , latest_(std::make_shared<std::atomic<quint64>>(0))
{
    // The file the entry plays (a CUE track's image) holds its pictures and lies beside them.
    connect(&player, &TrackPlayer::entryStarting, this,
        [this, &player](int row) { entryStarting(row, player.startFile()); });
}

PlayingCover::~PlayingCover() = default;

void PlayingCover::entryStarting(int row, const QString& file)
{
    const quint64 start = ++*latest_;
    // Whoever waited for the previous start's cover gets none: its notification is old news.
    answerWaiters(QString());
    file_.clear();
    known_ = false;
    const QString location = row >= 0 && row < playlist_.count() ? file : QString();
    if (location.isEmpty() || isNetworkLocation(location)) {
        settle(QString());
        return;
    }
    lookup_->lookUp(
        location,
        [this, start](const QString& file) {
            // A result already queued when the next start came still arrives here: 5 is dropped
            // once the counter says 6.
            if (start == latest_->load())
                settle(file);
        },
        [latest = latest_, start] { return latest->load() == start; });
}

void PlayingCover::settle(const QString& file)
{
    file_ = file;
    known_ = true;
    answerWaiters(file);
    emit coverChanged(file);
}

void PlayingCover::answerWaiters(const QString& file)
{
    // Emptied before the calls, so a callback that registers a new waiter cannot disturb the loop.
    std::vector<Waiter> waiters;
    waiters.swap(waiters_);
    for (const Waiter& w : waiters) {
        if (w.context)
            w.fn(file);
    }
}

void PlayingCover::whenKnown(
    QObject* context, std::function<void(const QString& file)> fn, int waitMs)
{
    if (known_) {
        fn(file_);
        return;
    }
    const quint64 id = ++nextWaiter_;
    waiters_.push_back({ id, context, std::move(fn) });
    // A waiter answered earlier is no longer found by its id, and the timer does nothing.
    QTimer::singleShot(waitMs, this, [this, id] {
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->id != id)
                continue;
            const Waiter w = std::move(*it);
            waiters_.erase(it);
            if (w.context)
                w.fn(QString());
            return;
        }
    });
}

} // namespace vorn
