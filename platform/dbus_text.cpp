/*
 * Both functions walk UTF-16 text unit by unit and look one unit ahead, so a surrogate pair is
 * kept or counted as one character.
 */
#include "dbus_text.h"

namespace vorn {

QString dbusSafeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() == 0)
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}

QString cutToCharacters(const QString& text, int limit)
{
    int units = 0;
    // With limit 2, a pair followed by "ab" moves units to 2 and then 3, keeping the pair and "a";
    // a lone surrogate counts as one.
    for (int chars = 0; units < text.size() && chars < limit; ++chars) {
        if (text.at(units).isHighSurrogate() && units + 1 < text.size()
            && text.at(units + 1).isLowSurrogate())
            units += 2;
        else
            units += 1;
    }
    return text.left(units);
}

} // namespace vorn
