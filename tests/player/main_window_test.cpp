/*
 * Runs the real main window and checks what menu items, keys, stored settings and handed-over
 * paths do to it. Tests that need language files, playlists or settings put them in the temporary
 * home folder before start(), which brings the window up from them; text passed to start()
 * continues the settings section until it opens another one. After that act() finds an item by its
 * object name, key() types into the window, and setting() reads back what was stored. Results are
 * compared in the items and widgets, in the services behind them and in settings.ini, since one
 * click has to reach all of these. Messages meant for the user collect in errors, where a test can
 * count them.
 */
#include "window_fixture.h"

#include "core/settings.h"
#include "platform/resolve_long_path.h"
#include "platform/window_hints.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "player/shell/player_services.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

namespace vorn {
namespace {

using test::WindowTest;

// Object names, not captions. Submenus are listed beside plain items, because the action that
// opens a submenu is found by name as well. A new item of the popup menu needs its name here to be
// covered by EveryMenuItemExistsInItsMenu.
const char* const kPopupItems[] = { "Play", "Stop", "Previous", "Next", "Record1", "Mode1",
    "Shuffle1", "Repeat1", "NoRepeat1", "RepeatAll1", "Add", "AddMedia", "AddUrl",
    "AddDirectory", "PlayList1", "Clear", "LoadPlaylist", "SavePlaylist", "Queue1", "Remove",
    "tags1", "Search1", "ScanReplayGain1", "History1", "Options", "General1", "AlwaysOnTop", "ShowTrayIcon",
    "MinimizeToTray", "CloseToTray1", "Taskbar1", "Vis", "Seekbar1", "SlimMode",
    "Globalehotkeys1", "MSNSong1", "History2", "misc1", "SortByABC", "Proxy1", "Ftp1",
    "RememberPlaylist1", "ShowBalloonHints1", "LastFM1", "ESCKeyFunction1",
    "MinimizeVornPlayer1", "ExitVornPlayer1", "NoFunction1", "MusicFolder1", "OpenFolder1",
    "Refresh1", "Timedis", "UP", "Down", "Transparent", "Trans20", "Trans40", "Trans50",
    "Trans60", "Trans80", "Trans100", "Theme1", "Volume1", "VolUp1", "VolDown1", "Volumestat",
    "Association1", "MP31", "MP21", "MP11", "OGG1", "WMA1", "FLAC1", "WAV1", "M4A1", "CDA1",
    "IT1", "XM1", "S3M1", "MTM1", "umx1", "mo31", "mod1", "AIFF1", "AC31", "ape1", "mpc1",
    "ofr1", "spx1", "tta1", "wv1", "M3U1", "PLS1", "SelectAll1", "Plugins1", "AudioDevice1",
    "Language1" };
// The tray menu has its own actions for playback and mode, so these names differ from their popup
// twins only in the digit: Play and Play1, Shuffle1 and Shuffle2.
const char* const kTrayItems[] = { "NowPlaying", "PlayingSong", "Playback", "Play1", "Stop1",
    "Previous1", "Next1", "Record2", "Mode2", "Shuffle2", "Repeat2", "NoRepeat2", "RepeatAll2",
    "About1", "Donate1", "Close1" };

// Searches depth first, so an item counts as part of the menu at whatever level of submenu it
// sits. It compares pointers, so an action of the same name in another menu is no match.
bool inMenu(QMenu* menu, QAction* action)
{
    for (QAction* a : menu->actions()) {
        if (a == action || (a->menu() && inMenu(a->menu(), action)))
            return true;
    }
    return false;
}

TEST_F(WindowTest, FirstStartShowsTheDefaultWindow)
{
    start();
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vorn Player"));
    // The size used when no Size section is stored;
    // SessionEndStopsTheCloseToTrayDiversionAndClosesCleanly finds the same width of 231 written
    // back.
    EXPECT_EQ(window->size(), QSize(231, 288));
    auto* list = window->findChild<QWidget*>(QStringLiteral("playlistView"));
    ASSERT_NE(list, nullptr);
    for (const char* name : { "leftLevelBar", "rightLevelBar" }) {
        auto* bar = window->findChild<QProgressBar*>(QString::fromLatin1(name));
        ASSERT_NE(bar, nullptr) << name;
        EXPECT_EQ(bar->maximum(), 40000);
        EXPECT_EQ(bar->width(), 9);
        EXPECT_FALSE(bar->isVisible()); // the meter is off by default
    }
    auto* seek = window->findChild<QProgressBar*>(QStringLiteral("seekBar"));
    ASSERT_NE(seek, nullptr);
    EXPECT_TRUE(seek->isVisible());
    // The bar is shown by default but takes no input while nothing is playing.
    EXPECT_FALSE(seek->isEnabled());
    EXPECT_EQ(seek->height(), 10);
    // The intervals are set up front while the timers stay idle. Switching the meter on is what
    // starts meterTimer, as FunctionKeysToggleOptions shows.
    const struct {
        const char* name;
        int interval;
    } timers[] = { { "timeTimer", 200 }, { "meterTimer", 100 }, { "scrobbleTimer", 1000 } };
    for (const auto& t : timers) {
        auto* timer = window->findChild<QTimer*>(QString::fromLatin1(t.name));
        ASSERT_NE(timer, nullptr) << t.name;
        EXPECT_EQ(timer->interval(), t.interval);
        EXPECT_FALSE(timer->isActive()) << t.name;
    }
    // Mode, transparency, time display and the ESC key each start with one choice checked. The
    // mode appears twice because both menus carry it.
    for (const char* name : { "RepeatAll1", "RepeatAll2", "Seekbar1", "Trans100", "NoFunction1",
             "UP", "RememberPlaylist1", "Ftp1" })
        EXPECT_TRUE(act(name)->isChecked()) << name;
    for (const char* name : { "Shuffle1", "Shuffle2", "AlwaysOnTop", "Vis", "Taskbar1", "SlimMode" })
        EXPECT_FALSE(act(name)->isChecked()) << name;
    // These two items exist, so act() finds them, but they are hidden; History1 appears once the
    // History option is on.
    EXPECT_FALSE(act("SortByABC")->isVisible());
    EXPECT_FALSE(act("History1")->isVisible());
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
}

TEST_F(WindowTest, EveryMenuItemExistsInItsMenu)
{
    start();
    for (const char* name : kPopupItems) {
        QAction* a = act(name);
        // This has to be an ASSERT, since the next check would have nothing to search for without
        // the action.
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(inMenu(window->playlistMenu(), a)) << name;
    }
    for (const char* name : kTrayItems) {
        QAction* a = act(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(inMenu(window->trayMenu(), a)) << name;
    }
    // Language1 is the last item of Options; Theme1 the sixth.
    const QList<QAction*> options = window->submenu(QStringLiteral("Options"))->actions();
    // The position in the menu matters here, and actions() counts separators too, so inserting
    // anything before Theme1 shifts its index of 5.
    EXPECT_EQ(options.last()->objectName(), QStringLiteral("Language1"));
    EXPECT_EQ(options.at(5)->objectName(), QStringLiteral("Theme1"));
    // The caption and the object name may differ: this one item stands for both M4A and AAC.
    EXPECT_EQ(act("M4A1")->text(), QStringLiteral("AAC"));
    EXPECT_EQ(act("MinimizeToTray")->text(), QStringLiteral("Minimize To tray"));
}

TEST_F(WindowTest, DefaultShortcuts)
{
    start();
    // These apply when settings.ini has no ShortCuts section. The volume keys carry
    // KeypadModifier, which makes them different sequences from plus and minus on the main
    // keyboard.
    const struct {
        const char* item;
        QKeySequence keys;
    } cases[] = {
        { "Play", QKeySequence(Qt::Key_X) },
        { "Stop", QKeySequence(Qt::Key_V) },
        { "Record1", QKeySequence(Qt::Key_R) },
        { "Previous", QKeySequence(Qt::Key_Z) },
        { "Next", QKeySequence(Qt::Key_B) },
        { "AddMedia", QKeySequence(Qt::Key_L) },
        { "AddUrl", QKeySequence(Qt::CTRL | Qt::Key_L) },
        { "AddDirectory", QKeySequence(Qt::SHIFT | Qt::Key_L) },
        { "Search1", QKeySequence(Qt::Key_S) },
        { "Queue1", QKeySequence(Qt::Key_Insert) },
        { "LoadPlaylist", QKeySequence(Qt::CTRL | Qt::Key_O) },
        { "SavePlaylist", QKeySequence(Qt::CTRL | Qt::Key_S) },
        { "Clear", QKeySequence(Qt::CTRL | Qt::Key_N) },
        { "VolUp1", QKeySequence(Qt::KeypadModifier | Qt::Key_Plus) },
        { "VolDown1", QKeySequence(Qt::KeypadModifier | Qt::Key_Minus) },
        { "Remove", QKeySequence(Qt::Key_Delete) },
        { "AlwaysOnTop", QKeySequence(Qt::Key_F1) },
        { "SlimMode", QKeySequence(Qt::Key_F8) },
        { "History2", QKeySequence(Qt::Key_F11) },
        { "Refresh1", QKeySequence(Qt::Key_F12) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(act(c.item)->shortcut(), c.keys) << c.item;
}

TEST_F(WindowTest, ShortCutsSectionOverridesTheKeyButNotTheModifier)
{
    // Codes can be decimal or hexadecimal: 77 is M and 0x4B, or 75, is K. Only the key is
    // replaced, so AddUrl keeps the Ctrl of its default Ctrl+L and becomes Ctrl+K.
    start("[ShortCuts]\r\nPlay=77\r\nStop=300\r\nAddURl=0x4B\r\nQueue=65581\r\nSearch=7\r\n");
    EXPECT_EQ(act("Play")->shortcut(), QKeySequence(Qt::Key_M));
    EXPECT_TRUE(act("Stop")->shortcut().isEmpty()); // above 255: no shortcut
    EXPECT_EQ(act("AddUrl")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    // 65581 - 65536 = 45, the code of Insert. The limit of 255 is applied after this cut, or the
    // value would count as too large.
    EXPECT_EQ(act("Queue1")->shortcut(), QKeySequence(Qt::Key_Insert)); // low 16 bits count
    EXPECT_TRUE(act("Search1")->shortcut().isEmpty()); // no key for code 7
}

TEST_F(WindowTest, ShortcutRunsTheItemsCommand)
{
    // NewPlaylist is the settings key of the Clear item. Its default is Ctrl+N; code 77 swaps N
    // for M and leaves Ctrl in place, so Ctrl+M empties the list of three.
    start("[ShortCuts]\r\nNewPlaylist=77\r\n");
    addFiles(3);
    key(Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(window->playlist()->count(), 0);
}

TEST_F(WindowTest, CaptionsComeFromTheLanguageFile)
{
    QDir().mkpath(home() + QStringLiteral("language"));
    // One entry can serve both menus: 01 in the menu section names Play and Play1. The entry 04 is
    // there without text, which is not the same as an entry that is absent.
    test::writeFile(home() + QStringLiteral("language/Deutsch.lng"),
        "[menu]\r\n01=Abspielen\r\n04=\r\n[Options]\r\n06=Schmal\r\n[tray]\r\n05=Spenden\r\n");
    test::writeFile(home() + QStringLiteral("language/english.lng"), "[menu]\r\n01=Play it\r\n");
    test::writeFile(home() + QStringLiteral("language/readme.txt"), "hello");
    start("Language=Deutsch\r\n");
    EXPECT_EQ(act("Play")->text(), QStringLiteral("Abspielen"));
    EXPECT_EQ(act("Play1")->text(), QStringLiteral("Abspielen"));
    EXPECT_EQ(act("Stop")->text(), QString()); // present and empty: an empty caption
    EXPECT_EQ(act("Stop1")->text(), QString());
    EXPECT_EQ(act("SlimMode")->text(), QStringLiteral("Schmal"));
    EXPECT_EQ(act("Donate1")->text(), QStringLiteral("Spenden"));
    // The file has no entry for this item, so the built-in English caption stays.
    EXPECT_EQ(act("Next")->text(), QStringLiteral("Next"));
    EXPECT_EQ(act("Trans20")->text(), QStringLiteral("20%"));

    const QList<QAction*> languages = window->submenu(QStringLiteral("Language1"))->actions();
    QStringList names;
    for (QAction* a : languages)
        names.append(a->text());
    // All three files are offered by base name, including the one that does not end in .lng.
    EXPECT_EQ(names, (QStringList { "Deutsch", "english", "readme" }));
    EXPECT_TRUE(languages.at(0)->isChecked());

    // The switch happens in the running window. The new file has no entry 04, so Stop returns to
    // its built-in caption and does not keep the empty one from the language before.
    languages.at(1)->trigger();
    EXPECT_EQ(act("Play")->text(), QStringLiteral("Play it"));
    EXPECT_EQ(act("Stop")->text(), QStringLiteral("Stop"));
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("Language")), QStringLiteral("english"));
    EXPECT_TRUE(languages.at(1)->isChecked());
    EXPECT_FALSE(languages.at(0)->isChecked());

    languages.at(2)->trigger(); // not a language file: every caption falls back to English
    EXPECT_EQ(act("Play")->text(), QStringLiteral("Play"));
    // The choice is stored even though the file supplied no captions.
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("Language")), QStringLiteral("readme"));
}

TEST_F(WindowTest, LanguageItemIsCheckedOnlyOnExactName)
{
    QDir().mkpath(home() + QStringLiteral("language"));
    test::writeFile(home() + QStringLiteral("language/English.lng"), "[menu]\r\n01=Go\r\n");
    // The stored name differs from the file only in its first letter. The captions are still
    // loaded from the file, while the check mark compares the names exactly.
    start("Language=english\r\n");
    EXPECT_EQ(act("Play")->text(), QStringLiteral("Go"));
    for (QAction* a : window->submenu(QStringLiteral("Language1"))->actions())
        EXPECT_FALSE(a->isChecked());
}

TEST_F(WindowTest, OptionClicksWriteTheirSettings)
{
    start();
    // Without a notification service on the test's bus the balloon item is greyed out once the
    // bus has been asked; its setting is what this test is about.
    test::waitFor([this] { return !act("ShowBalloonHints1")->isEnabled(); }, 5000);
    // trigger() does nothing on a disabled action, so the item is enabled by hand. Doing this
    // before the bus has answered would let the answer disable it again.
    act("ShowBalloonHints1")->setEnabled(true);
    // The order matters. On/off options are clicked once, so those that start on, such as
    // Seekbar1, store 0. In the exclusive groups the default comes after another choice: UP is
    // checked at the start, so Down goes first and the click on UP is a real change.
    const struct {
        const char* item;
        const char* key;
        const char* expected;
    } cases[] = {
        { "AlwaysOnTop", "OnTop", "1" },
        { "ShowTrayIcon", "ShowTray", "1" },
        { "MinimizeToTray", "MinimizeToTray", "1" },
        { "CloseToTray1", "CloseToTray", "1" },
        { "Taskbar1", "ShowTaskbar", "1" },
        { "Vis", "VUmeter", "1" },
        { "Seekbar1", "Seekbar", "0" },
        { "MSNSong1", "MSN", "1" },
        { "History2", "History", "1" },
        { "RememberPlaylist1", "RememberPlaylist", "0" },
        { "ShowBalloonHints1", "ShowBalloonHints", "1" },
        { "Down", "TimeDisplay", "0" },
        { "UP", "TimeDisplay", "1" },
        { "MinimizeVornPlayer1", "ESCKey", "1" },
        { "ExitVornPlayer1", "ESCKey", "2" },
        { "NoFunction1", "ESCKey", "3" },
        { "Trans40", "Transparent", "40" },
        { "Trans100", "Transparent", "100" },
        { "Crossfade3s", "Crossfade", "3" },
        { "Crossfade10s", "Crossfade", "10" },
        { "CrossfadeOff", "Crossfade", "0" },
        { "Shuffle2", "Mode", "1" },
        { "NoRepeat1", "Mode", "3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        act(c.item)->trigger();
        EXPECT_EQ(setting(QStringLiteral("settings"), QString::fromLatin1(c.key)), QString::fromLatin1(c.expected));
    }
    // No click led to a message, so each write to settings.ini went through.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowTest, FunctionKeysToggleOptions)
{
    start();
    key(Qt::Key_F6);
    EXPECT_TRUE(act("Vis")->isChecked());
    EXPECT_TRUE(window->findChild<QProgressBar*>(QStringLiteral("leftLevelBar"))->isVisible());
    // The timer runs as soon as the meter is shown, even with nothing playing.
    EXPECT_TRUE(window->meterTimer()->isActive());
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("VUmeter")), QStringLiteral("1"));
    key(Qt::Key_F7);
    EXPECT_FALSE(window->seekBar()->isVisible());
    key(Qt::Key_F11);
    // F11 belongs to the History2 option, whose effect is seen on the separate History1 submenu.
    EXPECT_TRUE(act("History1")->isVisible());
}

TEST_F(WindowTest, ModeTwinsStayInStep)
{
    start();
    // The click is made in the tray menu and checked in the popup menu, then the other way round.
    // The old choice has to clear in both, or two modes would seem active.
    act("Shuffle2")->trigger();
    EXPECT_TRUE(act("Shuffle1")->isChecked());
    EXPECT_FALSE(act("RepeatAll1")->isChecked());
    EXPECT_FALSE(act("RepeatAll2")->isChecked());
    act("Repeat1")->trigger();
    EXPECT_TRUE(act("Repeat2")->isChecked());
    EXPECT_FALSE(act("Shuffle2")->isChecked());
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("Mode")), QStringLiteral("2"));

