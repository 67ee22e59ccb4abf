// The theme editor driven through its real widgets on an X server: colour picks answered in the
// colour dialog, the preview's elements, the font-size rules, saving with its messages and its
// refusals, the open dialog, and the about box.
#include "themeeditor/about_box.h"
#include "themeeditor/theme_editor_window.h"
#include "themeeditor/theme_preview.h"

#include "core/ini_file.h"
#include "core/theme_file.h"
#include "tests/support/qt_files.h"
#include "tests/support/qt_modal.h"
#include "tests/support/qt_wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vorn;
using vorn::test::SeenMessage;

namespace {

// Qt allows one application object per process, so the first test makes it and later ones reuse
// it. It is never deleted.
void ensureApplication()
{
    if (QApplication::instance())
        return;
    // QApplication keeps a reference to argc and the argv pointer, so both must live as long as it
    // does; hence static storage.
    static int argc = 1;
    static char name[] = "themeeditor_tests";
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// Gives each test a fresh, visible editor whose player home lies in a temporary folder. Dialogs
// here run their own event loops and block the click that opens them, so the helpers arm the
// answer first and click second. Members are destroyed in reverse order, so the editor would go
// before the folder even without TearDown.
class ThemeEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(dir_.isValid());
        // Set before the editor is built, so the home it sees is the temporary one from the start.
        qputenv("VORNPLAYER_HOME", (dir_.path() + "/app").toUtf8());
        ASSERT_TRUE(QDir().mkpath(themeDir()));
        editor_ = std::make_unique<ThemeEditorWindow>();
        editor_->show();
        // Tests check focus, send mouse clicks and grab pixels, which need a window that is really
        // on the display.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_.get()));
    }
    void TearDown() override
    {
        // The editor goes first, so it never runs with the home variable unset.
        editor_.reset();
        qunsetenv("VORNPLAYER_HOME");
    }

