// Colour texts of theme files and the editor's conversions and web-safe snapping, as tables.
#include "colour_text.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

using namespace vorn;

// A colour value holds red in its low byte, then green, then blue, so "#0A246A" becomes
// 0x006A240A. Short text fits pairs taken from the left: "FFF" is red FF and green F, 0x00000FFF,
// not the white of CSS shorthand.
TEST(ColourText, ThemeColourTextToValue)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<ColourValue> expected;
    };
    const Case cases[] = {
        { "dark blue with #", "#0A246A", 0x006A240A },
        { "red without #", "FF0000", 0x000000FF },
        { "lower case digits", "#00ff00", 0x0000FF00 },
        { "upper case without #", "00FF00", 0x0000FF00 },
        { "short text gives fewer digits", "#FFF", 0x00000FFF },
        { "one digit", "#A", 0x0000000A },
        { "characters after the sixth are ignored", "#1234567", 0x00563412 },
        { "junk after the sixth is ignored too", "#123456zz", 0x00563412 },
        { "only the first # is dropped", "##123456", std::nullopt },
        { "empty", "", std::nullopt },
        { "only #", "#", std::nullopt },
        { "not hexadecimal", "#GGHHII", std::nullopt },
        { "one bad digit", "#12345G", std::nullopt },
        { "blank inside", "#12 456", std::nullopt },
        { "sign", "-12345", std::nullopt },
        { "full-width digits are no digits", "#\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexToColour(QString::fromUtf8(c.text)), c.expected);
    }
}

// The two directions differ in strictness. rgbTextToHex() refuses text with a missing, non-numeric
// or negative part; hexToRgbText() gives a result even then and counts what it cannot read as 0.
TEST(ColourText, EditorConversions)
{
    // From the low byte up, 0x33, 0x66 and 0x99 are 51, 102 and 153.
    EXPECT_EQ(colourToRgbText(0x00996633, ","), "51,102,153");
    EXPECT_EQ(colourToRgbText(0, ","), "0,0,0");
    EXPECT_EQ(colourToRgbText(0x00FFFFFF, ";"), "255;255;255");
    // The top byte is not a colour component: division leaves it in blue.
    EXPECT_EQ(colourToRgbText(0x01000000, ","), "0,0,256");

    EXPECT_EQ(rgbTextToHex("51,102,153", ","), QString("336699"));
    EXPECT_EQ(rgbTextToHex("5,0,255", ","), QString("0500FF"));
    EXPECT_EQ(rgbTextToHex("5,0,255,77", ","), QString("0500FF")); // parts after the third ignored
    EXPECT_EQ(rgbTextToHex("5;0;255", ";"), QString("0500FF"));
    EXPECT_EQ(rgbTextToHex("5,0", ","), std::nullopt);
    EXPECT_EQ(rgbTextToHex("5,x,255", ","), std::nullopt);
    EXPECT_EQ(rgbTextToHex("5,-1,255", ","), std::nullopt);

    // Red leaves the low byte and comes first in the text: 0x009900FF has red FF, green 00 and
    // blue 99.
    EXPECT_EQ(colourToHex(0x00996633), "336699");
    EXPECT_EQ(colourToHex(0x009900FF), "FF0099");

    struct Case {
        const char* text;
        const char* expected;
    };
    // "GG" counts as two zero digits here, where hexToColour() gives no value for such text.
    const Case back[] = {
        { "FF0099", "255,0,153" },
        { "ff0099", "255,0,153" },
        { "GG0000", "0,0,0" },
        { "FF", "255,0,0" }, // missing characters count as 0
        { "", "0,0,0" },
    };
    for (const Case& c : back) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hexToRgbText(c.text, ","), c.expected);
    }
    // Letters count in either case; a character that is no digit and the null character give 0, in
    // line with the table above.
    EXPECT_EQ(hexDigitValue('a'), 10);
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('7'), 7);
    EXPECT_EQ(hexDigitValue('g'), 0);
    EXPECT_EQ(hexDigitValue(QChar()), 0);
}

// Each component goes to the nearest multiple of 51. The table stands on both sides of each
// boundary: 25 is nearer to 0 and goes down, 26 is 25 away from 51 and goes up.
TEST(ColourText, WebSafeSnapping)
{
    struct Case {
        int in, out;
    };
    const Case components[] = {
        { 0, 0 }, { 25, 0 }, { 26, 51 }, { 76, 51 }, { 77, 102 }, { 127, 102 }, { 128, 153 },
        { 178, 153 }, { 179, 204 }, { 229, 204 }, { 230, 255 }, { 255, 255 },
    };
    for (const Case& c : components) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(snapComponent(c.in), c.out);
    }
    EXPECT_EQ(snapToWebSafe(0x00FFFFFF), 0x00FFFFFFu);
    EXPECT_EQ(snapToWebSafe(0), 0u);
    EXPECT_EQ(snapToWebSafe(colourValue(250, 10, 130)), colourValue(255, 0, 153));
    // The top byte is dropped here, while colourToRgbText() lets it show in blue.
    EXPECT_EQ(snapToWebSafe(0xFF000000 | colourValue(250, 10, 130)), colourValue(255, 0, 153));

    // The editor's chain: snap, write "#" + hex, read the preview colour back from the text.
    for (ColourValue c : { colourValue(250, 10, 130), colourValue(1, 2, 3), colourValue(200, 128, 77) }) {
        // Snapping (200, 128, 77) gives (204, 153, 102) and the text "#CC9966", which must read
        // back as the same value both directly and by way of the decimal text.
        const ColourValue s = snapToWebSafe(c);
        const QString text = "#" + colourToHex(s);
        EXPECT_EQ(hexToColour(text), s) << text.toStdString();
        // right(6) cuts the "#" off, since hexToRgbText() is given bare digits.
        const QStringList rgb = hexToRgbText(text.right(6), ",").split(',');
        EXPECT_EQ(colourValue(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt()), s);
    }
    EXPECT_EQ("#" + colourToHex(snapToWebSafe(colourValue(250, 10, 130))), "#FF0099");
}