    // Every item of both menus writes its mode, and the track player decides by it.
    const struct {
        const char* item;
        PlayMode mode;
    } items[] = { { "Shuffle1", PlayMode::Shuffle }, { "Repeat2", PlayMode::Repeat },
        { "NoRepeat1", PlayMode::NoRepeat }, { "RepeatAll2", PlayMode::RepeatAll },
        { "Shuffle2", PlayMode::Shuffle }, { "Repeat1", PlayMode::Repeat },
        { "NoRepeat2", PlayMode::NoRepeat }, { "RepeatAll1", PlayMode::RepeatAll } };
    // Each click picks a mode other than the one before, beginning after Repeat, so a value left
    // over from the previous step cannot pass.
    for (const auto& c : items) {
        SCOPED_TRACE(c.item);
        act(c.item)->trigger();
        EXPECT_EQ(window->services()->trackPlayer()->playMode(), c.mode);
        // The file holds the number of the PlayMode value, so renumbering the enum would change
        // the meaning of settings already stored.
        EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("Mode")),
            QString::number(static_cast<int>(c.mode)));
    }
}

TEST_F(WindowTest, HiddenHistoryMenuStaysUpToDate)
{
    start();
    PlaylistCommands* commands = window->services()->playlistCommands();
    act("History2")->trigger();
    EXPECT_TRUE(act("History1")->isVisible());
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("History")), QStringLiteral("1"));
    act("History2")->trigger();
    EXPECT_FALSE(act("History1")->isVisible());
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("History")), QStringLiteral("0"));
    // The option is off at this point, so recording a playlist must not depend on it. Otherwise
    // the submenu would come back with a gap.
    commands->addToHistory(home() + QStringLiteral("y.vpl")); // kept up to date while hidden
    // Entries are shown as a running number, a dot and the full path.
    EXPECT_EQ(window->submenu(QStringLiteral("History1"))->actions().first()->text(),
        QStringLiteral("1. ") + home() + QStringLiteral("y.vpl"));
    act("History2")->trigger();
    EXPECT_TRUE(act("History1")->isVisible());
}

