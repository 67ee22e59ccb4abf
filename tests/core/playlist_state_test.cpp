// The playlist state's own rules: the queue's numbering as entries leave it by a track end or a
// direct start, ids and sample ranges staying with their entries, the play mode, and what other
// threads see (snapshots, commands sent as queued calls).
#include "core_test_home.h"

#include "core/playlist_state.h"
#include "tests/support/playlist_rows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <set>
#include <thread>

namespace vorn {
namespace {

    // The queued calls (snapshot publication, commands from other threads) need the main
    // thread's event loop.
    void processEvents()
    {
        static int argc = 1;
        static char name[] = "core_tests";
        static char* argv[] = { name, nullptr };
        static QCoreApplication* app = QCoreApplication::instance()
            ? QCoreApplication::instance()
            : new QCoreApplication(argc, argv);
        (void)app;
        QCoreApplication::processEvents();
    }

    class PlaylistStateTest : public test::CoreHome {
    protected:
        void SetUp() override
        {
            CoreHome::SetUp();
            processEvents(); // the application exists before the first queued call
            // Files that do not exist: rows keep the texts given here.
            for (const char* name : { "a", "b", "c", "d", "e" })
                paths.append(QStringLiteral("/music/") + QString::fromLatin1(name) + QStringLiteral(".mp3"));
            state.appendMany(paths, { "a", "b", "c", "d", "e" });
        }
        QStringList rows() const { return test::rowTexts(state); }

        QStringList paths;
        PlaylistState state;
    };

    TEST_F(PlaylistStateTest, QueueHeadTakenAtATrackEndBecomesCurrentAndTheRestMoveUp)
    {
        ASSERT_TRUE(state.toggleQueue(3));
        ASSERT_TRUE(state.toggleQueue(1));
        ASSERT_TRUE(state.toggleQueue(4));
        EXPECT_EQ(rows(), (QStringList { "a", "2 > b", "c", "1 > d", "3 > e" }));
        int currentChanges = 0;
        QObject::connect(&state, &PlaylistState::currentIndexChanged, [&] { ++currentChanges; });

        // The head's own row keeps its number until its start shows the file name.
        EXPECT_EQ(state.takeQueueHead(), 3);
        EXPECT_EQ(state.currentIndex(), 3);
        EXPECT_EQ(currentChanges, 1);
        EXPECT_EQ(state.queue(), (QStringList { paths[1], paths[4] }));
        EXPECT_EQ(rows(), (QStringList { "a", "1 > b", "c", "1 > d", "2 > e" }));
        EXPECT_FALSE(state.isQueued(3));
        ASSERT_TRUE(state.startEntry(3));
        EXPECT_EQ(rows(), (QStringList { "a", "1 > b", "c", "d", "2 > e" }));

        EXPECT_EQ(state.takeQueueHead(), 1);
        ASSERT_TRUE(state.startEntry(1));
        EXPECT_EQ(rows(), (QStringList { "a", "b", "c", "d", "1 > e" }));
        EXPECT_EQ(state.takeQueueHead(), 4);
        EXPECT_EQ(state.takeQueueHead(), -1) << "an empty queue has no head";
        EXPECT_EQ(state.currentIndex(), 4) << "nothing taken: the current entry stays";
    }

