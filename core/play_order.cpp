/*
 * Decides which entry plays next and leaves the playing to the caller. A QueueHead step is carried
 * out through takeQueueHead and a Shuffle step through drawShuffleEntry. Both change the caller's
 * own queue or pool, the only state that lasts between calls.
 */
#include "play_order.h"

#include <algorithm>

namespace vorn {

PlayMode playModeFromInt(int value)
{
    if (value >= 1 && value <= 4)
        return static_cast<PlayMode>(value);
    return PlayMode::None;
}

PlayStep nextAtTrackEnd(PlayMode mode, bool queueEmpty, int currentIndex, int count)
{
    if (!queueEmpty)
        return { PlayStep::QueueHead, -1 };
    if (count <= 0)
        return {};
    switch (mode) {
    case PlayMode::Shuffle:
        return { PlayStep::Shuffle, -1 };
    case PlayMode::Repeat:
        return { PlayStep::Play, currentIndex };
    case PlayMode::NoRepeat:
        // With three entries, index 2 ends playback here, while RepeatAll goes back to 0; with no
        // current entry (-1) both start at 0.
        if (currentIndex != count - 1)
            return { PlayStep::Play, currentIndex + 1 };
        return {};
    case PlayMode::RepeatAll:
        return { PlayStep::Play, currentIndex == count - 1 ? 0 : currentIndex + 1 };
    case PlayMode::None:
        break;
    }
    return {};
}

PlayStep nextOnCommand(PlayMode mode, bool queueEmpty, int currentIndex, int count)
{
    if (!queueEmpty)
        return { PlayStep::QueueHead, -1 };
    if (mode == PlayMode::Shuffle && count > 0)
        return { PlayStep::Shuffle, -1 };
    // Repeat does not hold Next on the same entry, and at index 2 of 3 even RepeatAll gives
    // Nothing.
    if (currentIndex + 1 < count)
        return { PlayStep::Play, currentIndex + 1 };
    return {};
}

PlayStep previousOnCommand(int currentIndex)
{
    if (currentIndex > 0)
        return { PlayStep::Play, currentIndex - 1 };
    return {};
}

int takeQueueHead(QStringList& queue, const QStringList& entries)
{
    if (queue.isEmpty())
        return -1;
    // The head is gone even when no entry matches, so a stale location is not tried again.
    const QString head = queue.takeFirst();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].compare(head, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

namespace {

    // Searches from the end, so of two rows with the same location the later one wins; unlike in
    // the queue lookup, case counts.
    int lastExactMatch(const QStringList& entries, const QString& location)
    {
        for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
            if (entries[i] == location)
                return i;
        }
        return -1;
    }

} // namespace

ShuffleDraw drawShuffleEntry(const QStringList& entries, QStringList& pool, int currentIndex,
    const FileExistsTest& fileExists, const ShuffleRandom& random)
{
    const int n = static_cast<int>(entries.size());
    if (n == 0)
        return {};
    if (n == 1)
        return { 0, false };
    if (pool.isEmpty())
        pool = entries; // a finished or never-filled pool starts a new cycle

    // Locations are only dropped, so the loop ends; a refill happens at most once (after it
    // every location belongs to an entry, and the last one left is taken as it is).
    bool refilled = false;
    for (;;) {
        if (pool.size() == 1) {
            // The last location is taken without the file test, so a missing file or a network
            // entry can still be returned.
            int index = lastExactMatch(entries, pool.first());
            if (index < 0 && !refilled) {
                // The last location no longer names an entry: start a new cycle right away.
                pool = entries;
                refilled = true;
                continue;
            }
            if (index < 0)
                index = currentIndex;
            pool = entries;
            return { index, false };
        }
        const int last = static_cast<int>(pool.size()) - 1;
        // The pool holds at least two locations here, so 1 .. last is a valid range. From [A, B,
        // C], drawing 1 takes B, drawing 1 again takes C, and A is left for the end.
        const int k = std::clamp(random(1, last), 1, last);
        const QString location = pool.at(k);
        const int index = lastExactMatch(entries, location);
        if (index < 0 || !fileExists(location)) {
            pool.removeAt(k);
            continue;
        }
        pool.removeAt(k);
        return { index, true };
    }
}

} // namespace vorn