TEST_F(WindowTest, StoredValuesOutsideTheirSetsCheckNothing)
{
    // None of these numbers belongs to a menu item, and they are not replaced by the default. The
    // check mark follows Transparent while the opacity comes from TransparentValue, so the two can
    // disagree.
    start("Mode=7\r\nESCKey=9\r\nTransparent=30\r\nTransparentValue=381\r\n");
    for (const char* name : { "Shuffle1", "Repeat1", "NoRepeat1", "RepeatAll1", "RepeatAll2",
             "MinimizeVornPlayer1", "ExitVornPlayer1", "NoFunction1", "Trans20", "Trans100" })
        EXPECT_FALSE(act(name)->isChecked()) << name;
    // Only the low 8 bits of TransparentValue count: 381 & 255 = 125.
    EXPECT_NEAR(window->windowOpacity(), 125 / 255.0, 0.01);
}

// A length typed by hand that the Crossfade menu does not offer plays as stored with no item
// checked; an item sets its length for the track player and the setting alike.
TEST_F(WindowTest, CrossfadeFollowsTheStoredLengthAndTheItems)
{
    start("Crossfade=2.5\r\n");
    for (const char* name : { "CrossfadeOff", "Crossfade1s", "Crossfade2s", "Crossfade3s",
             "Crossfade5s", "Crossfade8s", "Crossfade10s" })
        EXPECT_FALSE(act(name)->isChecked()) << name;
    // The setting counts seconds and the track player milliseconds, and the fraction survives: 2.5
    // becomes 2500.
    EXPECT_EQ(window->services()->trackPlayer()->crossfadeMs(), 2500);
    act("Crossfade8s")->trigger();
    EXPECT_TRUE(act("Crossfade8s")->isChecked());
    EXPECT_EQ(window->services()->trackPlayer()->crossfadeMs(), 8000);
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("Crossfade")), QStringLiteral("8"));
    act("CrossfadeOff")->trigger();
    // Off is simply a length of zero.
    EXPECT_EQ(window->services()->trackPlayer()->crossfadeMs(), 0);
}