    QString themeDir() const { return dir_.path() + "/app/Theme/"; }
    // Finds a child by object name. A missing one is recorded as a failure and null is returned,
    // since ASSERT cannot be used in a function that returns a value.
    template <typename T = QWidget> T* widget(const QString& name) const
    {
        T* w = editor_->findChild<T*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    QPushButton* colourButton(ColourSlot s) const { return widget<QPushButton>(QString::fromLatin1(colourSlotInfo(s).objectName)); }

    // Clicks, and answers the colour dialog with colour (or cancels it when colour is invalid).
    void pickWith(const std::function<void()>& click, const QColor& colour)
    {
        // Shared with the answer, which is held by a timer and can outlive this call when no
        // dialog opens.
        auto answered = std::make_shared<bool>(false);
        vorn::test::answerNext<QColorDialog>([colour, answered](QColorDialog* dialog) {
            *answered = true;
            if (colour.isValid()) {
                // Sets the colour as if the user had chosen it; accept then ends the dialog and
                // lets the blocked click return.
                dialog->setCurrentColor(colour);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        click();
        // Fails when the click opened no colour dialog.
        EXPECT_TRUE(*answered);
    }
    void pick(ColourSlot s, const QColor& colour)
    {
        pickWith([&] { colourButton(s)->click(); }, colour);
    }
    // Arms an OK answer, then clicks. By the time a modal box has let the click return, the title
    // and text are recorded. If no box came up, seen stays false and the answer remains armed
    // until its time limit, when a later box could still take it, so use this for clicks that are
    // expected to raise a message.
    std::shared_ptr<SeenMessage> clickAnsweringMessage(QAbstractButton* button)
    {
        auto seen = vorn::test::answerNextMessage();
        button->click();
        return seen;
    }
    // Gives slot i the colour at index i, which is what the saving test compares against.
    void pickAll()
    {
        for (int i = 0; i < kColourSlots; ++i)
            pick(ColourSlot(i), colours[i]);
    }
    // Every file under the temporary folder, to show that a refused save wrote nothing.
    QStringList allFiles() const
    {
        QStringList files;
        // Hidden files are included, so a theme wrongly written as ".hidden.ini" would show up.
        QDirIterator it(dir_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        // QDirIterator promises no order, and the lists are compared as a whole.
        files.sort();
        return files;
    }

    // Indexed by ColourSlot. Each channel is a multiple of 51, so snapping to web-safe values
    // leaves these colours unchanged, and no two are alike, so swapped slots are noticed.
    static inline const QColor colours[kColourSlots] = {
        QColor(0, 0, 0), QColor(0, 255, 0), QColor(0, 51, 102), QColor(255, 255, 0), QColor(204, 204, 204),
        QColor(51, 102, 153), QColor(51, 51, 51), QColor(0, 204, 0), QColor(102, 102, 102), QColor(204, 0, 0),
    };

    QTemporaryDir dir_;
    std::unique_ptr<ThemeEditorWindow> editor_;
};

} // namespace

TEST_F(ThemeEditorTest, StartsWithChineseCaptionsAndNothingChosen)
{
    EXPECT_EQ(editor_->windowTitle(), QString::fromUtf8("Vorn Player 主题编辑器"));
    EXPECT_EQ(widget<QPushButton>("saveButton")->text(), QString::fromUtf8("保存!"));
    EXPECT_EQ(widget<QLineEdit>("fontSize")->text(), "8");
    EXPECT_EQ(editor_->currentColourText(), "#808080");
    EXPECT_EQ(editor_->minimumSize(), editor_->maximumSize()); // fixed size
    for (int i = 0; i < kColourSlots; ++i)
        EXPECT_TRUE(editor_->draft().colours[size_t(i)].isEmpty());
    // The box shows 8, but that is only a default on display: the draft has no size until the user
    // sets one.
    EXPECT_FALSE(editor_->draft().fontSize);
}

TEST_F(ThemeEditorTest, SavingWithAColourMissingNamesItAndWritesNothing)
{
    // No theme name has been entered either, yet the message is about the colour: colours are
    // checked before the name.
    const auto seen = clickAnsweringMessage(widget<QPushButton>("saveButton"));
    EXPECT_TRUE(seen->seen);
    EXPECT_EQ(seen->title, "VornPlayer ThemeEditor");
    EXPECT_EQ(seen->text, "Invalid entry, -\"background_color\"");
    // Focus moves to the button that mends the entry.
    EXPECT_EQ(editor_->focusWidget(), colourButton(ColourSlot::Background));

    // The first missing one in the order of the check, named as the message names it.
    struct Case {
        ColourSlot missing;
        const char* message;
    };
    const Case cases[] = {
        { ColourSlot::PlayingItem, "Invalid entry, -\"Playing_Item_Color\"" },
        { ColourSlot::VuLeft, "Invalid entry, -\"VULeft_color\"" },
        { ColourSlot::VuRightBackground, "Invalid entry, -\"VURight_background_color\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A chosen colour cannot be taken back by cancelling, so each case starts with a new
        // editor and picks all colours but one.
        editor_ = std::make_unique<ThemeEditorWindow>();
        editor_->show();
        widget<QLineEdit>("themeName")->setText("Night");
        for (int i = 0; i < kColourSlots; ++i) {
            if (ColourSlot(i) != c.missing)
                pick(ColourSlot(i), colours[i]);
        }
        const auto m = clickAnsweringMessage(widget<QPushButton>("saveButton"));
        EXPECT_EQ(m->text, c.message);
        EXPECT_EQ(editor_->focusWidget(), colourButton(c.missing));
    }
    // Covers all the refused saves above, as they share the same temporary folder.
    EXPECT_TRUE(allFiles().isEmpty());
}

TEST_F(ThemeEditorTest, PickSnapsToWebSafeAndACancelKeepsTheColour)
{
    // Each channel goes to the nearest multiple of 51: 250 becomes 255, 10 becomes 0, and 130
    // (2.55 steps) becomes 153, which is FF, 00 and 99 in hex.
    pick(ColourSlot::Background, QColor(250, 10, 130));
    EXPECT_EQ(editor_->draft().colour(ColourSlot::Background), "#FF0099");
    EXPECT_EQ(editor_->currentColourText(), "#FF0099");
    EXPECT_EQ(editor_->currentColour(), QColor(255, 0, 153));
    // The swatch, the preview and the draft each hold the colour, so all three are checked for the
    // snapped value.
    auto* swatch = widget<QLabel>("backgroundButtonSwatch");
    EXPECT_EQ(swatch->palette().color(QPalette::Window), QColor(255, 0, 153));
    EXPECT_EQ(editor_->preview()->colour(ColourSlot::Background), QColor(255, 0, 153));
    EXPECT_EQ(editor_->focusWidget(), widget<QLineEdit>("themeName"));

    // An invalid QColor tells pickWith to reject the dialog.
    pick(ColourSlot::Background, QColor()); // cancelled
    EXPECT_EQ(editor_->draft().colour(ColourSlot::Background), "#FF0099");
    EXPECT_EQ(swatch->palette().color(QPalette::Window), QColor(255, 0, 153));
    pick(ColourSlot::Item, QColor()); // cancelled before any choice: still unchosen
    EXPECT_TRUE(editor_->draft().colour(ColourSlot::Item).isEmpty());
    EXPECT_FALSE(editor_->preview()->colour(ColourSlot::Item));
}

TEST_F(ThemeEditorTest, ClickingThePreviewPicksThatElementsColour)
{
    ThemePreview* preview = editor_->preview();
    // Nine of the ten slots; the plain item colour is not among those picked through the preview
    // here.
    const ColourSlot clickable[] = { ColourSlot::Background, ColourSlot::SelectedItem, ColourSlot::PlayingItem,
        ColourSlot::SeekbarBackground, ColourSlot::SeekbarProgress, ColourSlot::VuLeftBackground,
        ColourSlot::VuLeft, ColourSlot::VuRightBackground, ColourSlot::VuRight };
    for (ColourSlot s : clickable) {
        SCOPED_TRACE(colourSlotInfo(s).key);
        const QRect r = preview->elementRect(s);
        // A point of the element that no inner element covers.
        QPoint at = r.center();
        // The background and the bars have other elements drawn over their middle, so the point is
        // moved near an edge: the bottom for the background, the right end for the seekbar and the
        // top for the VU meters.
        if (s == ColourSlot::Background)
            at = QPoint(r.center().x(), r.bottom() - 2);
        else if (s == ColourSlot::SeekbarBackground)
            at = QPoint(r.right() - 3, r.center().y());
        else if (s == ColourSlot::VuLeftBackground || s == ColourSlot::VuRightBackground)
            at = QPoint(r.center().x(), r.top() + 3);
        // Stops here if the point belongs to another element, since the click would then colour
        // the wrong slot and the later checks would mislead.
        ASSERT_EQ(preview->elementAt(at), s);
        pickWith([&] { QTest::mouseClick(preview, Qt::LeftButton, {}, at); }, colours[int(s)]);
        // QColor::name gives lower-case hex such as "#cccccc", while the draft holds "#CCCCCC".
        EXPECT_EQ(editor_->draft().colour(s), "#" + colours[int(s)].name().mid(1).toUpper());
        // The mock-up fills the element with it (the playing row's colour is its text's).
        if (s != ColourSlot::PlayingItem) {
            // The grabbed image is in device pixels, so the widget point is scaled: at a ratio of
            // 2, (10, 5) is read at (20, 10).
            EXPECT_EQ(preview->grab().toImage().pixelColor(at * preview->devicePixelRatio()), colours[int(s)]);
        }
    }
}

TEST_F(ThemeEditorTest, SavesTheThemeIntoThePlayersThemeFolder)
{
    // An earlier theme of the same name, holding one key that the save should drop and one the
    // editor does not manage and should keep.
    vorn::test::writeFile(themeDir() + "Night.ini", "[Theme]\r\nfont_size=12\r\nfont_name=Serif\r\n");
    pickAll();
    widget<QCheckBox>("playingBold")->click();
    widget<QLineEdit>("themeName")->setText("Night");
    const auto seen = clickAnsweringMessage(widget<QPushButton>("saveButton"));
    EXPECT_EQ(seen->title, "VornPlayer ThemeEditor");
    EXPECT_EQ(seen->text, "Night is now saved! - GO TRY IT!");

    const IniFile file(themeDir() + "Night.ini");
    EXPECT_FALSE(file.contains("Theme", "font_size")); // never set: removed
    EXPECT_EQ(file.read("Theme", "font_name", ""), "Serif");
    // Ten colours, the bold flag and the kept font_name make twelve.
    EXPECT_EQ(file.keys("Theme").size(), 12);
    const ThemeSettings t = readTheme(file);
    // Packs a QColor into the number form that readTheme returns, so the two can be compared.
    const auto value = [](const QColor& c) { return colourValue(c.red(), c.green(), c.blue()); };
    EXPECT_EQ(t.background, value(colours[0]));
    EXPECT_EQ(t.item, value(colours[1]));
    EXPECT_EQ(t.selectedItem, value(colours[2]));
    EXPECT_EQ(t.playingItem, value(colours[3]));
    EXPECT_EQ(t.seekbarBackground, value(colours[4]));
    EXPECT_EQ(t.seekbarProgress, value(colours[5]));
    EXPECT_EQ(t.vuLeftBackground, value(colours[6]));
    EXPECT_EQ(t.vuLeft, value(colours[7]));
    EXPECT_EQ(t.vuRightBackground, value(colours[8]));
    EXPECT_EQ(t.vuRight, value(colours[9]));
    EXPECT_TRUE(t.playingItemBold);
    // With no font_size in the file, the reader falls back to 8.
    EXPECT_EQ(t.fontSize, 8);
    EXPECT_TRUE(themeNames(themeDir()).contains("Night"));

    // A size set with the buttons is written.
    widget<QPushButton>("fontSizeUp")->click();
    clickAnsweringMessage(widget<QPushButton>("saveButton"));
    // One step up from the displayed 8.
    EXPECT_EQ(IniFile(themeDir() + "Night.ini").read("Theme", "font_size", ""), "9");
}

TEST_F(ThemeEditorTest, FontSizeLimits)
{
    auto* box = widget<QLineEdit>("fontSize");
    auto* up = widget<QPushButton>("fontSizeUp");
    auto* down = widget<QPushButton>("fontSizeDown");
    auto* sample = widget<QLabel>("fontSizeSample");

    up->click();
    EXPECT_EQ(box->text(), "9");
    EXPECT_EQ(sample->font().pointSize(), 9);
    // Using a button turns the displayed size into a chosen one, which the draft then holds.
    EXPECT_EQ(editor_->draft().fontSize, QString("9"));

    struct Case {
        const char* name;
        QString start;
        // The step that crosses the limit. It runs after the box has been set to start and the
        // answer has been armed, because the message blocks inside it.
        std::function<void()> act;
        const char* message;
    };
    // The buttons step from the edges, 18 up and 1 down. The typed cases start from an empty box:
    // in "25" the 2 is still in range and the 5 takes it out, while "0" is out of range at once.
    // Buttons and typing have different messages but the same reset.
    const Case cases[] = {
        { "above 18 by the button", "18", [&] { up->click(); }, "You can't select a value higher than that ;) || now set to default = 8" },
        { "below 1 by the button", "1", [&] { down->click(); }, "You can't select a value lower than that ;) || now set to default = 8" },
        { "typed 25", "", [&] { QTest::keyClicks(box, "25"); }, "Select 1-18 ;) || now set to default = 8" },
        { "typed 0", "", [&] { QTest::keyClicks(box, "0"); }, "Select 1-18 ;) || now set to default = 8" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->setText(c.start);
        const auto seen = vorn::test::answerNextMessage(QMessageBox::Cancel); // either button resets to 8
        c.act();
        EXPECT_TRUE(seen->seen);
        EXPECT_EQ(seen->title, "VornPlayerThemeMaker");
        EXPECT_EQ(seen->text, c.message);
        // Both the box and the sample must show the reset, not just the message.
        EXPECT_EQ(box->text(), "8");
        EXPECT_EQ(sample->font().pointSize(), 8);
    }
    // Letters never get into the box; an empty box changes nothing.
    box->setText("12");
    box->clear();
    QTest::keyClicks(box, "x", {}, 0);
    EXPECT_EQ(box->text(), "");
    // The draft keeps the last valid size, 12, while the box is empty.
    EXPECT_EQ(editor_->draft().fontSize, QString("12"));
    up->click(); // an empty box counts as 8
    EXPECT_EQ(box->text(), "9");
}

TEST_F(ThemeEditorTest, UnsafeNamesAndUnwritableFolderAreRefused)
{
    // All colours are chosen first, so that a refusal can only come from the name or the folder.
    pickAll();
    const QStringList before = allFiles();
    // Covers a step to the parent folder, both kinds of slash, a bare "..", a leading dot, and 300
    // characters, more than the 255 bytes that common Linux file systems allow for a file name.
    for (const QString& name : { QString("../Escape"), QString("a/b"), QString(".."), QString(".hidden"), QString("a\\b"), QString(300, 'x') }) {
        SCOPED_TRACE(name.left(20).toStdString());
        widget<QLineEdit>("themeName")->setText(name);
        const auto seen = clickAnsweringMessage(widget<QPushButton>("saveButton"));
        EXPECT_TRUE(seen->text.contains("cannot be a theme name")) << seen->text.toStdString();
        // Looks at the whole temporary folder, so a file that escaped the Theme folder but stayed
        // under it would be found too.
        EXPECT_EQ(allFiles(), before);
    }
    // The Theme folder cannot be written: a file stands in its place.
    ASSERT_TRUE(QDir(themeDir()).removeRecursively());
    vorn::test::writeFile(dir_.path() + "/app/Theme", "not a folder");
    widget<QLineEdit>("themeName")->setText("Night");
    const auto seen = clickAnsweringMessage(widget<QPushButton>("saveButton"));
    EXPECT_EQ(seen->text, "Unable to write to " + dir_.path() + "/app/Theme/Night.ini");
    EXPECT_EQ(vorn::test::readFile(dir_.path() + "/app/Theme"), "not a folder");
}

TEST_F(ThemeEditorTest, EmptyNameSavesToTheFileChosenInTheOpenDialog)
{
    pickAll();
    const QString elsewhere = dir_.path() + "/elsewhere/";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The size is given because the data starts with a zero byte, which would end a C string at
    // once.
    vorn::test::writeFile(elsewhere + "binary.ini", QByteArray("\0\1\2\3", 4));
    vorn::test::writeFile(elsewhere + "song.mp3", "ID3\3");

    // Answers the open dialog with a file (or cancels it), then the message that follows.
    const auto saveChoosing = [&](const QString& file) {
        auto dialogTitle = std::make_shared<QString>();
        // Two answers are armed together. Each waits for its own dialog type, so the file dialog
        // and the message that follows cannot take each other's answer. Both must appear within
        // the time limit counted from here.
        vorn::test::answerNext<QFileDialog>([file, dialogTitle](QFileDialog* dialog) {
            *dialogTitle = dialog->windowTitle();
            if (file.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(file);
            // QFileDialog::accept is protected, so it is called by name through the meta-object
            // system; the direct connection runs it before this line returns.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
        const auto seen = vorn::test::answerNextMessage();
        // A successful save puts a name into the box, and with a name there the next save would
        // not open the dialog.
        widget<QLineEdit>("themeName")->clear();
        widget<QPushButton>("saveButton")->click();
        EXPECT_EQ(*dialogTitle, "Open *.INI VPI");
        return seen->text;
    };

    EXPECT_EQ(saveChoosing(QString()), "No file selected");
    // The theme is named by the text before the first dot, so "My.Blue.ini" gives "My", while the
    // file keeps its full name.
    EXPECT_EQ(saveChoosing(elsewhere + "My.Blue.ini"), "My is now saved! - GO TRY IT!");
    EXPECT_EQ(widget<QLineEdit>("themeName")->text(), "My");
    EXPECT_EQ(IniFile(elsewhere + "My.Blue.ini").read("theme", "background_color", ""), "#000000");

    // Refused files must keep their bytes: one has the right extension but not the content of a
    // theme, the other has the wrong extension.
    EXPECT_TRUE(saveChoosing(elsewhere + "binary.ini").contains("is not a theme file"));
    EXPECT_EQ(vorn::test::readFile(elsewhere + "binary.ini"), QByteArray("\0\1\2\3", 4));
    EXPECT_TRUE(saveChoosing(elsewhere + "song.mp3").contains("is not an .ini file"));
    EXPECT_EQ(vorn::test::readFile(elsewhere + "song.mp3"), "ID3\3");
}

TEST_F(ThemeEditorTest, AboutBoxShowsCreditsWhileHoveredAndClosesOnEsc)
{
    widget<QPushButton>("aboutButton")->click();
    auto* about = editor_->findChild<AboutBox*>("aboutBox");
    ASSERT_TRUE(about);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    ASSERT_EQ(about->lines().size(), 8);
    // The credit lines start out blank and get their text only under the pointer.
    for (QLabel* line : about->lines())
        EXPECT_TRUE(line->text().isEmpty());
    QTest::mouseMove(about->lines()[2]);
    // Sent straight to the label, so the check does not depend on the display delivering the
    // pointer movement.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(about->lines()[2], &move);
    EXPECT_EQ(about->lines()[2]->text(), AboutBox::creditLines()[2]);
    // The line goes blank again by itself; five seconds is the most the test waits, not the
    // expected delay.
    EXPECT_TRUE(vorn::test::waitWithEvents([&] { return about->lines()[2]->text().isEmpty(); }, 5000));
    QTest::keyClick(about, Qt::Key_Escape);
    // Waits until the box is no longer a child of the editor, which shows that it was removed and
    // not merely hidden. Events have to run meanwhile, as that removal may come after the key
    // press returns.
    EXPECT_TRUE(vorn::test::waitWithEvents([&] { return !editor_->findChild<AboutBox*>("aboutBox"); }, 5000));
}

TEST_F(ThemeEditorTest, ExitClosesTheEditor)
{
    widget<QPushButton>("exitButton")->click();
    // The window is closed, but the object still belongs to the fixture, so it can be asked here
    // and is destroyed in TearDown.
    EXPECT_FALSE(editor_->isVisible());
}
