// Colour values and the texts that theme files store them as.
//
// A colour value is a 32-bit number with red in the lowest byte, green in the next and blue in
// the third (0x00BBGGRR); the top byte is 0 for every colour a theme can name. A theme file stores
// a colour as "#" and six hexadecimal digits, red first ("#FF0099"); the "#" may be left out.
// Pure functions on values and texts; any thread.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vorn {

using ColourValue = std::uint32_t;

constexpr ColourValue colourValue(int red, int green, int blue)
{
    return ColourValue(red & 0xFF) | ColourValue(green & 0xFF) << 8 | ColourValue(blue & 0xFF) << 16;
}
constexpr int redOf(ColourValue c) { return int(c & 0xFF); }
constexpr int greenOf(ColourValue c) { return int(c >> 8 & 0xFF); }
constexpr int blueOf(ColourValue c) { return int(c >> 16 & 0xFF); }

// The colour value of a theme colour text. A leading "#" is dropped; of the rest, characters 5-6,
// 3-4 and 1-2 (each pair as far as the text reaches, so a short text gives fewer digits) are
// joined in that order and read as one hexadecimal number, digits in either case. So "#0A246A"
// gives 0x006A240A, "FF0000" 0x000000FF, "#FFF" 0x00000FFF, and characters after the sixth are
// ignored. nullopt when there is nothing to read ("", "#") or a digit is not hexadecimal.
std::optional<ColourValue> hexToColour(const QString& text);

// --- the theme editor's conversions ---

// "red<d>green<d>blue" in plain decimal, the components taken from the colour value by
// division (so a value with a non-zero top byte gives a blue above 255).
QString colourToRgbText(ColourValue colour, const QString& delimiter);
// The first three decimal numbers of text (split at delimiter) in upper-case hexadecimal, each
// at least two digits, joined: "5,0,255" gives "0500FF". nullopt when text has fewer than three
// parts or one of them is not a whole number from 0 up.
std::optional<QString> rgbTextToHex(const QString& text, const QString& delimiter);
// The six-digit text of a colour value, red first: 0x00996633 gives "336699".
QString colourToHex(ColourValue colour);
// "red<d>green<d>blue" in decimal from the first six characters of text (red from 1-2, green
// from 3-4, blue from 5-6); a missing or non-hexadecimal character counts as 0.
QString hexToRgbText(const QString& text, const QString& delimiter);
// 0-15 for "0"-"9", "A"-"F", "a"-"f"; 0 for any other character.
int hexDigitValue(QChar c);

// The nearest of the web-safe component values 0, 51, 102, 153, 204, 255.
int snapComponent(int component);
// Each of red, green and blue snapped to the web-safe palette; the top byte is dropped.
ColourValue snapToWebSafe(ColourValue colour);

} // namespace vorn