TEST_F(WindowTest, TransparencyItemsSetTheOpacity)
{
    // The percentage says how far the window shows through: 60 leaves 40 percent of 255, which is
    // 102, and 20 leaves 80 percent, which is 204. With no TransparentValue stored, the opacity
    // follows from this setting.
    start("Transparent=60\r\n");
    EXPECT_TRUE(act("Trans60")->isChecked());
    EXPECT_NEAR(window->windowOpacity(), 102 / 255.0, 0.01);
    act("Trans20")->trigger();
    EXPECT_NEAR(window->windowOpacity(), 204 / 255.0, 0.01);
    act("Trans100")->trigger();
    // 100 does not continue that scale: it is the default and means fully opaque, not invisible.
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
}

TEST_F(WindowTest, SlimModeKeepsTheFormerHeight)
{
    // A height other than the default of 288 shows that the restored value is the user's own.
    start("[Size]\r\nHeight=300\r\nWidth=250\r\n");
    EXPECT_EQ(window->size(), QSize(250, 300));
    key(Qt::Key_F8);
    EXPECT_TRUE(act("SlimMode")->isChecked());
    // Slim mode folds the client area away, so the current height can no longer tell what the user
    // had.
    EXPECT_LE(window->height(), 1);
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("SlimMode")), QStringLiteral("1"));
    // Saving during slim mode has to write the remembered 300. Writing the folded height would
    // bring the window up without its contents once slim mode is off.
    window->writeGeometry();
    EXPECT_EQ(setting(QStringLiteral("Size"), QStringLiteral("Height")), QStringLiteral("300"));
    act("SlimMode")->trigger();
    EXPECT_EQ(window->height(), 300);
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("SlimMode")), QStringLiteral("0"));
}

