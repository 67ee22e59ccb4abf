// Theme files: every key with its default, bad input of every kind, the row heights, the Theme
// menu's listing and the file found without regard to case.
#include "core_test_home.h"

#include "colour_text.h"
#include "ini_file.h"
#include "settings.h"
#include "theme_file.h"

using namespace vorn;

namespace {

// Follows theme files from raw bytes to the fields of ThemeSettings. Most tests put a file into
// the Theme folder with writeTheme, pass its path to readTheme and compare the fields, with
// expectDefaults as the common statement of the built-in look. The others cover the helpers around
// it: row heights, the list of theme names and the search for a file by name. Files belong to a
// single test, but the memory of which file has already been warned about lasts across reads, and
// one test depends on that.
class ThemeFileTest : public vorn::test::CoreHome {
protected:
    QString themeDir() const { return programFolder() + "Theme/"; }
    // Creates the folder when needed and returns the full path, so the result can go straight into
    // readTheme. Tests with a table call it again with the same name and count on the old text
    // being replaced.
    QString writeTheme(const QString& fileName, const QByteArray& text)
    {
        EXPECT_TRUE(QDir().mkpath(themeDir()));
        const QString path = themeDir() + fileName;
        writeBytes(path, text);
        return path;
    }
};

// The values are written out instead of taken from a default ThemeSettings, so a changed default
// is noticed. With exceptBackground set, the other fields are still checked for a file that sets
// the background alone.
void expectDefaults(const ThemeSettings& t, bool exceptBackground = false)
{
    if (!exceptBackground) {
        EXPECT_EQ(t.background, colourValue(0, 0, 0));
    }
    EXPECT_EQ(t.item, colourValue(0, 255, 0));
    EXPECT_EQ(t.fontSize, 8);
    EXPECT_EQ(t.rowHeight, 13);
    EXPECT_EQ(t.fontName, "MS Sans Serif");
    EXPECT_EQ(t.seekbarBackground, colourValue(0xD4, 0xD0, 0xC8));
    EXPECT_EQ(t.seekbarProgress, colourValue(0x0A, 0x24, 0x6A));
    EXPECT_EQ(t.vuLeftBackground, colourValue(0xD4, 0xD0, 0xC8));
    EXPECT_EQ(t.vuLeft, colourValue(0x0A, 0x24, 0x6A));
    EXPECT_EQ(t.vuRightBackground, colourValue(0xD4, 0xD0, 0xC8));
    EXPECT_EQ(t.vuRight, colourValue(0x0A, 0x24, 0x6A));
    EXPECT_EQ(t.selectedItem, colourValue(0x0A, 0x24, 0x6A));
    EXPECT_EQ(t.playingItem, colourValue(0, 255, 0));
    EXPECT_EQ(t.queuedItem, colourValue(255, 0, 0));
    EXPECT_EQ(t.volumeProgressText, "#000000");
    EXPECT_EQ(t.seekbarProgressText, "#0A246A");
    EXPECT_TRUE(t.playingItemBold);
}

} // namespace

TEST_F(ThemeFileTest, MissingFileAndFilesWithoutKeysGiveTheDefaultLook)
{
    struct Case {
        const char* name;
        // No file and an empty file are separate cases: nullopt writes nothing, an empty
        // QByteArray writes a file of zero bytes.
        std::optional<QByteArray> bytes; // nullopt: no file
    };
    QByteArray binary;
    // A repeatable pattern in place of random data. 7919 is odd, so each run of 256 steps yields
    // every byte value once, zero bytes and line ends included.
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 7919) & 0xFF);
    // In the last row the key stands before the first header and so belongs to no section; the
    // [Theme] header after it does not claim it.
    const Case cases[] = {
        { "no file", std::nullopt },
        { "empty file", QByteArray() },
        { "binary file", binary },
        { "other section only", "[Other]\nbackground_color=#FFFFFF\n" },
        { "keys before any section", "background_color=#FFFFFF\n[Theme]\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = themeDir() + "T.ini";
        // Keeps the "no file" row independent of its place in the table, since the rows share one
        // file name.
        QFile::remove(path);
        if (c.bytes)
            writeTheme("T.ini", *c.bytes);
        const ThemeSettings t = readTheme(path);
        expectDefaults(t);
        // An absent key gets its default silently; only a colour that is present but unreadable
        // counts as bad.
        EXPECT_TRUE(t.badColourKeys.isEmpty());
    }
}

