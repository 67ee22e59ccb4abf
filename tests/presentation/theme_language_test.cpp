// Themes and languages in the running player: a theme made with the theme editor is listed and
// applied (seen in a screenshot of the window), bad theme values, fonts that do not exist, file
// names in another case, and a language switch that re-captions both menus and outlives a
// restart.
#include "../player/window_fixture.h"

#include "core/colour_text.h"
#include "core/language_keys.h"
#include "player/playlist/playlist_model.h"
#include "player/presentation/theme_controller.h"
#include "player/shell/player_services.h"
#include "tests/support/qt_modal.h"
#include "themeeditor/theme_editor_window.h"

#include <QColorDialog>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

using namespace vorn;

namespace {

// Adds to the window fixture what these tests share: reading menus by caption, replacing the
// running window with a fresh one on the same home folder, sampling a pixel from the screen, and
// copying shipped data files into that folder. The menus are read anew on every call, so captions
// changed by a language switch are seen.
class ThemeLanguageTest : public vorn::test::WindowTest {
protected:
    QStringList menuCaptions(const char* submenu) const
    {
        QStringList captions;
        for (QAction* a : window->submenu(QString::fromLatin1(submenu))->actions())
            captions << a->text();
        return captions;
    }
    // Finds an item by its exact text, so an ampersand must be given doubled, as the menu stores
    // it. A miss is reported with ADD_FAILURE because the ASSERT macros cannot be used in a
    // function that returns a value.
    QAction* menuItem(const char* submenu, const QString& caption) const
    {
        for (QAction* a : window->submenu(QString::fromLatin1(submenu))->actions()) {
            if (a->text() == caption)
                return a;
        }
        ADD_FAILURE() << submenu << " has no item " << caption.toStdString();
        return nullptr;
    }
    // Simulates a second run within one process. The old window is destroyed before the new one is
    // built, and the error reporter is attached before start() so that messages raised during
    // startup also land in errors.
    void restart()
    {
        window->close();
        window.reset();
        window = std::make_unique<MainWindow>();
        window->setErrorReporter([this](const QString& text) { errors.append(text); });
        ASSERT_TRUE(window->start({}));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The colour of the playlist's empty area below its rows, as the screen shows it.
    QColor listBackgroundOnScreen() const
    {
        QWidget* viewport = window->playlistView()->viewport();
        // Three pixels above the bottom edge, in the middle: with the two rows the theme test
        // adds, this point lies below the last row and shows plain background.
        const QPoint at = viewport->mapTo(window.get(), QPoint(viewport->width() / 2, viewport->height() - 3));
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        // The point is in logical pixels but the image in physical ones. At a ratio of 2, the
        // point (100, 50) is read at (200, 100).
        return shot.pixelColor(at * shot.devicePixelRatio());
    }
    void copyShipped(const QString& folder, const QString& name)
    {
        // QFile::copy does not create folders, and it fails if the target already exists, so each
        // file can be copied once per home folder.
        QDir().mkpath(home() + folder);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VORN_SOURCE_DIR "/data/") + folder + "/" + name, home() + folder + "/" + name));
    }
};

} // namespace