TEST_F(WindowTest, SettingsWriteErrorIsShownAndThePlayerGoesOn)
{
    start();
    // A folder in place of settings.ini makes every write fail, for root too.
    QFile::remove(home() + QStringLiteral("settings.ini"));
    // The file had to be removed first, because mkpath() cannot make a folder where a file of that
    // name exists.
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("settings.ini")));
    act("Vis")->trigger();
    // One failed write gives one message, and the option still takes effect for this session.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), QStringLiteral("Unable to write to ") + home() + QStringLiteral("settings.ini"));
    EXPECT_TRUE(act("Vis")->isChecked());
    addFiles(2);
    EXPECT_EQ(window->playlist()->count(), 2);
}

TEST_F(WindowTest, PopupMenuStateFollowsSelectionAndPlaylist)
{
    start();
    // Brings the enabled states up to date; the test repeats the call after each change of
    // selection, current entry or mode.
    window->updatePopupMenu();
    // empty playlist
    for (const char* name : { "Play", "Next", "Previous", "Remove", "Queue1", "tags1" })
        EXPECT_FALSE(act(name)->isEnabled()) << name;
    EXPECT_FALSE(act("Stop")->isEnabled());
    EXPECT_EQ(act("Play")->text(), QStringLiteral("Play"));
    // The volume setting counts hundredths of a percent, so 50% corresponds to 5000.
    EXPECT_EQ(act("Volumestat")->text(), QStringLiteral("Volume: 50%"));

    addFiles(3);
    // Selecting a row does not make it the current entry. Play, Remove, Queue1 and tags1 become
    // usable here, while Previous needs a current entry to step back from.
    window->playlistView()->selectRow(1);
    window->updatePopupMenu();
    for (const char* name : { "Play", "Next", "Remove", "Queue1", "tags1" })
        EXPECT_TRUE(act(name)->isEnabled()) << name;
    EXPECT_FALSE(act("Previous")->isEnabled()); // no current entry

    // Index 2 is the last of three entries, so Next is greyed out even though the default mode
    // repeats the whole list. Shuffle has no last entry, which is why Next returns below.
    window->playlist()->setCurrentIndex(2);
    window->updatePopupMenu();
    EXPECT_FALSE(act("Next")->isEnabled());
    EXPECT_TRUE(act("Previous")->isEnabled());
    act("Shuffle1")->trigger();
    window->updatePopupMenu();
    EXPECT_TRUE(act("Next")->isEnabled());
}