TEST_F(ThemeFileTest, EveryKeyIsReadWithItsOwnSpelling)
{
    // Section and key names in other cases, a BOM, CRLF line ends, duplicate sections and keys
    // (the first wins).
    const QString path = writeTheme("Full.ini",
        "\xEF\xBB\xBF[theme]\r\nBACKGROUND_COLOR=#FFFFFF\r\nitem_color=112233\r\nfont_size=20\r\n"
        "font_name=DejaVu Serif\r\nseekbar_background_color=#010203\r\nseekbar_progress_color=#040506\r\n"
        "vu-left_background_color=#070809\r\nVU-Left_color=#0A0B0C\r\nVU-Right_background_color=#0D0E0F\r\n"
        "VU-Right_color=#101112\r\nselected_item_color=#131415\r\nPlaying_item_color=#161718\r\n"
        "Queued_Item_Color=#191A1B\r\nvolume_progress_color=#1C1D1E\r\nPlaying_item_bold=0\r\n"
        "background_color=#000000\r\n[Theme]\r\nitem_color=#000000\r\n");
    // Most colours are runs of ascending bytes, different for each key, so two swapped fields
    // would show. item_color has no '#' and is still read. The black values near the end repeat
    // earlier keys and must lose to them.
    const ThemeSettings t = readTheme(path);
    EXPECT_EQ(t.background, colourValue(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(t.item, colourValue(0x11, 0x22, 0x33));
    EXPECT_EQ(t.fontSize, 20);
    EXPECT_EQ(t.rowHeight, 32);
    EXPECT_EQ(t.fontName, "DejaVu Serif");
    EXPECT_EQ(t.seekbarBackground, colourValue(1, 2, 3));
    EXPECT_EQ(t.seekbarProgress, colourValue(4, 5, 6));
    EXPECT_EQ(t.vuLeftBackground, colourValue(7, 8, 9));
    EXPECT_EQ(t.vuLeft, colourValue(10, 11, 12));
    EXPECT_EQ(t.vuRightBackground, colourValue(13, 14, 15));
    EXPECT_EQ(t.vuRight, colourValue(16, 17, 18));
    EXPECT_EQ(t.selectedItem, colourValue(19, 20, 21));
    EXPECT_EQ(t.playingItem, colourValue(22, 23, 24));
    EXPECT_EQ(t.queuedItem, colourValue(25, 26, 27));
    EXPECT_EQ(t.volumeProgressText, "#1C1D1E");
    // The same key fills two fields, the converted colour checked above and this text as written.
    EXPECT_EQ(t.seekbarProgressText, "#040506");
    EXPECT_FALSE(t.playingItemBold);
    EXPECT_TRUE(t.badColourKeys.isEmpty());
}

TEST_F(ThemeFileTest, OnlyTheBackgroundSetLeavesEveryOtherDefault)
{
    const ThemeSettings t = readTheme(writeTheme("White.ini", "[Theme]\nbackground_color=#FFFFFF\n"));
    EXPECT_EQ(t.background, colourValue(255, 255, 255));
    expectDefaults(t, true);
}

TEST_F(ThemeFileTest, BadValuesGiveThatKeysDefaultAndTheRestStillApplies)
{
    // A bad colour does not stop the keys after it.
    const ThemeSettings t = readTheme(writeTheme("Bad.ini",
        "[Theme]\nbackground_color=#\nitem_color=#GGHHII\nseekbar_progress_color=zz\n"
        "VU-Left_color=#123456\nQueued_Item_Color=\nfont_size=8.5\nPlaying_item_bold=True\n"
        "volume_progress_color=nonsense\n"));
    EXPECT_EQ(t.background, colourValue(0, 0, 0));
    EXPECT_EQ(t.item, colourValue(0, 255, 0));
    EXPECT_EQ(t.seekbarProgress, colourValue(0x0A, 0x24, 0x6A));
    EXPECT_EQ(t.vuLeft, colourValue(0x12, 0x34, 0x56));
    // A key with nothing after '=' counts as a bad colour, not as an absent key, and so appears in
    // the list below.
    EXPECT_EQ(t.queuedItem, colourValue(255, 0, 0));
    // 8.5 is not a whole number, so the default 8 applies, and with it the row height 13.
    EXPECT_EQ(t.fontSize, 8);
    EXPECT_EQ(t.rowHeight, 13);
    EXPECT_TRUE(t.playingItemBold);
    // volume_progress_color is bad as well but is not listed, because it is kept as text and
    // converted only when used.
    EXPECT_EQ(t.badColourKeys,
        QStringList({ "background_color", "item_color", "seekbar_progress_color", "Queued_Item_Color" }));
    // Reading the file again (the theme is applied again) reports nothing new.
    static int warnings = 0;
    // The counter is static because qInstallMessageHandler takes a plain function pointer, so the
    // lambda cannot capture a local. Setting it to zero here keeps a repeated run of the test in
    // one process from starting with an old count.
    warnings = 0;
    // Installed after the first read of Bad.ini, whose warnings are therefore not counted.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString&) { warnings += type == QtWarningMsg; });
    const ThemeSettings again = readTheme(themeDir() + "Bad.ini");
    const ThemeSettings other = readTheme(writeTheme("Bad2.ini", "[Theme]\nbackground_color=#\n"));
    // The handler applies to the whole process, so the previous one goes back before the checks.
    qInstallMessageHandler(previous);
    // The second read still finds the same four bad keys; only the warnings are left out.
    EXPECT_EQ(again.badColourKeys.size(), 4);
    EXPECT_EQ(other.badColourKeys, QStringList({ "background_color" }));
    EXPECT_EQ(warnings, 1); // only the other file's
    // The two texts kept as written are converted when used, with the same fallback.
    EXPECT_EQ(t.seekbarProgressText, "zz");
    EXPECT_EQ(colourOrDefault(t.seekbarProgressText, themekey::seekbarProgress), colourValue(0x0A, 0x24, 0x6A));
    EXPECT_EQ(colourOrDefault(t.volumeProgressText, themekey::volumeProgress), colourValue(0, 0, 0));
    EXPECT_EQ(colourOrDefault("#336699", themekey::volumeProgress), colourValue(0x33, 0x66, 0x99));
}

TEST_F(ThemeFileTest, FontSizesAndRowHeights)
{
    // One height for each size from 8 to 24, found at size - 8: size 20 is entry 12, which is 32.
    const int heights[] = { 13, 15, 16, 17, 20, 20, 24, 24, 24, 26, 29, 29, 32, 32, 32, 37, 37 };
    for (int size = 8; size <= 24; ++size)
        EXPECT_EQ(rowHeightForFontSize(size), heights[size - 8]) << size;
    // 7 and 25 are the nearest sizes outside the range on either side.
    for (int size : { -1, 0, 1, 6, 7, 25, 100 })
        EXPECT_EQ(rowHeightForFontSize(size), std::nullopt) << size;

    struct Case {
        const char* value;
        int fontSize;
        std::optional<int> rowHeight;
    };
    // The row height follows the number in the file, not the font size finally used: "0" falls
    // back to font 8 but gives no height, while "x" is no number, so both defaults apply, 8 and
    // 13.
    const Case cases[] = {
        { "6", 6, std::nullopt }, // smaller font, the row height stays as it was
        { "24", 24, 37 },
        { "0", 8, std::nullopt }, // no such size: the font falls back to 8
        { "-3", 8, std::nullopt },
        { "4000", 8, std::nullopt },
        { "x", 8, 13 }, // not a number: the key's default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ThemeSettings t = readTheme(writeTheme("S.ini", QByteArray("[Theme]\nfont_size=") + c.value + "\n"));
        EXPECT_EQ(t.fontSize, c.fontSize);
        EXPECT_EQ(t.rowHeight, c.rowHeight);
    }
}

TEST_F(ThemeFileTest, HugeFileIsReadWithoutFailing)
{
    QByteArray big = "[Theme]\nbackground_color=#FFFFFF\n";
    // Each line is a little over 1 MiB, so the reader meets very long lines and a key repeated
    // many times, not just a large file. The one real key stands in front of them.
    const QByteArray filler(1024 * 1024, 'x');
    while (big.size() < 50 * 1024 * 1024)
        big += "junk=" + filler + "\n";
    const ThemeSettings t = readTheme(writeTheme("Huge.ini", big));
    EXPECT_EQ(t.background, colourValue(255, 255, 255));
    EXPECT_EQ(t.item, colourValue(0, 255, 0));
}

TEST_F(ThemeFileTest, ThemeMenuListsExactlyTheIniFiles)
{
    // A folder whose name ends in .ini must not be taken for a theme.
    ASSERT_TRUE(QDir().mkpath(themeDir() + "Folder.ini"));
    for (const char* name : { "zeta.ini", "Dark.INI", "Alpha.ini", "My.Blue.ini", "readme.txt", "beta.ini" })
        writeTheme(name, "[Theme]\n");
    // Only the last ".ini" is cut off, so "My.Blue.ini" becomes "My.Blue". The ending is matched
    // with its case, which leaves out "Dark.INI", while the sorting ignores case and puts "beta"
    // before "My.Blue".
    EXPECT_EQ(themeNames(themeDir()), QStringList({ "Alpha", "beta", "My.Blue", "zeta" }));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(themeNames(programFolder() + "NoSuchFolder/").isEmpty());
}

TEST_F(ThemeFileTest, ThemeFileFoundWithoutRegardToCase)
{
    writeTheme("Night.ini", "[Theme]\nbackground_color=#111111\n");
    EXPECT_EQ(themeFilePath("Night"), themeDir() + "Night.ini");
    // The path carries the name as spelled on disk, not as asked for; on a file system that
    // respects case the asked spelling would not open.
    EXPECT_EQ(themeFilePath("night"), themeDir() + "Night.ini");
    EXPECT_EQ(themeFilePath("NIGHT"), themeDir() + "Night.ini");
    // No match: the exact path, which reads as the defaults.
    EXPECT_EQ(themeFilePath("Day"), themeDir() + "Day.ini");
    expectDefaults(readTheme(themeFilePath("Day")));
}
