// Play-order decisions of the track player: which entry plays after a track ends, on Next and
// on Previous, and the shuffle draw. Pure functions on the playlist state; no engine, no
// widgets. Any thread (the player calls them on its main thread).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vorn {

enum class PlayMode : int { None = 0, Shuffle = 1, Repeat = 2, NoRepeat = 3, RepeatAll = 4 };

// settings/Mode value -> mode; anything outside 1..4 is None (nothing checked).
PlayMode playModeFromInt(int value);

// What to do next.
struct PlayStep {
    enum Kind {
        Nothing, // nothing more plays
        Play, // currentIndex := index, then play
        QueueHead, // play the head of playQueue (see takeQueueHead)
        Shuffle, // draw from the shuffle pool (drawShuffleEntry)
    };
    Kind kind = Nothing;
    int index = -1;
    bool operator==(const PlayStep&) const = default;
};

// At the end of a track: the queue first, then the mode. count = number of entries.
PlayStep nextAtTrackEnd(PlayMode mode, bool queueEmpty, int currentIndex, int count);
// The Next command: the queue first, then Shuffle, then list order (no wrap in any mode).
PlayStep nextOnCommand(PlayMode mode, bool queueEmpty, int currentIndex, int count);
// The Previous command: list order only; Nothing at entry 0 or with no current entry.
PlayStep previousOnCommand(int currentIndex);

// Takes the head off the queue and returns the index of the first entry whose location equals
// it without regard to case (-1 when none; the player then starts entry 0). The queue must
// not be empty.
int takeQueueHead(QStringList& queue, const QStringList& entries);

// Uniform random integer in lo .. hi (both included).
using ShuffleRandom = std::function<int(int lo, int hi)>;
// True when a playable local file exists at the location (network locations: false).
using FileExistsTest = std::function<bool(const QString& location)>;

struct ShuffleDraw {
    int index = -1; // the entry to play; -1 = nothing (empty playlist)
    bool selectRow = false; // the drawn row is also selected in the view
};

// Draws the next shuffle entry and updates the pool as the play of that entry requires.
// - One entry in the playlist: entry 0 (pool untouched).
// - One location left in the pool: the last entry with exactly that location; the pool is then
//   refilled with every location in list order.
// - Otherwise a position 1 .. size-1 is drawn (position 0 is never drawn: it plays last in each
//   cycle); a drawn location with no file behind it (missing file, network location) or no
//   entry in the playlist any more is dropped and another drawn; the drawn location leaves the
//   pool and the last entry holding it is chosen.
// - An empty pool with two or more entries is first refilled from the playlist.
// currentIndex is returned unchanged only where nothing else can be chosen.
ShuffleDraw drawShuffleEntry(const QStringList& entries, QStringList& pool, int currentIndex,
    const FileExistsTest& fileExists, const ShuffleRandom& random);

} // namespace vorn