TEST_F(ThemeLanguageTest, ThemeMadeWithTheEditorIsListedAndApplied)
{
    // The editor, in the same program folder, saves "Editor Made" with a web-safe blue list.
    {
        // The inner block ends the editor's life before the player starts, so the player can only
        // learn of the theme from the saved file.
        ThemeEditorWindow editor;
        editor.show();
        // Indexed by ColourSlot: the loop gives picks[i] to the button of slot i, so the order
        // here decides which theme colour each value becomes.
        const QColor picks[kColourSlots] = { QColor(0, 51, 153), QColor(255, 255, 255), QColor(0, 0, 0),
            QColor(255, 255, 0), QColor(204, 204, 204), QColor(255, 0, 0), QColor(0, 0, 0),
            QColor(0, 255, 0), QColor(0, 0, 0), QColor(0, 255, 0) };
        for (int i = 0; i < kColourSlots; ++i) {
            // Armed before the click, because the modal dialog keeps click() from returning until
            // something answers it. The colour is captured by value for that later call.
            vorn::test::answerNext<QColorDialog>([c = picks[i]](QColorDialog* d) {
                d->setCurrentColor(c);
                d->accept();
            });
            editor.findChild<QPushButton*>(QString::fromLatin1(colourSlotInfo(ColourSlot(i)).objectName))->click();
        }
        // Size 14: rows 24 pixels high.
        editor.findChild<QLineEdit*>("fontSize")->setText("14");
        editor.findChild<QLineEdit*>("themeName")->setText("Editor Made");
        // Armed before the save for the same reason; seen receives the message text once the box
        // has been answered.
        const auto seen = vorn::test::answerNextMessage();
        editor.findChild<QPushButton*>("saveButton")->click();
        ASSERT_EQ(seen->text, "Editor Made is now saved! - GO TRY IT!");
    }
    start();
    addFiles(2);
    EXPECT_EQ(menuCaptions("Theme1"), QStringList({ "Editor Made" }));
    // The baseline: blue is not on the screen yet, so finding it after the trigger proves that the
    // theme changed the picture.
    EXPECT_NE(listBackgroundOnScreen(), QColor(0, 51, 153));

    menuItem("Theme1", "Editor Made")->trigger();
    EXPECT_TRUE(menuItem("Theme1", "Editor Made")->isChecked());
    // The choice is stored at once, without waiting for the window to close.
    EXPECT_EQ(setting("settings", "Theme"), "Editor Made");
    EXPECT_EQ(window->theme().backgroundColor, QColor(0, 51, 153));
    EXPECT_EQ(window->theme().itemColor, QColor(255, 255, 255));
    EXPECT_EQ(window->theme().seekBarBackgroundColor, QColor(204, 204, 204));
    EXPECT_EQ(window->theme().meterLeftColor, QColor(0, 255, 0));
    EXPECT_EQ(window->theme().rowHeight, 24);
    EXPECT_EQ(window->playlistView()->visualRect(window->playlistRows()->index(0)).height(), 24);
    // The theme object changes immediately, but the screen only after a repaint, so the pixel is
    // polled for up to 5 seconds.
    EXPECT_TRUE(vorn::test::waitFor([&] { return listBackgroundOnScreen() == QColor(0, 51, 153); }, 5000))
        << listBackgroundOnScreen().name().toStdString();

    // The next start applies it before the window shows, and checks its item.
    restart();
    EXPECT_EQ(window->theme().backgroundColor, QColor(0, 51, 153));
    EXPECT_TRUE(menuItem("Theme1", "Editor Made")->isChecked());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ThemeLanguageTest, ThemeMenuListsShippedThemesAndSwitchesBetweenThem)
{
    for (const char* name : { "Default.ini", "Dark.ini", "Light.ini", "High Contrast.ini" })
        copyShipped("Theme", QString::fromUtf8(name));
    // The upper-case extension keeps this theme out of the menu: the list expected below has no
    // Upper.
    vorn::test::writeFile(home() + "Theme/Upper.INI", "[Theme]\nbackground_color=#FFFFFF\n");
    vorn::test::writeFile(home() + "Theme/Rock & Roll.ini", "[Theme]\nbackground_color=#330000\nfont_size=6\n");
    start();
    // The items are in alphabetical order, not the order of copying. The ampersand is doubled
    // because Qt takes a single one as a shortcut marker.
    EXPECT_EQ(menuCaptions("Theme1"), QStringList({ "Dark", "Default", "High Contrast", "Light", "Rock && Roll" }));
    EXPECT_TRUE(menuItem("Theme1", "Default")->isChecked()); // the setting's default

    menuItem("Theme1", "High Contrast")->trigger();
    EXPECT_EQ(window->theme().backgroundColor, QColor(0, 0, 0));
    EXPECT_EQ(window->theme().itemColor, QColor(255, 255, 255));
    EXPECT_EQ(window->theme().rowHeight, 16); // size 10
    // Size 6 has no row height of its own: the rows stay as high as they were.
    menuItem("Theme1", "Rock && Roll")->trigger();
    // The setting holds the file's own name with a single ampersand, not the escaped caption.
    EXPECT_EQ(setting("settings", "Theme"), "Rock & Roll");
    EXPECT_EQ(window->theme().backgroundColor, QColor(0x33, 0, 0));
    EXPECT_EQ(window->theme().fontSize, 6);
    // The 16 comes from High Contrast, applied just before, so the order of these two triggers
    // matters.
    EXPECT_EQ(window->theme().rowHeight, 16);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ThemeLanguageTest, BadThemeValuesFallBackWithoutAMessage)
{
    // Each bad value falls back by itself: the background to black, the item colour to green, the
    // left meter to 0A246A. The lower-case section name is accepted, and the valid font size at
    // the end shows that reading goes on past the bad lines.
    vorn::test::writeFile(home() + "Theme/Night.ini",
        "[theme]\r\nbackground_color=#GGHHII\r\nitem_color=#\r\nseekbar_progress_color=#1234567\r\n"
        "VU-Left_color=nonsense\r\nvolume_progress_color=xyz\r\nfont_name=No Such Face Anywhere\r\n"
        "font_size=12\r\n");
    start("Theme=night\r\n"); // another case than the file's
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(window->theme().backgroundColor, QColor(0, 0, 0));
    EXPECT_EQ(window->theme().itemColor, QColor(0, 255, 0));
    EXPECT_EQ(window->theme().meterLeftColor, QColor(0x0A, 0x24, 0x6A));
    EXPECT_EQ(window->theme().rowHeight, 20); // the rest of the file still applies
    EXPECT_EQ(window->theme().volumeBarColour(), QColor(0, 0, 0));
    EXPECT_EQ(window->theme().seekBarProgressBarColour(), QColor(0x12, 0x34, 0x56)); // past the sixth: ignored
    const QString defaultFace = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // An unknown face is replaced by the system font, while the size from the file is kept.
    EXPECT_EQ(window->playlistView()->font().family(), defaultFace);
    EXPECT_EQ(window->playlistView()->font().pointSize(), 12);
    // The exact comparison of the checked item: "night" checks no "Night".
    EXPECT_FALSE(menuItem("Theme1", "Night")->isChecked());
}

