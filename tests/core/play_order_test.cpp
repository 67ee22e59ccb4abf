// Play-order decisions: the queue before the mode, the modes at the last entry, Next and
// Previous, and the shuffle draw with a scripted random source.
#include "core/play_order.h"

#include <gtest/gtest.h>

#include <deque>

namespace vorn {
namespace {

    using Kind = PlayStep::Kind;

    // One decision: the mode, whether the queue is empty, the current entry and the count.
    struct StepCase {
        const char* name;
        PlayMode mode;
        bool queueEmpty;
        int current;
        int count;
        PlayStep expected;
    };

    TEST(PlayOrder, TrackEndChoosesByQueueThenMode)
    {
        const StepCase cases[] = {
            { "queue before Repeat", PlayMode::Repeat, false, 1, 3, { Kind::QueueHead, -1 } },
            { "queue before No Repeat at last", PlayMode::NoRepeat, false, 2, 3,
                { Kind::QueueHead, -1 } },
            { "queue before Shuffle", PlayMode::Shuffle, false, 0, 3, { Kind::QueueHead, -1 } },
            { "queue even with no mode", PlayMode::None, false, 0, 3, { Kind::QueueHead, -1 } },
            { "Repeat plays the same entry", PlayMode::Repeat, true, 1, 3, { Kind::Play, 1 } },
            { "Repeat at the last entry", PlayMode::Repeat, true, 2, 3, { Kind::Play, 2 } },
            { "No Repeat moves on", PlayMode::NoRepeat, true, 0, 3, { Kind::Play, 1 } },
            { "No Repeat stops at the last entry", PlayMode::NoRepeat, true, 2, 3, {} },
            { "Repeat All moves on", PlayMode::RepeatAll, true, 1, 3, { Kind::Play, 2 } },
            { "Repeat All wraps at the last entry", PlayMode::RepeatAll, true, 2, 3,
                { Kind::Play, 0 } },
            { "Repeat All with one entry", PlayMode::RepeatAll, true, 0, 1, { Kind::Play, 0 } },
            { "Shuffle draws", PlayMode::Shuffle, true, 1, 3, { Kind::Shuffle, -1 } },
            { "no mode: nothing", PlayMode::None, true, 0, 3, {} },
            { "empty playlist: nothing", PlayMode::RepeatAll, true, -1, 0, {} },
            { "empty playlist Shuffle: nothing", PlayMode::Shuffle, true, -1, 0, {} },
        };
        for (const StepCase& c : cases) {
            SCOPED_TRACE(c.name);
            const PlayStep got = nextAtTrackEnd(c.mode, c.queueEmpty, c.current, c.count);
            EXPECT_EQ(got.kind, c.expected.kind);
            EXPECT_EQ(got.index, c.expected.index);
        }
    }

    TEST(PlayOrder, NextAndPreviousCommands)
    {
        const StepCase cases[] = {
            { "queue first", PlayMode::RepeatAll, false, 2, 3, { Kind::QueueHead, -1 } },
            { "Shuffle draws", PlayMode::Shuffle, true, 2, 3, { Kind::Shuffle, -1 } },
            { "list order", PlayMode::Repeat, true, 0, 3, { Kind::Play, 1 } },
            { "from no entry to the first", PlayMode::NoRepeat, true, -1, 3, { Kind::Play, 0 } },
            { "Repeat All does not wrap on Next", PlayMode::RepeatAll, true, 2, 3, {} },
            { "Repeat does not wrap on Next", PlayMode::Repeat, true, 2, 3, {} },
            { "empty playlist", PlayMode::Shuffle, true, -1, 0, {} },
        };
        for (const StepCase& c : cases) {
            SCOPED_TRACE(c.name);
            const PlayStep got = nextOnCommand(c.mode, c.queueEmpty, c.current, c.count);
            EXPECT_EQ(got.kind, c.expected.kind);
            EXPECT_EQ(got.index, c.expected.index);
        }
        EXPECT_EQ(previousOnCommand(2), (PlayStep { Kind::Play, 1 }));
        EXPECT_EQ(previousOnCommand(0), PlayStep {});
        EXPECT_EQ(previousOnCommand(-1), PlayStep {});
    }

    TEST(PlayOrder, QueueHeadMatchesWithoutCase)
    {
        const QStringList entries { "/m/a.mp3", "/m/B.mp3", "/m/b.mp3" };
        QStringList queue { "/M/b.MP3", "/m/a.mp3" };
        EXPECT_EQ(takeQueueHead(queue, entries), 1); // the first match
        EXPECT_EQ(queue, QStringList { "/m/a.mp3" });
        QStringList gone { "/m/vanished.mp3" };
        EXPECT_EQ(takeQueueHead(gone, entries), -1);
        EXPECT_TRUE(gone.isEmpty());
    }

    TEST(PlayOrder, ModeFromSetting)
    {
        EXPECT_EQ(playModeFromInt(1), PlayMode::Shuffle);
        EXPECT_EQ(playModeFromInt(4), PlayMode::RepeatAll);
        EXPECT_EQ(playModeFromInt(0), PlayMode::None);
        EXPECT_EQ(playModeFromInt(5), PlayMode::None);
        EXPECT_EQ(playModeFromInt(-1), PlayMode::None);
    }

    // A random source that hands out scripted values and fails the test when asked for a range
    // that includes position 0.
    struct ScriptedRandom {
        std::deque<int> values;
        int calls = 0;
        int operator()(int lo, int hi)
        {
            ++calls;
            EXPECT_GE(lo, 1) << "position 0 must never be drawn";
            EXPECT_LE(lo, hi);
            if (values.empty())
                return lo;
            const int v = values.front();
            values.pop_front();
            EXPECT_LE(v, hi);
            return v;
        }
    };