TEST_F(WindowTest, VolumeStatusUsesTheUsersDecimalForm)
{
    start("volume=5250\r\n");
    window->updatePopupMenu();
    // 5250 / 100 = 52.5, written as 52,5 where the system uses a decimal comma. The expected text
    // is built from the same locale, so the test holds on any system.
    EXPECT_EQ(act("Volumestat")->text(), QStringLiteral("Volume: ") + QLocale::system().toString(52.5) + QLatin1Char('%'));
}

TEST_F(WindowTest, AboutBoxCreditsTheTranslator)
{
    QDir().mkpath(home() + QStringLiteral("language"));
    // Translator is present but empty, so the credit falls through to Author. The second line
    // appears because Modified by has a name.
    test::writeFile(home() + QStringLiteral("language/English.lng"),
        "[Vorn.Info]\r\nTranslator=\r\nAuthor=Ann\r\nModified by=Bob\r\n");
    start();
    const QString text = window->aboutText();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n\r\nTranslation by Ann\r\nModified by Bob")))
        << text.toStdString();
    // The file changes while the window is running and the next call already follows it, so the
    // text is read afresh. With no names the first credit line stays, ending in a space, and the
    // second is left out.
    test::writeFile(home() + QStringLiteral("language/English.lng"), "[Vorn.Info]\r\n");
    EXPECT_TRUE(window->aboutText().endsWith(QStringLiteral("\r\n\r\nTranslation by ")));
}