TEST_F(ThemeLanguageTest, FontFaces)
{
    const QString defaultFace = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // This name stands for the system's default face in any case, the same result as for an empty
    // or unknown name.
    EXPECT_EQ(resolveFontFace("MS Sans Serif"), defaultFace);
    EXPECT_EQ(resolveFontFace("ms sans serif"), defaultFace);
    EXPECT_EQ(resolveFontFace(""), defaultFace);
    EXPECT_EQ(resolveFontFace("No Such Face Anywhere"), defaultFace);
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    // Matching ignores case but returns the family's own spelling. Taking a name from the
    // installed list keeps the test independent of which fonts a machine has.
    EXPECT_EQ(resolveFontFace(families.last().toUpper()), families.last());
}

TEST_F(ThemeLanguageTest, LanguageSwitchReCaptionsBothMenusAndOutlivesARestart)
{
    copyShipped("language", "English.lng");
    copyShipped("language", "Deutsch.lng");
    copyShipped("language", QString::fromUtf8("简体中文.lng"));
    start();
    EXPECT_EQ(menuCaptions("Language1"), QStringList({ "Deutsch", "English", QString::fromUtf8("简体中文") }));
    // With no language set, the captions are English before the switch.
    EXPECT_EQ(act("Stop")->text(), "Stop");

    menuItem("Language1", "Deutsch")->trigger();
    EXPECT_EQ(setting("settings", "Language"), "Deutsch");
    struct Case {
        const char* item;
        const char* caption;
    };
    // Keyed by action name, with twins listed separately because each action must be re-captioned.
    // The string literals are split after an escape since a hex escape takes every hex digit that
    // follows: written in one piece, the b and e of "ber" would become part of it.
    const Case german[] = {
        { "Stop", "Stopp" }, { "Stop1", "Stopp" }, // popup and tray twins
        { "Shuffle1", "Zufall" }, { "Shuffle2", "Zufall" },
        { "Options", "Optionen" }, { "Language1", "Sprache" }, { "Theme1", "Design" },
        { "About1", "\xC3\x9C" "ber" }, { "Close1", "Schlie\xC3\x9F" "en" },
        { "MinimizeToTray", "In den Infobereich minimieren" }, { "LastFM1", "Last.fm" },
    };
    for (const Case& c : german) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(act(c.item)->text(), QString::fromUtf8(c.caption));
    }
    // Texts looked up outside the menus must change language as well.
    EXPECT_EQ(langText(lang::unableToDeleteFile), "Datei kann nicht gelöscht werden!");
    EXPECT_TRUE(window->aboutText().endsWith("\r\n\r\n\xC3\x9C" "bersetzung von VornPlayer team"))
        << window->aboutText().toStdString();

    restart();
    // The new window has only the stored setting to go by, so German captions here show that it
    // was read back and applied.
    EXPECT_EQ(act("Stop")->text(), "Stopp");
    EXPECT_EQ(act("Stop1")->text(), "Stopp");
    EXPECT_TRUE(menuItem("Language1", "Deutsch")->isChecked());

    // Switches straight from German to Chinese, with no English in between, and checks both Play
    // twins.
    menuItem("Language1", QString::fromUtf8("简体中文"))->trigger();
    EXPECT_EQ(act("Play1")->text(), QString::fromUtf8("播放"));
    EXPECT_EQ(act("Play")->text(), QString::fromUtf8("播放"));
}

TEST_F(ThemeLanguageTest, LanguageSettingInAnotherCaseFindsTheFileButChecksNothing)
{
    copyShipped("language", QString::fromUtf8("Français.lng"));
    // Only the first letter differs from the file name Français.lng. The file is still found, as
    // the French caption shows, but the menu compares exactly and checks no item.
    start(QString::fromUtf8("Language=fran\xC3\xA7" "ais\r\n").toUtf8());
    EXPECT_EQ(act("Stop")->text(), QString::fromUtf8("Arr\xC3\xAAt"));
    EXPECT_FALSE(menuItem("Language1", QString::fromUtf8("Fran\xC3\xA7" "ais"))->isChecked());
    // A name that matches no file: the English texts.
    restart();
    // Written while a window is open, so it takes effect only with the next restart, whose window
    // reads it on starting.
    writeSettings("[settings]\r\nDonationMsg=0\r\nLanguage=Klingon\r\n");
    restart();
    // English, not French: an unknown name does not leave the previous language in force, even
    // within the same process.
    EXPECT_EQ(act("Stop")->text(), "Stop");
}