    FileExistsTest allExist()
    {
        return [](const QString& l) { return !l.startsWith(QLatin1String("http")); };
    }

    TEST(Shuffle, TwoEntriesPlayBThenAThenRefill)
    {
        const QStringList entries { "A", "B" };
        QStringList pool = entries;
        ScriptedRandom random;
        auto rnd = [&random](int lo, int hi) { return random(lo, hi); };

        ShuffleDraw d = drawShuffleEntry(entries, pool, -1, allExist(), rnd);
        EXPECT_EQ(d.index, 1); // B, position 1: the only position that can be drawn
        EXPECT_TRUE(d.selectRow);
        EXPECT_EQ(pool, QStringList { "A" });

        d = drawShuffleEntry(entries, pool, 1, allExist(), rnd);
        EXPECT_EQ(d.index, 0); // A, the last one left (position 0)
        EXPECT_EQ(pool, entries); // refilled in list order
        EXPECT_EQ(random.calls, 1); // the last location is taken, not drawn

        d = drawShuffleEntry(entries, pool, 0, allExist(), rnd);
        EXPECT_EQ(d.index, 1); // a new cycle starts with B again
    }

    TEST(Shuffle, EveryEntryOncePerCycleAndPositionZeroLast)
    {
        const QStringList entries { "e0", "e1", "e2", "e3", "e4" };
        QStringList pool = entries;
        ScriptedRandom random;
        random.values = { 3, 1, 2, 1 }; // drawn from the pool as it shrinks
        auto rnd = [&random](int lo, int hi) { return random(lo, hi); };
        QList<int> played;
        for (int i = 0; i < 5; ++i)
            played.append(drawShuffleEntry(entries, pool, -1, allExist(), rnd).index);
        // pool e0 e1 e2 e3 e4 -> k3 e3; e0 e1 e2 e4 -> k1 e1; e0 e2 e4 -> k2 e4; e0 e2 -> k1 e2; e0
        EXPECT_EQ(played, (QList<int> { 3, 1, 4, 2, 0 }));
        EXPECT_EQ(pool, entries);
    }

    TEST(Shuffle, MissingFilesAndStreamsAreDroppedNotPlayed)
    {
        const QStringList entries { "a", "missing1", "http://radio/x", "b", "missing2" };
        QStringList pool = entries;
        ScriptedRandom random;
        random.values = { 1, 1, 1 }; // missing1, then http..., then b
        auto rnd = [&random](int lo, int hi) { return random(lo, hi); };
        auto exists = [](const QString& l) { return l == "a" || l == "b"; };
        ShuffleDraw d = drawShuffleEntry(entries, pool, 0, exists, rnd);
        EXPECT_EQ(d.index, 3);
        EXPECT_EQ(pool, (QStringList { "a", "missing2" }));
        // Only missing2 can still be drawn; it is dropped and the last location (a) plays.
        d = drawShuffleEntry(entries, pool, 3, exists, rnd);
        EXPECT_EQ(d.index, 0);
        EXPECT_EQ(pool, entries);
    }

    TEST(Shuffle, EmptyPoolRefillsFromPlaylist)
    {
        const QStringList entries { "a", "b", "c" };
        QStringList pool;
        ScriptedRandom random;
        random.values = { 2 };
        auto rnd = [&random](int lo, int hi) { return random(lo, hi); };
        const ShuffleDraw d = drawShuffleEntry(entries, pool, -1, allExist(), rnd);
        EXPECT_EQ(d.index, 2);
        EXPECT_EQ(pool, (QStringList { "a", "b" }));
    }

    TEST(Shuffle, SingleEntryAndEmptyPlaylist)
    {
        QStringList pool { "x", "y" };
        auto never = [](int, int) -> int {
            ADD_FAILURE() << "no draw expected";
            return 1;
        };
        EXPECT_EQ(drawShuffleEntry({ "only" }, pool, -1, allExist(), never).index, 0);
        EXPECT_EQ(pool, (QStringList { "x", "y" })); // untouched
        QStringList empty;
        EXPECT_EQ(drawShuffleEntry({}, empty, -1, allExist(), never).index, -1);
    }

    TEST(Shuffle, DuplicatesChooseTheLastEntryAndLocationsCompareExactly)
    {
        const QStringList entries { "a", "dup", "b", "dup", "DUP" };
        QStringList pool { "a", "dup" };
        ScriptedRandom random;
        auto rnd = [&random](int lo, int hi) { return random(lo, hi); };
        EXPECT_EQ(drawShuffleEntry(entries, pool, 0, allExist(), rnd).index, 3);
    }

    TEST(Shuffle, LocationOfARemovedEntryIsDropped)
    {
        // The pool still holds "gone" after its entry was removed from the playlist: it is dropped
        // and another location drawn instead of replaying the current entry.
        const QStringList entries { "a", "b", "c" };
        QStringList pool { "a", "gone", "c" };
        ScriptedRandom random;
        random.values = { 1, 1 };
        auto rnd = [&random](int lo, int hi) { return random(lo, hi); };
        EXPECT_EQ(drawShuffleEntry(entries, pool, 1, allExist(), rnd).index, 2);
        EXPECT_EQ(pool, QStringList { "a" });

        QStringList lastGone { "gone" };
        ScriptedRandom r2;
        r2.values = { 1 };
        auto rnd2 = [&r2](int lo, int hi) { return r2(lo, hi); };
        EXPECT_EQ(drawShuffleEntry(entries, lastGone, 1, allExist(), rnd2).index, 1);
        EXPECT_EQ(lastGone, (QStringList { "a", "c" }));
    }

} // namespace
} // namespace vorn
