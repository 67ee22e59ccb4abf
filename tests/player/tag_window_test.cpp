// The tag information window: the seven fields of a tagged file, empty fields for what has no
// readable tags (network entries, missing files, folders, empty files), Escape in every field,
// the kept position, the language's captions, and the title read once per track start.
#include "cover_fixtures.h"
#include "window_fixture.h"

#include "player/playback/track_player.h"
#include "player/shell/player_services.h"
#include "core/cue_text.h"
#include "player/trackinfo/tag_window.h"

#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>

namespace vorn {
namespace {

using test::PlayerHome;
using test::WindowTest;

// The macro must expand to a string literal, because it is joined with "/" at compile time.
QString fixture(const char* name)
{
    return QStringLiteral(VORN_FIXTURE_DIR "/") + QString::fromLatin1(name);
}

// Filled by position, so the order of the members is part of its use: fieldsOf() and every
// expected list follow it. Members left out at the end of a list are empty strings.
struct Fields {
    QString fileName, track, title, artist, album, year, genre, comment;
};

Fields fieldsOf(const TagWindow& w)
{
    return { w.fileNameField()->text(), w.trackField()->text(), w.titleField()->text(),
        w.artistField()->text(), w.albumField()->text(), w.yearField()->text(),
        w.genreField()->text(), w.commentField()->toPlainText() };
}

// Uses EXPECT throughout, so one run reports every field that differs. Failures point at these
// lines, which is why callers looping over cases set a SCOPED_TRACE first.
void expectFields(const Fields& got, const Fields& want)
{
    EXPECT_EQ(got.fileName, want.fileName);
    EXPECT_EQ(got.track, want.track);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.artist, want.artist);
    EXPECT_EQ(got.album, want.album);
    EXPECT_EQ(got.year, want.year);
    EXPECT_EQ(got.genre, want.genre);
    EXPECT_EQ(got.comment, want.comment);
}

// Needs only the test home: these tests build a TagWindow directly, without the main window.
class TagWindowTest : public PlayerHome { };

TEST_F(TagWindowTest, ShowsTheFileNameAndTheSevenTagFields)
{
    // A missing file is no error to the window, which then shows a name and empty fields. Checking
    // here tells a missing fixture from a tag reading failure.
    ASSERT_TRUE(QFile::exists(fixture("tone.mp3")));
    ASSERT_TRUE(QFile::exists(fixture("special.flac")));
    TagWindow tone(fixture("tone.mp3"));
    expectFields(fieldsOf(tone),
        { "tone.mp3", "3", "Tone Title", "Tone Artist", "Tone Album", "2024", "Test", "Tone comment" });
    for (QWidget* field : tone.findChildren<QLineEdit*>())
        EXPECT_TRUE(static_cast<QLineEdit*>(field)->isReadOnly());
    // The comment is a plain text edit, so the loop over line edits does not reach it.
    EXPECT_TRUE(tone.commentField()->isReadOnly());
    EXPECT_EQ(tone.windowTitle(), QStringLiteral("Tags"));

    TagWindow special(fixture("special.flac"));
    // Separators such as ; & and = inside values must come through untouched, and absent tags stay
    // empty. The literal is split after \x91 because the "a" that follows is a hex digit and would
    // be read as part of the escape.
    expectFields(fieldsOf(special),
        { "special.flac", "", "Rock & Roll; Part 2",
            QString::fromUtf8("Bj\xc3\xb6rk \xc3\x91" "and\xc3\xba \xe6\x9d\xb1\xe4\xba\xac"), "A;B&C", "",
            "", "x=1&y=2" });
}

TEST_F(TagWindowTest, EntriesWithoutReadableTagsShowTheirNameAndEmptyFields)
{
    // A folder named like a song: the suffix alone must not make the window treat it as a file
    // with tags.
    const QString folder = home() + QStringLiteral("Song.mp3");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString empty = home() + QStringLiteral("empty.mp3");
    test::writeFile(empty, QByteArray());
    struct Case {
        QString location;
        QString fileName;
    };
    const Case cases[] = {
        { fixture("notags.mp3"), "notags.mp3" },
        { home() + QStringLiteral("gone.mp3"), "gone.mp3" },
        { folder, "Song.mp3" },
        { empty, "empty.mp3" },
        { QStringLiteral("http://127.0.0.1:9/live/stream.mp3"), "stream.mp3" },
        // A radio server's root has no last part: the whole location is shown.
        { QStringLiteral("http://127.0.0.1:9/"), "http://127.0.0.1:9/" },
        { QString(), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        TagWindow w(c.location);
        // Only the name is given, so the seven other members are empty and are compared as such.
        expectFields(fieldsOf(w), { c.fileName });
    }
}

// Each pass builds a new window, closes it with Escape from the next field and leaves its position
// in the settings for the following pass. This covers both the key handling in every field and the
// kept place.
TEST_F(TagWindowTest, EscapeInEveryFieldClosesAndTheWindowReopensInPlace)
{
    const QPoint place(120, 80);
    int field = 0;
    while (true) {
        TagWindow w(fixture("tone.mp3"));
        // Rebuilt in every pass, since the pointers belong to a window that is destroyed when the
        // pass ends.
        QList<QWidget*> fields;
        for (QLineEdit* e : { w.fileNameField(), w.trackField(), w.titleField(), w.artistField(),
                 w.albumField(), w.yearField(), w.genreField() })
            fields.append(e);
        fields.append(w.commentField());
        // The number of fields is known only once a window exists, so the last pass builds one
        // just to find that nothing is left, and never shows it.
        if (field >= fields.size())
            break;
        SCOPED_TRACE(fields[field]->objectName().toStdString());
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        if (field == 0) {
            w.move(place);
            // A window manager may apply a move later, so the position is awaited before the
            // window is closed and its place stored.
            ASSERT_TRUE(test::waitFor([&] { return w.pos() == place; }, 3000));
        } else {
            EXPECT_EQ(w.pos(), place); // every opening comes back to the same place
        }
        fields[field]->setFocus();
        // Sent to the field itself and not to the window: a field that swallowed Escape would keep
        // the window open and fail the next line.
        QTest::keyClick(fields[field], Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(setting("Tags.Position", "Left"), QStringLiteral("120"));
        EXPECT_EQ(setting("Tags.Position", "Top"), QStringLiteral("80"));
        ++field;
    }
    // Seven line edits and the comment, so no field was skipped.
    EXPECT_EQ(field, 8);
}

TEST_F(TagWindowTest, ShowsTheFilesCoverBesideTheFields)
{
    const QColor red(220, 20, 30);
    const QString tagged = test::withPictures("tone.mp3", home() + QStringLiteral("apic.mp3"),
        { test::frontCover(test::solidPicture(900, 450, red)) });
    TagWindow window(tagged);
    window.show();
    QLabel* cover = window.coverLabel();
    // The cover may turn up after the window is shown, so its label is awaited before the pixmap
    // is read.
    ASSERT_TRUE(test::waitFor([&] { return cover->isVisible(); }, 10000));
    const QImage shown = cover->pixmap().toImage();
    EXPECT_EQ(shown.width(), 200); // the cache's 512 x 256, made as wide as the window shows it
    // The 2:1 shape is kept on the way: 900 x 450 becomes 512 x 256 and then 200 x 100.
    EXPECT_EQ(shown.height(), 100);
    EXPECT_TRUE(test::sameColour(shown.pixelColor(100, 50), red));
    // Beside the tags, not over them.
    const QRect fields = window.titleField()->geometry().translated(window.titleField()->parentWidget()->mapTo(&window, QPoint()));
    // A field's geometry is relative to its parent, so it was shifted by the parent's origin in
    // the window before the two edges are compared.
    EXPECT_GE(cover->geometry().left(), fields.right());
}

TEST_F(TagWindowTest, CaptionsComeFromTheLanguageFileWithEnglishDefaults)
{
    test::writeFile(home() + QStringLiteral("language/Deutsch.lng"),
        "[Tags]\r\n01=Datei\r\n02=Etiketten\r\n04=Titel\r\n");
    // Must be written before the window is built, as the captions are checked straight after
    // construction.
    writeSettings("[settings]\r\nDonationMsg=0\r\nLanguage=Deutsch\r\n");
    TagWindow w(fixture("tone.mp3"));
    // Key 02 names both the window and the group around the tags, so the same word is expected
    // again among the group titles.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Etiketten"));
    QStringList titles;
    for (QGroupBox* box : w.findChildren<QGroupBox*>())
        titles.append(box->title());
    EXPECT_TRUE(titles.contains(QStringLiteral("Datei")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Etiketten")));
    QStringList labels;
    for (QLabel* l : w.findChildren<QLabel*>())
        labels.append(l->text());
    EXPECT_TRUE(labels.contains(QStringLiteral("Titel")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Track #"))); // missing key: the default
    EXPECT_TRUE(labels.contains(QStringLiteral("Comment")));
}

class TagsFromPlaylistTest : public WindowTest { };

TEST_F(TagsFromPlaylistTest, TheTagsItemShowsTheSelectedRowAndEveryOpeningReadsAfresh)
{
    start();
    // A copy in the test home, because the test later replaces the file and must not touch the
    // fixture.
    const QString copy = home() + QStringLiteral("copy.mp3");
    ASSERT_TRUE(QFile::copy(fixture("tone.mp3"), copy));
    // The row before the copy has no tags, so showing the wrong row would give another name and an
    // empty title.
    window->playlist()->replaceAll({ fixture("notags.mp3"), copy }, { QString(), QString() });
    window->playlist()->refreshEntryTexts();
    clickRow(1);
    window->updatePopupMenu();
    ASSERT_TRUE(act("tags1")->isEnabled());

    QString title;
    QString fileName;
    // Runs while the tag window is open: it notes two fields in the outer variables and closes the
    // window with Escape. If no window is found, the variables keep their old values and the
    // checks after it fail.
    const auto readAndClose = [&] {
        TagWindow* w = window->findChild<TagWindow*>();
        if (!w)
            return;
        title = w->titleField()->text();
        fileName = w->fileNameField()->text();
        QTest::keyClick(w->titleField(), Qt::Key_Escape);
    };
    // Has to be queued before the trigger, which returns only once the tag window is closed;
    // queued afterwards, nothing would close it.
    QTimer::singleShot(0, window.get(), readAndClose);
    act("tags1")->trigger();
    EXPECT_EQ(fileName, QStringLiteral("copy.mp3"));
    EXPECT_EQ(title, QStringLiteral("Tone Title"));
    EXPECT_EQ(window->findChild<TagWindow*>(), nullptr); // destroyed when closed

    // The file loses its tags (replaced by an untagged one): the next opening shows that.
    ASSERT_TRUE(QFile::remove(copy));
    // QFile::copy does not overwrite an existing file, hence the removal first.
    ASSERT_TRUE(QFile::copy(fixture("notags.mp3"), copy));
    QTimer::singleShot(0, window.get(), readAndClose);
    act("tags1")->trigger();
    // The variable still held "Tone Title" from the first opening, so an empty title proves that
    // the second one really read the file again.
    EXPECT_EQ(title, QString());
}

TEST_F(TagsFromPlaylistTest, TheTitleIsBuiltOncePerStartFromTheTagsAndThePattern)
{
    struct Case {
        const char* name;
        QByteArray pattern; // empty: no TagSyntax line
        QString location;
        QString title;
    };
    // Text of the pattern outside the placeholders stays even when the tags are empty, so the
    // default pattern gives " -  ()" for an untagged or missing file.
    const Case cases[] = {
        { "default pattern", {}, fixture("long.mp3"), "Tone Title - Tone Artist (Tone Album)" },
        { "FLAC", {}, fixture("long.flac"), "Tone Title - Tone Artist (Tone Album)" },
        { "user's pattern", "%TRACK%. %TITLE%", fixture("long.mp3"), "3. Tone Title" },
        { "no tags", {}, fixture("notags.mp3"), " -  ()" },
        { "missing file", {}, home() + QStringLiteral("gone.mp3"), " -  ()" },
        { "module title", "%TITLE%", fixture("tone.xm"), "Vorn Test Module" },
    };
    start();
    TrackPlayer* player = window->services()->trackPlayer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray ini = "[settings]\r\nDonationMsg=0\r\n";
        if (!c.pattern.isEmpty())
            ini += "TagSyntax=" + c.pattern + "\r\n"; // section names ignore case
        // Written while the player is already running, so each case also relies on the pattern
        // being read anew when a track starts.
        writeSettings(ini);
        window->playlist()->replaceAll({ c.location }, { QString() });
        // A fresh spy for each case, made before playRow(), counts the signals of this one start
        // only.
        QSignalSpy titles(player, &TrackPlayer::playingTitleChanged);
        window->playRow(0);
        EXPECT_EQ(player->tagTitle(), c.title);
        // Exactly one signal per start. It is an ASSERT because the next line reads the first
        // entry, which an empty list does not have.
        ASSERT_EQ(titles.count(), 1);
        EXPECT_EQ(titles.first().first().toString(), c.title);
        player->stopPlayback();
        EXPECT_EQ(player->tagTitle(), c.title); // kept through Stop
    }
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

// A CUE track shows its sheet's fields over the tags of its image, and the character set its
// sheet is read in, guessed for a legacy sheet; a choice is kept for the sheet and read in.
TEST_F(TagWindowTest, ACueTrackShowsItsSheetAndTheChosenCharacterSet)
{
    ASSERT_TRUE(QFile::exists(fixture("tone.mp3")));
    // The sheet names its image without a folder, so the image has to lie beside the sheet.
    ASSERT_TRUE(QFile::copy(fixture("tone.mp3"), home() + QStringLiteral("tone.mp3")));
    const QString text = QStringLiteral("PERFORMER \"Аквариум\"\nTITLE \"Равноденствие\"\n"
                                        "FILE \"tone.mp3\" MP3\n"
                                        "TRACK 01 AUDIO\nTITLE \"Город золотой\"\nINDEX 01 00:00:00\n"
                                        "TRACK 02 AUDIO\nTITLE \"Под небом голубым есть город\"\n"
                                        "INDEX 01 00:01:00\n");
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), { "-f", "UTF-8", "-t", "KOI8-R" });
    ASSERT_TRUE(iconv.waitForStarted());
    iconv.write(text.toUtf8());
    // iconv reads until the end of its input; without closing the channel it would keep waiting
    // and not finish.
    iconv.closeWriteChannel();
    ASSERT_TRUE(iconv.waitForFinished());
    const QString sheet = home() + QStringLiteral("album.cue");
    test::writeFile(sheet, iconv.readAllStandardOutput());

    // A track is addressed as the sheet's path, "#" and its number.
    const QString track = sheet + QStringLiteral("#2");
    TagWindow window(track);
    // The year and genre come from the image's tags, which the sheet does not name.
    expectFields(fieldsOf(window),
        { "album.cue#2", "2", "Под небом голубым есть город", "Аквариум", "Равноденствие",
            "2024", "Test", "Tone comment" });
    QComboBox* encoding = window.cueEncodingField();
    // The window is never shown, so isVisible() would be false either way; isHidden() tells
    // whether the field itself was hidden.
    ASSERT_FALSE(encoding->isHidden());
    EXPECT_EQ(encoding->currentText(), "KOI8-R (guessed)");
    // The "(guessed)" mark is only in the visible text; the item's data holds the bare name that
    // is looked up and stored.
    EXPECT_EQ(encoding->currentData().toString(), "KOI8-R");

    // Another character set reads other letters; the choice is kept for this sheet.
    const int cp1251 = encoding->findData(QStringLiteral("WINDOWS-1251"));
    ASSERT_GE(cp1251, 0);
    // Emitted by hand because setting the index from code does not send activated(), which stands
    // for a user's choice.
    emit encoding->activated(cp1251);
    EXPECT_NE(window.titleField()->text(), "Под небом голубым есть город");
    // The sheet's own path without "#2": the choice concerns the whole sheet, so its other tracks
    // need reading again too.
    EXPECT_EQ(window.rereadSheet(), sheet);
    EXPECT_EQ(setting("CueEncoding", cueEncodingKey(sheet)), "WINDOWS-1251");
    // Choosing the first set again restores the title and leaves KOI8-R stored, which the next
    // window relies on.
    emit encoding->activated(encoding->findData(QStringLiteral("KOI8-R")));
    EXPECT_EQ(window.titleField()->text(), "Под небом голубым есть город");

    // Another track of the same sheet, to show that the choice is kept for the sheet and not for
    // the track it was made on.
    TagWindow again(sheet + QStringLiteral("#1"));
    EXPECT_EQ(again.titleField()->text(), "Город золотой");
    EXPECT_EQ(again.cueEncodingField()->currentText(), "KOI8-R") << "chosen, no longer guessed";

    // A plain file has no sheet to choose for.
    TagWindow plain(fixture("tone.mp3"));
    EXPECT_TRUE(plain.cueEncodingField()->isHidden());
}

} // namespace
} // namespace vorn
