/*
 * Runs a playlist state through edits, queueing, text refreshes and saves, and checks row texts,
 * the current index, the queue and the temp.tmp written to disk. The tests share a start of six
 * small files, a.mp3 to f.mp3, in a fresh temporary folder. An item-model adapter stands over the
 * same state, so an edit made on the state also passes through the adapter's change signals to
 * Qt's model tester. Row texts do not follow the disk by themselves: a test changes the files
 * first and then calls refreshEntryTexts().
 */
#include "player_test_env.h"

#include "core/playlist_state.h"
#include "core/settings.h"
#include "player/playlist/playlist_model.h"
#include "tests/support/playlist_rows.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace vorn {
namespace {

using test::PlayerHome;

// The order of the members matters: the adapter refers to the state and the tester to the adapter,
// so each is built after what it watches and destroyed before it.
class PlaylistModelTest : public PlayerHome {
protected:
    void SetUp() override
    {
        // This comes first, because home() reads the temporary folder that the base set-up
        // creates.
        PlayerHome::SetUp();
        for (const char* name : { "a", "b", "c", "d", "e", "f" }) {
            const QString path = home() + QString::fromLatin1(name) + QStringLiteral(".mp3");
            test::writeFile(path, "x");
            paths.append(path);
        }
        // The second list gives the row texts, here the full paths. The refresh below turns them
        // into short names such as "a", which the tests expect.
        model.replaceAll(paths, paths);
        model.refreshEntryTexts();
    }
    // Reads the texts from the state; a test that wants what the view shows asks adapter.data() as
    // well.
    QStringList rows() const { return test::rowTexts(model); }
    QStringList paths;
    PlaylistState model;
    // The view's rows follow every change; the tester checks each change signal against the
    // rows before and after it and ends the test at the first that does not fit.
    PlaylistModel adapter { model };
    QAbstractItemModelTester tester { &adapter, QAbstractItemModelTester::FailureReportingMode::Fatal };
};

TEST_F(PlaylistModelTest, QueueNumbersRowsAndRenumbersWhenOneLeaves)
{
    ASSERT_TRUE(model.toggleQueue(0));
    ASSERT_TRUE(model.toggleQueue(1));
    ASSERT_TRUE(model.toggleQueue(2));
    // Numbers follow the order of queueing and start at 1. Taking b out below closes the gap, so c
    // goes from 3 to 2 and b loses its prefix.
    EXPECT_EQ(rows().mid(0, 4), (QStringList { "1 > a", "2 > b", "3 > c", "d" }));
    EXPECT_TRUE(adapter.data(adapter.index(2), PlaylistModel::IsQueuedRole).toBool());
    ASSERT_TRUE(model.toggleQueue(1));
    EXPECT_EQ(rows().mid(0, 3), (QStringList { "1 > a", "b", "2 > c" }));
    // The queue holds locations, not row numbers, so it can be compared with paths directly.
    EXPECT_EQ(model.queue(), (QStringList { paths[0], paths[2] }));
    EXPECT_FALSE(model.isQueued(1));
}

// A refused toggle returns false and must leave both the queue and the row text as they were.
TEST_F(PlaylistModelTest, CurrentEntryCannotBeQueued)
{
    model.setCurrentIndex(3);
    EXPECT_FALSE(model.toggleQueue(3));
    EXPECT_TRUE(model.queue().isEmpty());
    EXPECT_EQ(model.rowText(3), QStringLiteral("d"));
}

TEST_F(PlaylistModelTest, DuplicateLocationsAreBothQueuedButOnlyFirstNumbered)
{
    // Row 6 gets the location of row 1 in capitals. Queue membership is looked up by location, so
    // queueing row 6 makes row 1 count as queued too.
    model.append(paths[1].toUpper(), QStringLiteral("B"));
    ASSERT_TRUE(model.toggleQueue(6));
    EXPECT_TRUE(model.isQueued(1)); // letter case ignored
    EXPECT_TRUE(model.isQueued(6));
    // A renumbering (another row in and out of the queue) numbers the first entry of the place.
    ASSERT_TRUE(model.toggleQueue(2));
    // The second toggle takes row 2 out again, which leaves one queued location. Its number lands
    // on row 1, the first match, although row 6 was the one toggled.
    ASSERT_TRUE(model.toggleQueue(2));
    EXPECT_EQ(model.rowText(1), QStringLiteral("1 > b"));
    // Places count from 0 while the shown numbers count from 1: place 0 is the row reading "1 >
    // b".
    EXPECT_EQ(model.queuePlace(paths[1]), 0);
}

TEST_F(PlaylistModelTest, StreamRowKeepsItsFormBehindTheQueueNumber)
{
    // The stream comes without a text, so the refresh has to build "[S] " and the address from the
    // location alone.
    model.append(QStringLiteral("http://radio.example/live"), QString());
    model.refreshEntryTexts();
    EXPECT_EQ(model.rowText(6), QStringLiteral("[S] http://radio.example/live"));
    model.toggleQueue(6);
    EXPECT_EQ(model.rowText(6), QStringLiteral("1 > [S] http://radio.example/live"));
}

TEST_F(PlaylistModelTest, RefreshMarksMissingFilesAndDropsQueueNumbers)
{
    // Queued first, so that row 0 has a "1 > " prefix for the refresh to drop. The refresh writes
    // the text anew from the location.
    model.toggleQueue(0);
    QFile::remove(paths[4]);
    model.refreshEntryTexts();
    EXPECT_EQ(model.rowText(0), QStringLiteral("a"));
    // A missing file shows its full path instead of the short name, so the user can see where it
    // was expected.
    EXPECT_EQ(model.rowText(4), QStringLiteral("[Error] ") + paths[4]);
}

TEST_F(PlaylistModelTest, RebuildSeesFilesThatCameOrWentSinceTheLastOne)
{
    // Nothing in the playlist changed between the two rebuilds, only the files on disk.
    QFile::remove(paths[4]);
    const QString late = home() + QStringLiteral("late.mp3");
    // Appended before the file exists, so the first refresh marks row 6 as missing. The second one
    // must look at the disk again to lift the mark, while row 4 keeps its own.
    model.append(late, QStringLiteral("late"));
    model.refreshEntryTexts();
    ASSERT_EQ(model.rowText(6), QStringLiteral("[Error] ") + late);
    test::writeFile(late, "x");
    QCoreApplication::processEvents(); // the user's next action comes as a new event
    model.refreshEntryTexts();
    EXPECT_EQ(model.rowText(4), QStringLiteral("[Error] ") + paths[4]);
    EXPECT_EQ(model.rowText(6), QStringLiteral("late"));
}

TEST_F(PlaylistModelTest, RemoveAdjustsCurrentIndex)
{
    // Removing a row above the current one moves the index up by one (3 becomes 2), removing the
    // current row gives -1, and removing a row below changes nothing.
    struct Case {
        const char* name;
        int current;
        int removed;
        int expected;
    } cases[] = {
        { "above current", 3, 1, 2 },
        { "the current entry", 3, 3, -1 },
        { "below current", 3, 5, 3 },
        { "no current", -1, 0, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs all six entries again: without this the list would shrink from case to
        // case, and row 5 of the third case would no longer exist.
        model.replaceAll(paths, paths);
        model.setCurrentIndex(c.current);
        model.removeAt(c.removed);
        EXPECT_EQ(model.currentIndex(), c.expected);
        EXPECT_EQ(model.count(), 5);
        EXPECT_EQ(model.entryPaths().size(), adapter.rowCount());
    }
}

TEST_F(PlaylistModelTest, MoveKeepsTheCurrentEntryMarked)
{
    // Moves run one after the other, and each pair counts rows in the list the move before it
    // left. With row 3 current, { 5, 4 } leaves the mark alone and { 4, 3 } pushes it to 4; { 0, 5
    // } takes a row out above it, so it ends at 2.
    struct Case {
        const char* name;
        int current;
        QList<QPair<int, int>> moves;
        int expected;
    } cases[] = {
        { "current dragged down row by row", 2, { { 2, 3 }, { 3, 4 }, { 4, 5 } }, 5 },
        { "row 5 dragged up over current row 3", 3, { { 5, 4 }, { 4, 3 } }, 4 },
        { "row 1 dragged down past current row 3", 3, { { 1, 2 }, { 2, 3 } }, 2 },
        { "jump over several rows past the current one", 3, { { 0, 5 } }, 2 },
        { "unrelated rows", 0, { { 3, 5 } }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.replaceAll(paths, paths);
        model.setCurrentIndex(c.current);
        // Taken from the untouched paths list, so it tells whether the mark stayed with its entry
        // and not just with a plausible row number.
        const QString currentPath = paths[c.current];
        for (const auto& m : c.moves)
            model.moveEntry(m.first, m.second);
        EXPECT_EQ(model.currentIndex(), c.expected);
        EXPECT_EQ(model.path(model.currentIndex()), currentPath);
        // No refresh ran since replaceAll(), so the text is still the full path. It matches only
        // if the texts move along with their entries.
        EXPECT_EQ(model.rowText(model.currentIndex()), currentPath);
    }
}

TEST_F(PlaylistModelTest, RememberedPlaylistIsWrittenWithCrLfAndNamedInSettings)
{
    ASSERT_TRUE(model.saveRememberedPlaylist());
    const QString file = home() + QStringLiteral("temp.tmp");
    // The last line ends in CR LF as well, not only the lines between entries.
    EXPECT_EQ(test::readFile(file), (paths.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("LastPlayed")), file);
    model.clearAll();
    ASSERT_TRUE(model.saveRememberedPlaylist());
    // Saving an empty playlist must overwrite the earlier list; otherwise the removed entries
    // would still be in the file.
    EXPECT_EQ(test::readFile(file), QByteArray());
    EXPECT_EQ(model.currentIndex(), -1);
    EXPECT_TRUE(model.queue().isEmpty());
}

// A file name may hold a line break; the remembered playlist stores one location per line, so
// such an entry is left out instead of coming back as two "[Error]" rows at the next start.
TEST_F(PlaylistModelTest, RememberedPlaylistLeavesOutLocationsWithLineBreaks)
{
    // Covers a lone LF, a lone CR and the pair: three of the five entries are left out, and the
    // two plain ones keep their order.
    const QStringList entries { paths[0], QStringLiteral("/x/line\nbreak.wav"), paths[1],
        QStringLiteral("/x/cr\rname.mp3"), QStringLiteral("/x/both\r\nname.ogg") };
    model.replaceAll(entries, entries);
    ASSERT_TRUE(model.saveRememberedPlaylist());
    const QString file = home() + QStringLiteral("temp.tmp");
    EXPECT_EQ(test::readFile(file), (paths[0] + "\r\n" + paths[1] + "\r\n").toUtf8());
    EXPECT_EQ(model.entryPaths(), entries) << "the playlist in memory keeps them";
}

TEST_F(PlaylistModelTest, UnwritableFolderLeavesThePlaylistInMemory)
{
    // A folder where temp.tmp should be: the write fails whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("temp.tmp")));
    EXPECT_FALSE(model.saveRememberedPlaylist());
    // A failed save is reported by its return value and costs no entries.
    EXPECT_EQ(model.entryPaths(), paths);
}

TEST_F(PlaylistModelTest, HeldSavesAreWrittenOnceWhenReleased)
{
    const QString file = home() + QStringLiteral("temp.tmp");
    model.setSavesHeld(true);
    // Swaps the first two entries, so the file must start with b and then a. The old order in the
    // file would show that the save was taken before the move.
    model.moveEntry(0, 1);
    model.saveRememberedPlaylistSoon();
    EXPECT_FALSE(QFile::exists(file));
    model.setSavesHeld(false);
    // Releasing the hold writes the file within the call: it is read at once, with no turn of the
    // event loop between.
    EXPECT_TRUE(test::readFile(file).startsWith(paths[1].toUtf8() + "\r\n" + paths[0].toUtf8()));
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

TEST_F(PlaylistModelTest, RowsOfAFolderWithManyEntriesTellFilesFromFoldersLinksAndGaps)
{
    const QString dir = home() + QStringLiteral("album/");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("sub.mp3")));
    test::writeFile(dir + QStringLiteral("1.mp3"), "x");
    test::writeFile(dir + QStringLiteral("2.mp3"), "x");
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("1.mp3"), dir + QStringLiteral("link.mp3")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("none.mp3"), dir + QStringLiteral("dangling.mp3")));
    // Seven entries lie in album/ and four in a folder that does not exist. A folder with a music
    // file's name, a link without a target and "2.MP3" beside the real "2.mp3" all count as
    // missing, while a link to a real file does not. Letter case matters here, unlike in the
    // queue.
    const QStringList list { dir + "1.mp3", dir + "2.mp3", dir + "sub.mp3", dir + "gone.mp3",
        dir + "link.mp3", dir + "dangling.mp3", dir + "2.MP3", home() + "nofolder/a.mp3",
        home() + "nofolder/b.mp3", home() + "nofolder/c.mp3", home() + "nofolder/d.mp3" };
    model.replaceAll(list, list);
    model.refreshEntryTexts();
    const QString e = QStringLiteral("[Error] ");
    EXPECT_EQ(rows(), (QStringList { "1", "2", e + list[2], e + list[3], "link", e + list[5],
                          e + list[6], e + list[7], e + list[8], e + list[9], e + list[10] }));
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

TEST_F(PlaylistModelTest, RowsOfAFolderWithManyEntriesFindNamesBeyondAscii)
{
    const QString dir = home() + QStringLiteral("m\u00fcsik/");
    const QStringList names { QStringLiteral("\u00c4rger.mp3"), QStringLiteral("\u65e5\u672c.mp3"),
        QStringLiteral("na\u00efve.mp3"), QStringLiteral("plain.mp3") };
    ASSERT_TRUE(QDir().mkpath(dir));
    QStringList list;
    for (const QString& name : names) {
        test::writeFile(dir + name, "x");
        list.append(dir + name);
    }
    list.append(dir + QStringLiteral("\u00c4rger 2.mp3")); // not on disk
    // The file on disk begins with the capital letter, so this entry must be marked as missing
    // even though the letter is outside ASCII.
    list.append(dir + QStringLiteral("\u00e4rger.mp3")); // differs in letter case only
    // No texts are given, so the short names below can come only from the refresh.
    model.replaceAll(list, {});
    model.refreshEntryTexts();
    const QString e = QStringLiteral("[Error] ");
    EXPECT_EQ(rows(), (QStringList { QStringLiteral("\u00c4rger"), QStringLiteral("\u65e5\u672c"),
                          QStringLiteral("na\u00efve"), QStringLiteral("plain"), e + list[4], e + list[5] }));
    EXPECT_EQ(adapter.data(adapter.index(1), Qt::DisplayRole).toString(), QStringLiteral("\u65e5\u672c"));
}

TEST_F(PlaylistModelTest, RebuiltRowsStayWithTheirEntriesThroughEdits)
{
    // One missing file gives a marked row among plain ones, so a text that slips to a neighbouring
    // entry shows up.
    QFile::remove(paths[2]);
    model.replaceAll(paths, {});
    model.refreshEntryTexts();
    QStringList expected { "a", "b", QStringLiteral("[Error] ") + paths[2], "d", "e", "f" };
    ASSERT_EQ(rows(), expected);
    // The expected list gets the same edit as the model before each call. Both the state's texts
    // and the adapter's are compared, since either could fall out of step.
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(rows(), expected);
        for (int i = 0; i < model.count(); ++i)
            EXPECT_EQ(adapter.data(adapter.index(i), Qt::DisplayRole).toString(), expected[i]);
    };
    // The target is the row's index after the move: a goes from 0 to 5 and the other five rows
    // move up by one.
    model.moveEntry(0, 5);
    expected.move(0, 5);
    check("first row dragged to the end");
    model.moveEntry(4, 1);
    expected.move(4, 1);
    check("a row dragged up");
    model.setRowText(3, QStringLiteral("set by hand"));
    expected[3] = QStringLiteral("set by hand");
    check("one row set");
    model.moveEntry(3, 0);
    expected.move(3, 0);
    check("the set row dragged to the top");
    // By now the order is the set row, b, f, the missing c, e, a, so this removes f.
    model.removeAt(2);
    expected.removeAt(2);
    check("a row removed");
    model.append(home() + QStringLiteral("new.mp3"), QStringLiteral("new"));
    expected.append(QStringLiteral("new"));
    check("a row appended");
    // Row 1 is b, whose text came from the refresh; the number goes in front of that text and the
    // other rows stay as they are.
    ASSERT_TRUE(model.toggleQueue(1));
    expected[1] = QStringLiteral("1 > ") + expected[1];
    check("a rebuilt row queued");
}

} // namespace
} // namespace vorn
