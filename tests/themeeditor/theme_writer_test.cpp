// The editor's save rules without its window: names, target files and the bytes written.
#include "themeeditor/theme_writer.h"

#include "core/ini_file.h"
#include "tests/support/qt_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorn;

namespace {
// Fills every colour slot, so saveTheme() has no missing colour to object to, and leaves the bold
// flag and the font size at their defaults. The tests below depend on the size being unset: it is
// why the first expected file has no font_size line.
ThemeDraft fullDraft()
{
    ThemeDraft d;
    // Listed in slot order, which is also the order of the colour lines in the file: index 0
    // becomes background_color and index 9 VU-Right_color. The array needs at least kColourSlots
    // entries, or the loop reads past its end.
    const char* colours[] = { "#000000", "#00FF00", "#003366", "#FFFF00", "#CCCCCC", "#336699", "#333333", "#00CC00", "#333333", "#CC0000" };
    for (int i = 0; i < kColourSlots; ++i)
        d.colours[size_t(i)] = QString::fromLatin1(colours[i]);
    return d;
}
} // namespace

TEST(ThemeWriter, ThemeNames)
{
    struct Case {
        QString name;
        bool valid;
    };
    // One dot inside a name is accepted, while a leading dot or two in a row are refused. Length
    // is counted in UTF-8 bytes, not characters: 0x591C takes three bytes, so 100 of them exceed
    // the 251 left beside ".ini".
    const Case cases[] = {
        { "Night", true },
        { "My Theme", true },
        { QString::fromUtf8("夜间"), true },
        { "a.b", true },
        { "", false },
        { "..", false },
        { "../Night", false },
        { "a/b", false },
        { "/etc/passwd", false },
        { "a\\b", false },
        { "x..y", false },
        { ".hidden", false },
        { "tab\there", false },
        { QString(251, 'n'), true }, // 251 + ".ini" = 255 bytes
        { QString(252, 'n'), false },
        { QString(100, QChar(0x591C)), false }, // 300 bytes of UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.left(20).toStdString());
        EXPECT_EQ(isValidThemeName(c.name), c.valid);
    }
    // The name ends at the first dot, not the last, so "My.Blue.ini" gives "My". No extension or
    // an empty path is fine too.
    EXPECT_EQ(themeNameOfFile("/d/Themes/My.Blue.ini"), "My");
    EXPECT_EQ(themeNameOfFile("/d/Themes/Plain"), "Plain");
    EXPECT_EQ(themeNameOfFile(""), "");
}

TEST(ThemeWriter, FileBytesFollowTheReaderOrderAndKeepOtherKeys)
{
    ThemeDraft d = fullDraft();
    d.playingItemBold = true;
    // Compared byte for byte, which pins the CRLF line ends, the mixed case of the keys and the
    // order. Reading the file back would not notice a change in these.
    const QByteArray fresh = themeFileBytes(IniFile(), d);
    EXPECT_EQ(fresh,
        "[theme]\r\nbackground_color=#000000\r\nitem_color=#00FF00\r\nSelected_Item_Color=#003366\r\n"
        "Playing_item_color=#FFFF00\r\nseekbar_background_color=#CCCCCC\r\nseekbar_progress_color=#336699\r\n"
        "VU-Left_background_color=#333333\r\nVU-Left_color=#00CC00\r\nVU-Right_background_color=#333333\r\n"
        "VU-Right_color=#CC0000\r\nPlaying_item_bold=1\r\n");

    // An existing file: its font size goes (the size was never set), duplicates included; what
    // the editor does not write stays.
    const IniFile existing = IniFile::fromBytes(
        "[Theme]\nfont_name=Serif\nfont_size=12\nbackground_color=#FFFFFF\nFONT_SIZE=14\n[Other]\nfont_size=3\n");
    const IniFile after = IniFile::fromBytes(themeFileBytes(existing, d));
    EXPECT_FALSE(after.contains("theme", "font_size"));
    EXPECT_EQ(after.read("theme", "font_name", ""), "Serif");
    EXPECT_EQ(after.read("theme", "background_color", ""), "#000000");
    EXPECT_EQ(after.read("Other", "font_size", ""), "3");
    // Ten colours and the bold flag make the eleven. The count also shows that background_color
    // was replaced in place of being added a second time.
    EXPECT_EQ(after.keys("theme").size(), 12); // font_name and the eleven written

    d.fontSize = QStringLiteral("9");
    const IniFile sized = IniFile::fromBytes(themeFileBytes(existing, d));
    EXPECT_EQ(sized.read("theme", "font_size", ""), "9");
    d.playingItemBold = false;
    // Bold switched off is written out as 0, not left out the way an unset font size is.
    EXPECT_EQ(IniFile::fromBytes(themeFileBytes(IniFile(), d)).read("theme", "Playing_item_bold", ""), "0");
}

TEST(ThemeWriter, OnlyIniTextIsOverwritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + "/";
    vorn::test::writeFile(d + "ok.ini", "\xEF\xBB\xBF[theme]\r\nfont_name=Serif\r\n");
    // The explicit length keeps the zero byte: eight bytes of "[theme]\n" plus three more make 11.
    // Without it the literal would end at the zero and the file would be plain text.
    vorn::test::writeFile(d + "binary.ini", QByteArray("[theme]\n\0\x01\x02", 11));
    // A lone 0xFC byte is not valid UTF-8.
    vorn::test::writeFile(d + "latin1.ini", "[theme]\nname=M\xFCller\n");
    vorn::test::writeFile(d + "song.mp3", "ID3");
    vorn::test::writeFile(d + "huge.ini", QByteArray(2 * 1024 * 1024, 'a'));
    QDir().mkpath(d + "folder.ini");
    struct Case {
        const char* file;
        bool allowed;
    };
    const Case cases[] = {
        { "ok.ini", true },
        { "new.ini", true },
        { "NEW.INI", true },
        { "binary.ini", false },
        { "latin1.ini", false },
        { "song.mp3", false },
        { "new.txt", false },
        { "huge.ini", false },
        { "folder.ini", false },
    };
    // An empty result means the write is allowed. new.ini and NEW.INI are never created here, so
    // they cover targets that do not exist yet and an extension in capitals.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(refusalToWrite(d + c.file).isEmpty(), c.allowed) << refusalToWrite(d + c.file).toStdString();
    }
    // A refused save must leave the target as it was, so the bytes are taken before the attempt
    // and compared after it.
    const QByteArray binary = vorn::test::readFile(d + "binary.ini");
    EXPECT_FALSE(saveTheme(d + "binary.ini", fullDraft()).isEmpty());
    EXPECT_EQ(vorn::test::readFile(d + "binary.ini"), binary);

    EXPECT_EQ(saveTheme(d + "ok.ini", fullDraft()), "");
    EXPECT_EQ(IniFile(d + "ok.ini").read("Theme", "font_name", ""), "Serif");
    EXPECT_EQ(saveTheme(d + "made/on/the/way.ini", fullDraft()), "");
    EXPECT_TRUE(QFile::exists(d + "made/on/the/way.ini"));
    // A folder that cannot be made: a file stands where it would be.
    vorn::test::writeFile(d + "blocker", "x");
    EXPECT_EQ(saveTheme(d + "blocker/t.ini", fullDraft()), "Unable to write to " + d + "blocker/t.ini");
    EXPECT_EQ(vorn::test::readFile(d + "blocker"), "x");
}
