/*
 * Converts between the packed number, which holds red lowest, and texts that put red first, so
 * each direction turns the byte order round. Hexadecimal text is read in two ways: one refuses a
 * bad digit, the other counts it as 0. The way from number to hexadecimal text goes through the
 * decimal text.
 */
#include "colour_text.h"

#include <QStringList>

#include <cmath>

namespace vorn {

std::optional<ColourValue> hexToColour(const QString& text)
{
    const QString rest = text.startsWith(QLatin1Char('#')) ? text.mid(1) : text;
    // Blue, green, red: the file writes red first, the value holds red lowest.
    const QString digits = rest.mid(4, 2) + rest.mid(2, 2) + rest.left(2);
    if (digits.isEmpty())
        return std::nullopt;
    ColourValue value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else
            return std::nullopt;
        // Each digit shifts in four bits; at most six arrive, so the top byte stays 0. "#12345" is
        // put together as "53412" and gives 0x00053412.
        value = value << 4 | ColourValue(digit);
    }
    return value;
}

QString colourToRgbText(ColourValue colour, const QString& delimiter)
{
    const double c = colour;
    // A double holds every 32-bit number exactly. 0x00996633 is 10053171: blue 153 leaves 26163,
    // green 102 leaves 51, which is red.
    const double blue = std::trunc(c / 256 / 256);
    const double green = std::trunc((c - blue * 65536) / 256);
    const double red = std::trunc(c - blue * 65536 - green * 256);
    return QString::number(qint64(red)) + delimiter + QString::number(qint64(green)) + delimiter
        + QString::number(qint64(blue));
}

std::optional<QString> rgbTextToHex(const QString& text, const QString& delimiter)
{
    const QStringList parts = text.split(delimiter);
    if (parts.size() < 3)
        return std::nullopt;
    QString hex;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const qint64 n = parts[i].trimmed().toLongLong(&ok);
        if (!ok || n < 0)
            return std::nullopt;
        // Two is the least width, not a limit: 300 adds "12C", which makes the text longer than
        // six digits.
        hex += QStringLiteral("%1").arg(n, 2, 16, QLatin1Char('0')).toUpper();
    }
    return hex;
}

QString colourToHex(ColourValue colour)
{
    // Always three parts of whole numbers from 0 up.
    return *rgbTextToHex(colourToRgbText(colour, QStringLiteral(",")), QStringLiteral(","));
}

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return 0;
}

QString hexToRgbText(const QString& text, const QString& delimiter)
{
    // Past the end a null character is read, which counts as 0, so "F" gives 240, 0, 0.
    const auto at = [&text](int i) { return i < text.size() ? text[i] : QChar(); };
    const auto component = [&at](int i) { return 16 * hexDigitValue(at(i)) + hexDigitValue(at(i + 1)); };
    return QString::number(component(0)) + delimiter + QString::number(component(2)) + delimiter
        + QString::number(component(4));
}

int snapComponent(int component)
{
    // No component lies halfway between two palette values, so rounding needs no tie rule.
    const int c = component < 0 ? 0 : component > 255 ? 255 : component;
    // Adding 25, just under half of 51, makes the whole-number division round to the nearest: 76
    // gives 101 / 51 = 1, so 51; 77 gives 102 / 51 = 2, so 102.
    return (c + 25) / 51 * 51;
}

ColourValue snapToWebSafe(ColourValue colour)
{
    return colourValue(
        snapComponent(redOf(colour)), snapComponent(greenOf(colour)), snapComponent(blueOf(colour)));
}

} // namespace vorn
