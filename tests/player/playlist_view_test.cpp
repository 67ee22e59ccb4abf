/*
 * Sends key, mouse and context-menu events to a player window and checks what they do to its
 * playlist, its selection, its title and the saved temp.tmp. Each test calls start() before it
 * touches the window, fills the playlist, and mostly picks a row with a click, because keys such
 * as Insert and Delete act on the selected row. A selected row of -1 means that none is selected.
 */
#include "window_fixture.h"

#include "player/playlist/playlist_commands.h"
#include "player/shell/player_services.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMouseEvent>
#include <QProgressBar>

namespace vorn {
namespace {

using test::WindowTest;

// Insert works as a switch: the first press queues the row and a second one takes it out. When a
// leaves, c moves from 2 to 1.
TEST_F(WindowTest, InsertQueuesTheClickedRowAndColoursIt)
{
    start();
    addFiles(4);
    clickRow(0);
    key(Qt::Key_Insert);
    clickRow(2);
    key(Qt::Key_Insert);
    PlaylistState* m = window->playlist();
    EXPECT_EQ(m->rowText(0), QStringLiteral("1 > a"));
    EXPECT_EQ(m->rowText(2), QStringLiteral("2 > c"));
    clickRow(0);
    key(Qt::Key_Insert);
    EXPECT_EQ(m->rowText(0), QStringLiteral("a"));
    EXPECT_EQ(m->rowText(2), QStringLiteral("1 > c"));
}

TEST_F(WindowTest, DeleteRemovesTheSelectedRowAndSaves)
{
    start();
    const QStringList paths = addFiles(4);
    // The current entry lies below the row to be deleted, so its index must drop from 3 to 2 and
    // still name the same file.
    window->playlist()->setCurrentIndex(3);
    // The pool starts with every path, so the check below proves that Delete takes the entry out
    // of it too; a leftover could still be picked by shuffle.
    window->playlist()->setShufflePool(paths);
    clickRow(1);
    key(Qt::Key_Delete);
    PlaylistState* m = window->playlist();
    EXPECT_EQ(m->count(), 3);
    EXPECT_EQ(m->currentIndex(), 2);
    EXPECT_EQ(m->path(2), paths[3]);
    EXPECT_FALSE(m->shufflePool().contains(paths[1]));
    EXPECT_EQ(test::readFile(home() + QStringLiteral("temp.tmp")),
        (paths[0] + "\r\n" + paths[2] + "\r\n" + paths[3] + "\r\n").toUtf8());
}

TEST_F(WindowTest, RightButtonSelectsTheRowUnderThePointer)
{
    start();
    addFiles(3);
    clickRow(2, Qt::RightButton);
    EXPECT_EQ(window->playlistView()->selectedRow(), 2);
    // This point lies near the bottom edge, below the three rows. A right click there clears the
    // selection, so no row stays selected away from the pointer.
    QTest::mouseClick(window->playlistView()->viewport(), Qt::RightButton, {},
        QPoint(5, window->playlistView()->viewport()->height() - 2));
    EXPECT_EQ(window->playlistView()->selectedRow(), -1);
}

TEST_F(WindowTest, ContextMenuOpensWithTheStateOfTheSelection)
{
    start();
    addFiles(3);
    clickRow(1, Qt::RightButton);
    QWidget* viewport = window->playlistView()->viewport();
    // The event is sent by hand and carries the position twice: in viewport coordinates and on the
    // screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, rowCenter(1), viewport->mapToGlobal(rowCenter(1)));
    QApplication::sendEvent(viewport, &event);
    ASSERT_TRUE(test::waitFor([this] { return window->playlistMenu()->isVisible(); }, 5000));
    EXPECT_TRUE(act("Remove")->isEnabled());
    EXPECT_TRUE(act("Queue1")->isEnabled());
    window->playlistMenu()->close();
    window->playlistView()->selectRow(-1);
    // The menu is not opened again here, so its items are updated by a direct call after the
    // selection is cleared.
    window->updatePopupMenu();
    EXPECT_FALSE(act("Remove")->isEnabled());
    EXPECT_FALSE(act("tags1")->isEnabled());
}

TEST_F(WindowTest, DraggingMovesTheEntryAndTheCurrentMark)
{
    start();
    const QStringList paths = addFiles(7);
    window->playlist()->setCurrentIndex(2);
    QWidget* viewport = window->playlistView()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCenter(2));
    // One move event per row, as in a slow drag. The entry goes 2, 3, 4, 5, taking the current
    // mark and the selection with it.
    for (int row = 3; row <= 5; ++row) {
        const QPoint at = rowCenter(row);
        // A move has no button that caused it, hence NoButton; the held left button is passed
        // separately.
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    EXPECT_EQ(window->playlist()->currentIndex(), 5);
    EXPECT_EQ(window->playlist()->path(5), paths[2]);
    EXPECT_EQ(window->playlistView()->selectedRow(), 5);
    // Saves are held while the drag lasts and written when it ends.
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("temp.tmp")));
    // Below the last row nothing moves.
    const QPoint below(5, viewport->height() - 1);
    QMouseEvent move(QEvent::MouseMove, below, viewport->mapToGlobal(below), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(window->playlist()->path(5), paths[2]);
    // The release ends the drag even though the pointer is below the rows, and the save held back
    // until now is written.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
    const QByteArray saved = test::readFile(home() + QStringLiteral("temp.tmp"));
    QStringList order = paths;
    // Builds the expected order with the same single move, 2 to 5, that the steps of the drag add
    // up to.
    order.move(2, 5);
    EXPECT_EQ(saved, (order.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

TEST_F(WindowTest, ShiftShowsTheVolumeUntilTheKeyGoesUp)
{
    start();
    addFiles(1);
    QTest::keyPress(window->playlistView(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vorn Player  -  Volume: 50%"));
    // The seek bar shows the volume while Shift is down: 50% is 5000 of 10000. It is enabled
    // although the test starts no playback.
    EXPECT_EQ(window->seekBar()->maximum(), 10000);
    EXPECT_EQ(window->seekBar()->value(), 5000);
    EXPECT_TRUE(window->seekBar()->isEnabled());
    // Passes no modifier, because Shift is no longer held once its own release arrives.
    QTest::keyRelease(window->playlistView(), Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vorn Player"));
}

TEST_F(WindowTest, ShiftDeleteOfAStreamShowsTheMessageAndKeepsTheEntry)
{
    start();
    window->playlist()->replaceAll({ QStringLiteral("http://radio.example/x") }, { QStringLiteral("[S] x") });
    clickRow(0);
    key(Qt::Key_Delete, Qt::ShiftModifier);
    // Must be an ASSERT: first() below needs a list that is not empty.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), QStringLiteral("Unable to delete file!"));
    EXPECT_EQ(window->playlist()->count(), 1);
}

TEST_F(WindowTest, ShiftDeleteMovesTheFileToTheTrash)
{
    start();
    const QStringList paths = addFiles(3);
    // The file to be deleted lies above the current entry, so the index goes from 2 to 1.
    window->playlist()->setCurrentIndex(2);
    clickRow(0);
    key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(',').toStdString();
    EXPECT_FALSE(QFile::exists(paths[0]));
    EXPECT_EQ(window->playlist()->count(), 2);
    EXPECT_EQ(window->playlist()->currentIndex(), 1);
    bool inTrash = false;
    // The trash lies under XDG_DATA_HOME, which the set-up points into the test's folder. The
    // pattern allows for a name that got an addition in the trash, and the search goes into
    // subfolders because the file is not at the top.
    QDirIterator it(home() + QStringLiteral("xdg-data"), { QStringLiteral("a*.mp3") }, QDir::Files,
        QDirIterator::Subdirectories);
    inTrash = it.hasNext();
    EXPECT_TRUE(inTrash);
}

TEST_F(WindowTest, NewPlaylistEmptiesEverythingAndSavesAnEmptyFile)
{
    start();
    addFiles(3);
    // Row 1 is current and row 0 gets queued, so that the mark and the queue both have something
    // to lose. They must differ, as the current entry cannot be queued.
    window->playlist()->setCurrentIndex(1);
    clickRow(0);
    key(Qt::Key_Insert);
    // A folder walk given before would add to the list New Playlist replaced: it is cancelled.
    test::writeFile(home() + QStringLiteral("walk/x.mp3"), "x");
    PlaylistCommands* commands = window->services()->playlistCommands();
    commands->addDroppedItems({ home() + QStringLiteral("walk") });
    act("Clear")->trigger();
    // Without this wait the count could be read before a late result of the folder walk arrives,
    // and the test would pass by luck.
    ASSERT_TRUE(commands->waitIdle(30000));
    EXPECT_EQ(window->playlist()->count(), 0);
    EXPECT_EQ(window->playlist()->currentIndex(), -1);
    EXPECT_TRUE(window->playlist()->queue().isEmpty());
    // Asked separately, so the test does not depend on what reading a missing file returns.
    EXPECT_TRUE(QFile::exists(home() + QStringLiteral("temp.tmp")));
    EXPECT_EQ(test::readFile(home() + QStringLiteral("temp.tmp")), QByteArray());
}

TEST_F(WindowTest, EnterAndLeftRightKeys)
{
    start();
    addFiles(3);
    clickRow(1);
    // Return makes the selected row the current entry.
    key(Qt::Key_Return);
    EXPECT_EQ(window->playlist()->currentIndex(), 1);
    key(Qt::Key_Left);
    EXPECT_EQ(window->playlistView()->selectedRow(), -1);
    // Left has cleared the selection, so End and Home must find the last and first row without a
    // row to start from.
    key(Qt::Key_End);
    EXPECT_EQ(window->playlistView()->selectedRow(), 2);
    key(Qt::Key_Home);
    EXPECT_EQ(window->playlistView()->selectedRow(), 0);
}

} // namespace
} // namespace vorn