    // Lookups by location ignore case the way QString::compare does (including letters that
    // fold to ASCII, such as the Kelvin sign), and keep finding the first such entry after
    // entries were added, moved and removed.
    TEST_F(PlaylistStateTest, EntriesAreFoundByLocationInAnyCaseAsTheListChanges)
    {
        const QString kelvin = QStringLiteral("/music/\u212Aelvin.mp3");
        const QString deseret = QStringLiteral("/music/\U00010400.mp3"); // folds to U+10428
        state.appendMany({ kelvin, deseret, paths[2] }, { "k", "x", "c again" });
        struct Case {
            QString location;
            int entry;
        };
        const auto check = [this](const std::vector<Case>& cases) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.location.toStdString());
                EXPECT_EQ(state.findEntry(c.location), c.entry);
            }
        };
        check({ { QStringLiteral("/MUSIC/C.MP3"), 2 }, { QStringLiteral("/music/kelvin.mp3"), 5 },
            { QStringLiteral("/music/\U00010428.mp3"), 6 }, { QStringLiteral("/music/z.mp3"), -1 },
            { QStringLiteral("/music/c.mp"), -1 } });
        state.moveEntry(2, 6); // a b d e K X c c
        check({ { QStringLiteral("/Music/c.mp3"), 6 }, { QStringLiteral("/music/KELVIN.MP3"), 4 } });
        state.removeAt(0); // b d e K X c c, then A
        state.append(QStringLiteral("/music/A.mp3"), QStringLiteral("a"));
        check({ { QStringLiteral("/music/a.mp3"), 7 }, { QStringLiteral("/music/C.mp3"), 5 },
            { QStringLiteral("/music/b.mp3"), 0 } });

        // The queue's head and its numbering go by the same lookup.
        state.setCurrentIndex(0);
        ASSERT_TRUE(state.toggleQueue(7));
        ASSERT_TRUE(state.toggleQueue(3));
        EXPECT_EQ(rows().at(3), QStringLiteral("2 > k"));
        EXPECT_EQ(state.takeQueueHead(), 7);
        EXPECT_EQ(rows().at(3), QStringLiteral("1 > \u212Aelvin"));
    }

    TEST_F(PlaylistStateTest, QueueHeadWhoseEntryWasRemovedLeavesNoCurrentEntry)
    {
        state.setCurrentIndex(0);
        ASSERT_TRUE(state.toggleQueue(2));
        state.removeAt(2); // the queue keeps the location
        EXPECT_EQ(state.queue(), QStringList { paths[2] });
        EXPECT_EQ(state.takeQueueHead(), -1);
        EXPECT_EQ(state.currentIndex(), -1) << "the start then takes the first entry";
        EXPECT_TRUE(state.queue().isEmpty());
    }

    TEST_F(PlaylistStateTest, StartingAnEntryTakesItOutOfTheQueueAndShowsItsFileName)
    {
        struct Case {
            const char* name;
            int index;
            int expectedCurrent;
            bool started;
        };
        const Case cases[] = {
            { "a queued entry", 3, 3, true },
            { "no current entry starts the first", -1, 0, true },
            { "an index past the end starts nothing", 5, -1, false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            state.clearAll();
            state.appendMany(paths, { "a", "b", "c", "d", "e" });
            ASSERT_TRUE(state.toggleQueue(1));
            ASSERT_TRUE(state.toggleQueue(3));
            ASSERT_TRUE(state.toggleQueue(0));
            state.setRowText(0, QStringLiteral("3 > an old title"));
            EXPECT_EQ(state.startEntry(c.index), c.started);
            EXPECT_EQ(state.currentIndex(), c.expectedCurrent);
            if (c.index == 3) {
                EXPECT_EQ(state.queue(), (QStringList { paths[1], paths[0] }));
                EXPECT_EQ(rows(), (QStringList { "2 > a", "1 > b", "c", "d", "e" }));
            } else if (c.index == -1) {
                EXPECT_EQ(state.queue(), (QStringList { paths[1], paths[3] }));
                EXPECT_EQ(rows(), (QStringList { "a", "1 > b", "c", "2 > d", "e" }));
            } else {
                EXPECT_EQ(state.queue().size(), 3);
            }
        }
    }

    TEST_F(PlaylistStateTest, AStreamStartedKeepsItsRowText)
    {
        state.append(QStringLiteral("http://radio.example/live"), QStringLiteral("[S] Some Title"));
        ASSERT_TRUE(state.startEntry(5));
        EXPECT_EQ(state.rowText(5), QStringLiteral("[S] Some Title"));
    }

    TEST_F(PlaylistStateTest, IdsAndRangesStayWithTheirEntries)
    {
        std::vector<EntryId> ids;
        for (int i = 0; i < state.count(); ++i)
            ids.push_back(state.entryId(i));
        EXPECT_EQ(std::set<EntryId>(ids.begin(), ids.end()).size(), ids.size()) << "ids differ";
        EXPECT_EQ(std::count(ids.begin(), ids.end(), EntryId(0)), 0);
        state.setRange(3, SampleRange { 44100, 88200 });

        state.moveEntry(3, 0); // d a b c e
        state.removeAt(2); // d a c e
        state.moveEntry(0, 3); // a c e d
        state.append(QStringLiteral("/music/f.mp3"), QStringLiteral("f"));
        const std::vector<EntryId> expected { ids[0], ids[2], ids[4], ids[3] };
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(state.entryId(i), expected[static_cast<size_t>(i)]);
            EXPECT_EQ(state.indexOfId(expected[static_cast<size_t>(i)]), i);
        }
        EXPECT_EQ(state.indexOfId(ids[1]), -1) << "a removed entry's id is gone";
        EXPECT_EQ(state.range(3), (SampleRange { 44100, 88200 }));
        EXPECT_EQ(state.entry(3).range, (SampleRange { 44100, 88200 }));
        EXPECT_EQ(state.range(0), std::nullopt);
        EXPECT_GT(state.entryId(4), ids[4]) << "a new entry gets a new id";

        // The same locations loaded again are new entries: no id comes back.
        const EntryId before = state.entryId(0);
        state.replaceAll(state.entryPaths(), {});
        EXPECT_NE(state.entryId(0), before);
        EXPECT_EQ(state.range(3), std::nullopt);
    }

    TEST_F(PlaylistStateTest, PlayModeSignalsOnlyAChange)
    {
        std::vector<PlayMode> modes;
        QObject::connect(&state, &PlaylistState::playModeChanged, [&](PlayMode m) { modes.push_back(m); });
        state.setPlayMode(PlayMode::Shuffle);
        state.setPlayMode(PlayMode::Shuffle);
        state.setPlayMode(PlayMode::None);
        EXPECT_EQ(modes, (std::vector { PlayMode::Shuffle, PlayMode::None }));
        EXPECT_EQ(state.playMode(), PlayMode::None);
    }

    TEST_F(PlaylistStateTest, ShuffleDrawMakesTheDrawnEntryCurrentAndKeepsThePool)
    {
        state.setShufflePool(paths);
        state.setCurrentIndex(0);
        const ShuffleDraw draw = state.drawShuffle(
            [](const QString&) { return true; }, [](int, int hi) { return hi; });
        EXPECT_EQ(draw.index, 4);
        EXPECT_EQ(state.currentIndex(), 4);
        EXPECT_EQ(state.shufflePool(), paths.mid(0, 4));
    }

    // Other threads read snapshots: before any thread asked a change costs no copy; once one
    // did, each change is published once its step is over, and a snapshot never changes.
    TEST_F(PlaylistStateTest, OtherThreadsReadImmutableSnapshotsPublishedAfterChanges)
    {
        std::shared_ptr<const PlaylistSnapshot> first;
        std::thread([&] { first = state.snapshot(); }).join();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->version, 0u) << "nothing published before the first reader";
        processEvents();
        const auto published = state.snapshot();
        EXPECT_EQ(published->locations, paths);
        ASSERT_EQ(published->ids.size(), 5u);
        EXPECT_EQ(published->ids[2], state.entryId(2));

        // One step of several changes is one publication.
        state.setPlayMode(PlayMode::Repeat);
        ASSERT_TRUE(state.toggleQueue(2));
        state.removeAt(0);
        state.setCurrentIndex(3);
        EXPECT_EQ(state.snapshot(), published) << "published only once the step is over";
        processEvents();
        std::shared_ptr<const PlaylistSnapshot> later;
        std::thread([&] { later = state.snapshot(); }).join();
        EXPECT_EQ(later->version, published->version + 1);
        EXPECT_EQ(later->locations, paths.mid(1));
        EXPECT_EQ(later->currentIndex, 3);
        EXPECT_EQ(later->queue, QStringList { paths[2] });
        EXPECT_EQ(later->mode, PlayMode::Repeat);
        EXPECT_EQ(published->locations, paths) << "a snapshot once taken never changes";
        EXPECT_EQ(published->mode, PlayMode::None);
    }

    TEST_F(PlaylistStateTest, CommandsFromOtherThreadsRunOnTheMainThreadInOrder)
    {
        std::thread([&] {
            QMetaObject::invokeMethod(&state, "toggleQueue", Qt::QueuedConnection, Q_ARG(int, 4));
            QMetaObject::invokeMethod(&state, "toggleQueue", Qt::QueuedConnection, Q_ARG(int, 2));
            QMetaObject::invokeMethod(&state, "removeAt", Qt::QueuedConnection, Q_ARG(int, 0));
        }).join();
        EXPECT_TRUE(state.queue().isEmpty()) << "nothing runs on the sending thread";
        processEvents();
        EXPECT_EQ(state.queue(), (QStringList { paths[4], paths[2] }));
        EXPECT_EQ(rows(), (QStringList { "b", "2 > c", "d", "1 > e" }));
    }

    // A large list shows every row as existing at once and looks on disk in the background;
    // what the look finds must land on the right rows whatever happened meanwhile.
    class BackgroundFileCheck : public test::CoreHome {
    protected:
        void SetUp() override
        {
            CoreHome::SetUp();
            processEvents();
            for (const char* name : { "a", "b", "c", "d" }) {
                const QString path = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".mp3"));
                if (qstrcmp(name, "b") != 0 && qstrcmp(name, "d") != 0) {
                    QFile f(path);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                }
                paths.append(path);
            }
            state.appendMany(paths, {});
            state.setBackgroundCheckFrom(1);
        }
        void waitForCheck()
        {
            const QDeadlineTimer deadline(10000);
            while (state.checkingFiles() && !deadline.hasExpired())
                processEvents();
            ASSERT_FALSE(state.checkingFiles());
        }
        QString error(const QString& path) const { return QStringLiteral("[Error] ") + path; }
        QStringList rows() const { return test::rowTexts(state); }

        QTemporaryDir folder;
        QStringList paths;
        PlaylistState state;
    };

    TEST_F(BackgroundFileCheck, RowsOfMissingFilesTurnToTheErrorFormWhenTheLookEnds)
    {
        state.refreshEntryTexts();
        EXPECT_EQ(rows(), (QStringList { "a", "b", "c", "d" })) << "shown at once, as existing";
        EXPECT_TRUE(state.checkingFiles());
        waitForCheck();
        EXPECT_EQ(rows(), (QStringList { "a", error(paths[1]), "c", error(paths[3]) }));
    }

    TEST_F(BackgroundFileCheck, AChangeOfTheEntriesDuringTheLookIsLookedAtAgain)
    {
        state.refreshEntryTexts();
        state.removeAt(0); // b c d: the look's places are one off now
        state.setRowText(2, QStringLiteral("1 > d")); // a text of its own, as a queue number
        waitForCheck();
        EXPECT_EQ(rows(), (QStringList { error(paths[1]), "c", "1 > d" }));
    }

    TEST_F(BackgroundFileCheck, AStateGoneBeforeTheLookEndsGetsNoReport)
    {
        auto* gone = new PlaylistState;
        gone->appendMany(paths, {});
        gone->setBackgroundCheckFrom(1);
        gone->refreshEntryTexts();
        delete gone;
        QThreadPool::globalInstance()->waitForDone();
        processEvents(); // nothing posted reaches the deleted state (AddressSanitizer watches)
    }

} // namespace
} // namespace vorn
