// The search window driven by key events and clicks: the matching rule over rows with accents
// and mixed case, the keyboard selection, Enter / double click playing the hit's own row,
// Escape, the kept position, and one window at a time through the menu's key.
#include "window_fixture.h"

#include "core/playlist_state.h"
#include "player/playlist/search_window.h"
#include "player/shell/player_services.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTimer>

namespace vorn {
namespace {

using test::PlayerHome;
using test::WindowTest;

// Rows as the playlist shows them (the model keeps the texts it is given).
const QStringList kRows {
    QStringLiteral("Intro"),
    QStringLiteral("Intro (Live)"),
    QStringLiteral("INTRO Reprise"),
    QString::fromUtf8("Caf\xc3\xa9 del Mar"),
    QString::fromUtf8("CAF\xc3\x89 OTTO"),
    QString::fromUtf8("\xc3\x84rger"),
    QString::fromUtf8("\xc3\xa4rger klein"),
    QStringLiteral("2 > Queued Song"),
    QStringLiteral("[S] http://127.0.0.1:9/radio"),
    QStringLiteral("Same"),
    QStringLiteral("Same"),
};

class SearchWindowTest : public PlayerHome {
protected:
    void SetUp() override
    {
        PlayerHome::SetUp();
        QStringList paths;
        for (int i = 0; i < kRows.size(); ++i)
            paths.append(home() + QStringLiteral("song%1.mp3").arg(i));
        model.replaceAll(paths, kRows);
    }
    void TearDown() override
    {
        window.reset();
        PlayerHome::TearDown();
    }
    // A window shown without its modal loop, so the test drives it directly.
    void openWindow()
    {
        window = std::make_unique<SearchWindow>(model, [this](int row) { played.append(row); });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->searchEdit()->setFocus();
    }
    // Key events for each character; letters outside ASCII come as a keyboard layout gives
    // them, a key event carrying the character.
    void type(const QString& text)
    {
        QWidget* edit = window->searchEdit();
        for (QChar ch : text) {
            if (ch.unicode() < 128) {
                QTest::keyClick(edit, ch.toLatin1());
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &release);
        }
    }
    void clearText()
    {
        window->searchEdit()->selectAll();
        QTest::keyClick(window->searchEdit(), Qt::Key_Backspace);
    }
    void key(Qt::Key k) { QTest::keyClick(window->searchEdit(), k); }
    QStringList hitTexts() const
    {
        QStringList texts;
        for (int i = 0; i < window->hits().hitCount(); ++i)
            texts.append(kRows.at(window->hits().playlistRow(i)));
        return texts;
    }
    // The hit the list shows selected, -1 when none.
    int selectedHit() const
    {
        const auto rows = window->hitList()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    PlaylistState model;
    std::unique_ptr<SearchWindow> window;
    QList<int> played;
};

TEST_F(SearchWindowTest, TypingNarrowsTheHitsWithOnlyAToZFolded)
{
    openWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Search"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->isModal());
    EXPECT_EQ(hitTexts(), kRows); // every row at first, hit 0 selected
    EXPECT_EQ(selectedHit(), 0);

    struct Case {
        QString text;
        QStringList hits;
    };
    const Case cases[] = {
        { QStringLiteral("intro"), { kRows[0], kRows[1], kRows[2] } },
        { QStringLiteral("LIVE"), { kRows[1] } },
        { QString::fromUtf8("caf\xc3\xa9"), { kRows[3] } }, // é is not É
        { QString::fromUtf8("CAF\xc3\x89"), { kRows[4] } },
        { QStringLiteral("cafe"), {} }, // no accent folding
        { QString::fromUtf8("\xc3\x84RGER"), { kRows[5] } }, // Ä is not ä
        { QStringLiteral("2 >"), { kRows[7] } }, // a queued row by its number
        { QStringLiteral("[s]"), { kRows[8] } }, // a stream row by its mark
        { QStringLiteral("xyz"), {} },
        { QString(), kRows },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        clearText();
        type(c.text);
        EXPECT_EQ(window->searchEdit()->text(), c.text);
        EXPECT_EQ(hitTexts(), c.hits);
        EXPECT_EQ(selectedHit(), c.hits.isEmpty() ? -1 : 0);
    }
}

// A pass over many rows runs in slices between events. Here a slice is two rows, so every
// search of these rows takes several: keys are handled while a pass runs, new text drops the
// rest of the old pass, and the keyboard selection shows once its hit has been found.
TEST_F(SearchWindowTest, ASearchRunsInSlicesThatTypingInterrupts)
{
    openWindow();
    window->hits().setSlice(2, 0);
    const auto finished = [this] { return !window->hits().searching(); };

    type(QStringLiteral("l"));
    EXPECT_TRUE(window->hits().searching()); // the key came back before the pass ended
    EXPECT_LT(window->hits().hitCount(), 3);
    // More text before the pass ends: only the new text's hits come, in row order.
    clearText();
    type(QStringLiteral("intro"));
    ASSERT_TRUE(test::waitFor(finished, 3000));
    EXPECT_EQ(hitTexts(), QStringList({ kRows[0], kRows[1], kRows[2] }));
    EXPECT_EQ(selectedHit(), 0);

    // The hits of "same" are the last rows: none is found by the first slice, so nothing is
    // selected until the slice that finds them.
    clearText();
    ASSERT_TRUE(test::waitFor(finished, 3000));
    type(QStringLiteral("same"));
    EXPECT_EQ(window->hits().hitCount(), 0);
    EXPECT_EQ(selectedHit(), -1);
    ASSERT_TRUE(test::waitFor(finished, 3000));
    EXPECT_EQ(hitTexts(), QStringList({ kRows[9], kRows[10] }));
    EXPECT_EQ(selectedHit(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(played, QList<int>({ 10 }));
}

TEST_F(SearchWindowTest, UpAndDownMoveTheKeyboardSelectionWithinTheHits)
{
    openWindow();
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(window->keyboardSelection(), 3);
    EXPECT_EQ(selectedHit(), 3);
    EXPECT_EQ(window->searchEdit()->cursorPosition(), 0);

    // Two hits: the selection lies past them and nothing is selected; Up brings it back.
    type(QStringLiteral("same"));
    EXPECT_EQ(window->hits().hitCount(), 2);
    EXPECT_EQ(selectedHit(), -1);
    key(Qt::Key_Up);
    EXPECT_EQ(selectedHit(), -1);
    key(Qt::Key_Up);
    EXPECT_EQ(selectedHit(), 1);

    // Down stops at the last hit.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(window->keyboardSelection(), 1);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(window->keyboardSelection(), 0);

    // Up at the top and Down on an empty list change nothing.
    key(Qt::Key_Up);
    EXPECT_EQ(window->keyboardSelection(), 0);
    type(QStringLiteral("nothing here"));
    key(Qt::Key_Down);
    EXPECT_EQ(window->keyboardSelection(), 0);

    // A click in the list moves the list's selection, not the keyboard's; the next key in the
    // text shows the keyboard's again.
    clearText();
    const QRect third = window->hitList()->visualRect(window->hits().index(2));
    QTest::mouseClick(window->hitList()->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(selectedHit(), 2);
    EXPECT_EQ(window->keyboardSelection(), 0);
    key(Qt::Key_Right);
    EXPECT_EQ(selectedHit(), 0);
}

TEST_F(SearchWindowTest, ChoosingAHitPlaysItsOwnRow)
{
    struct Case {
        const char* name;
        QString text;
        int downs;
        int expectedRow;
    };
    const Case cases[] = {
        // "Intro" is found in "Intro (Live)" too; the hit plays its own row, not the last row
        // that contains its text.
        { "shorter text inside a later row", QStringLiteral("intro"), 0, 0 },
        { "the longer row", QStringLiteral("intro"), 1, 1 },
        // Two rows with the same text: each hit plays its own.
        { "first of two equal rows", QStringLiteral("same"), 0, 9 },
        { "second of two equal rows", QStringLiteral("same"), 1, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        played.clear();
        openWindow();
        type(c.text);
        for (int i = 0; i < c.downs; ++i)
            key(Qt::Key_Down);
        key(Qt::Key_Return);
        EXPECT_EQ(played, QList<int>({ c.expectedRow }));
        EXPECT_FALSE(window->isVisible());
    }

    // Double click and Enter in the list itself.
    played.clear();
    openWindow();
    type(QStringLiteral("intro"));
    const QRect second = window->hitList()->visualRect(window->hits().index(1));
    // The press of a double click's second click comes before its double-click event.
    QTest::mouseClick(window->hitList()->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mousePress(window->hitList()->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(window->hitList()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(played, QList<int>({ 1 }));

    played.clear();
    openWindow();
    type(QStringLiteral("intro"));
    window->hitList()->setFocus();
    window->hitList()->setCurrentIndex(window->hits().index(2));
    QTest::keyClick(window->hitList(), Qt::Key_Enter);
    EXPECT_EQ(played, QList<int>({ 2 }));
}

TEST_F(SearchWindowTest, EnterWithoutASelectedHitDoesNothing)
{
    openWindow();
    type(QStringLiteral("xyz"));
    key(Qt::Key_Return);
    EXPECT_TRUE(played.isEmpty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SearchWindowTest, AHitWhoseRowMovedPlaysItsEntryAndAGoneEntryNothing)
{
    openWindow();
    type(QStringLiteral("live"));
    // The playlist changes under the open window: a row is removed above the hit's row.
    model.removeAt(0);
    key(Qt::Key_Return);
    EXPECT_EQ(played, QList<int>({ 0 })); // "Intro (Live)" is row 0 now

    played.clear();
    openWindow();
    type(QStringLiteral("reprise"));
    model.clearAll();
    key(Qt::Key_Return);
    EXPECT_TRUE(played.isEmpty());
}

TEST_F(SearchWindowTest, EscapeClosesAndTheWindowReopensWhereItWasClosed)
{
    openWindow();
    window->move(140, 90);
    ASSERT_TRUE(test::waitFor([this] { return window->pos() == QPoint(140, 90); }, 3000));
    key(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(played.isEmpty());
    EXPECT_EQ(setting("Search.Position", "Left"), QStringLiteral("140"));
    EXPECT_EQ(setting("Search.Position", "Top"), QStringLiteral("90"));

    openWindow();
    EXPECT_EQ(window->pos(), QPoint(140, 90));
    window->hitList()->setFocus();
    QTest::keyClick(window->hitList(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

class SearchFromPlaylistTest : public WindowTest { };

TEST_F(SearchFromPlaylistTest, TheSKeyOpensOneModalWindowWhoseHitPlaysAndIsSelected)
{
    start();
    const QStringList paths = addFiles(4); // rows a, b, c, d
    bool wasOpen = false;
    bool secondOpened = true;
    QTimer::singleShot(0, window.get(), [&] {
        SearchWindow* search = SearchWindow::current();
        wasOpen = search != nullptr && window->services()->searchWindow()->isOpen();
        if (!search)
            return;
        // A second request (the hotkey's path) while one is open makes no second window.
        secondOpened = window->services()->searchWindow()->show();
        QTest::keyClicks(search->searchEdit(), QStringLiteral("C"));
        QTest::keyClick(search->searchEdit(), Qt::Key_Return);
    });
    key(Qt::Key_S);
    EXPECT_TRUE(wasOpen);
    EXPECT_FALSE(secondOpened);
    EXPECT_EQ(SearchWindow::current(), nullptr);
    EXPECT_FALSE(window->services()->searchWindow()->isOpen());
    EXPECT_EQ(window->playlist()->currentIndex(), 2);
    EXPECT_EQ(window->playlistView()->selectedRow(), 2);

    // The menu item opens it as well; Escape closes without playing.
    QTimer::singleShot(0, window.get(), [&] {
        if (SearchWindow* search = SearchWindow::current())
            QTest::keyClick(search->searchEdit(), Qt::Key_Escape);
    });
    act("Search1")->trigger();
    EXPECT_EQ(SearchWindow::current(), nullptr);
    EXPECT_EQ(window->playlist()->currentIndex(), 2);
}

} // namespace
} // namespace vorn