TEST_F(WindowTest, CloseWritesGeometryAndForgetsThePlaylistWhenAsked)
{
    // LastPlayed is filled in beforehand so that the test can see it being cleared.
    start("RememberPlaylist=0\r\nLastPlayed=/somewhere/list.vpl\r\n[Main.Position]\r\nLeft=40\r\nTop=30\r\n");
    window->resize(240, 200);
    window->close();
    // The fallback x would come back if the key were gone, so an empty result means the key is
    // present with no value.
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("LastPlayed"), QStringLiteral("x")), QString());
    EXPECT_EQ(setting(QStringLiteral("Size"), QStringLiteral("Width")), QStringLiteral("240"));
    EXPECT_EQ(setting(QStringLiteral("Size"), QStringLiteral("Height")), QStringLiteral("200"));
    // Only the presence of a value is checked, as a window manager may place the window somewhere
    // other than the stored 40.
    EXPECT_FALSE(setting(QStringLiteral("Main.Position"), QStringLiteral("Left")).isEmpty());
    window.reset();
}

TEST_F(WindowTest, DonationPromptShowsOnceAndThenNever)
{
    // DonationMsg is left out on purpose: the prompt comes up while the key is missing, and stores
    // 0 there afterwards.
    writeSettings("[settings]\r\n");
    window = std::make_unique<MainWindow>();
    bool shown = false;
    // The answer has to be queued before start(), which blocks in the modal box until a button is
    // pressed. The timer fires inside the box's own event loop and waits up to five seconds for it
    // to become active.
    QTimer::singleShot(0, [&shown] {
        test::waitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Another modal box would leave shown false and still be answered with No, so the name
            // and title are both compared.
            shown = box->objectName() == QStringLiteral("DonationBox")
                && box->windowTitle() == QStringLiteral("Donation");
            box->button(QMessageBox::No)->click();
        }
    });
    ASSERT_TRUE(window->start({}));
    EXPECT_TRUE(shown);
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("DonationMsg")), QStringLiteral("0"));
}

TEST_F(WindowTest, RememberedPlaylistComesBackAtStart)
{
    const QString a = home() + QStringLiteral("a.mp3");
    test::writeFile(a, "x");
    // One line of each kind: a file that exists, a file that is gone and a stream address.
    // Unreachable entries keep their row, marked [Error], so the list and its order survive.
    test::writeFile(home() + QStringLiteral("temp.tmp"),
        (a + QStringLiteral("\r\n/gone/b.ogg\r\nhttp://radio.example/x\r\n")).toUtf8());
    start("LastPlayed=" + (home() + QStringLiteral("temp.tmp")).toUtf8() + "\r\n");
    PlaylistState* m = window->playlist();
    ASSERT_EQ(m->count(), 3);
    EXPECT_EQ(m->rowText(0), QStringLiteral("a"));
    EXPECT_EQ(m->rowText(1), QStringLiteral("[Error] /gone/b.ogg"));
    EXPECT_EQ(m->rowText(2), QStringLiteral("[S] http://radio.example/x"));
    // The list is restored without a current entry.
    EXPECT_EQ(m->currentIndex(), -1);
}

TEST_F(WindowTest, MissingRememberedPlaylistStartsEmptyAndKeepsTheSetting)
{
    start("LastPlayed=/nowhere/temp.tmp\r\n");
    EXPECT_EQ(window->playlist()->count(), 0);
    // The path is kept although nothing could be loaded, so the list can return at a later start
    // if the file is back.
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("LastPlayed")), QStringLiteral("/nowhere/temp.tmp"));
}

TEST_F(WindowTest, HandoffAddsSupportedFilesInOrder)
{
    start();
    QString text;
    QStringList expected;
    // The files are never created and their extension is in capitals, so neither existence nor
    // letter case decides what is accepted. At i = 0, 500, 1000 and 1500 an unsupported name and
    // an empty piece are slipped in, and both have to be skipped without disturbing the order.
    for (int i = 0; i < 2000; ++i) {
        const QString p = home() + QStringLiteral("f%1.MP3").arg(i);
        text += p + kHandoffSeparator;
        expected.append(p);
        if (i % 500 == 0)
            text += home() + QStringLiteral("notes.txt") + kHandoffSeparator + kHandoffSeparator;
    }
    text += home() + QStringLiteral("tail.mp3"); // after the last separator: never used
    window->receiveHandoff(text);
    EXPECT_EQ(window->playlist()->entryPaths(), expected);
    // For plain files the last one added becomes current: 2000 entries give index 1999.
    EXPECT_EQ(window->playlist()->currentIndex(), 1999);
    EXPECT_EQ(window->playlist()->rowText(5), QStringLiteral("f5"));
    // The list is also saved to temp.tmp during the handoff, one path per line with CRLF.
    EXPECT_TRUE(test::readFile(home() + QStringLiteral("temp.tmp")).endsWith("f1999.MP3\r\n"));

    // The first text is complete but names no supported file; the second names one but lacks the
    // closing separator. Neither may add a row.
    window->receiveHandoff(QStringLiteral("a") + kHandoffSeparator);
    window->receiveHandoff(QStringLiteral("x.mp3")); // no separator
    EXPECT_EQ(window->playlist()->count(), 2000);
}

// A sheet handed over by a second start adds its tracks and plays the first of them.
TEST_F(WindowTest, HandoffOfASheetAddsItsTracksAndPlaysTheFirst)
{
    start();
    // The sheet names its audio file without a folder, so the copy has to lie beside it.
    const QString image = home() + QStringLiteral("tone.flac");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORN_FIXTURE_DIR "/tone.flac"), image));
    const QString sheet = home() + QStringLiteral("album.cue");
    // INDEX times are minutes, seconds and frames, so the second track begins one second into the
    // audio file.
    test::writeFile(sheet,
        "PERFORMER \"Band\"\nFILE \"tone.flac\" WAVE\n"
        "TRACK 01 AUDIO\n TITLE \"One\"\n INDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\n TITLE \"Two\"\n INDEX 01 00:01:00\n");
    window->receiveHandoff(sheet + kHandoffSeparator);
    PlaylistState* m = window->playlist();
    // A track is addressed as the path of the sheet, a hash sign and the track number counted from
    // 1, which keeps entries from one audio file apart.
    EXPECT_EQ(m->entryPaths(), (QStringList { sheet + "#1", sheet + "#2" }));
    EXPECT_EQ(m->currentIndex(), 0);
    // The tracks name no performer of their own, so the one given for the whole sheet goes before
    // each title.
    EXPECT_EQ(m->rowText(0), QStringLiteral("Band - One"));
    EXPECT_EQ(m->rowText(1), QStringLiteral("Band - Two"));
    EXPECT_TRUE(test::readFile(home() + QStringLiteral("temp.tmp")).endsWith("album.cue#2\r\n"));
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

TEST_F(WindowTest, TaskbarButtonFollowsShowInTaskbar)
{
    start();
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "the taskbar state is an X11 window property";
    // With a tray icon to come back by, "Show In Taskbar" (off by default) decides.
    window->setTrayIconVisible(true);
    // The window state says skip, the reverse of the option: the item unchecked means true here,
    // and checked means false.
    EXPECT_TRUE(skipTaskbar(window.get()));
    key(Qt::Key_F5);
    EXPECT_TRUE(act("Taskbar1")->isChecked());
    EXPECT_FALSE(skipTaskbar(window.get()));
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("ShowTaskbar")), QStringLiteral("1"));
    key(Qt::Key_F5);
    EXPECT_TRUE(skipTaskbar(window.get()));
}

TEST_F(WindowTest, SessionEndStopsTheCloseToTrayDiversionAndClosesCleanly)
{
    // With this option on, closing the window would normally send it to the tray.
    start("CloseToTray=1\r\n");
    EXPECT_TRUE(act("CloseToTray1")->isChecked());
    // The note has to come before close(). Without it the window would stay alive in the tray and
    // hold up the end of the session.
    window->noteSessionEnding();
    EXPECT_TRUE(window->sessionEnding());
    // QWidget::close() returns true only when the window accepted the close.
    EXPECT_TRUE(window->close());
    // The geometry is written on this path too; the window was not resized, so the default width
    // comes back.
    EXPECT_EQ(setting(QStringLiteral("Size"), QStringLiteral("Width")), QStringLiteral("231"));
    window.reset();
}

} // namespace
} // namespace vorn
