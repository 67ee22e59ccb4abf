/*
 * Classifies playlist locations by their text alone and builds row texts from them.
 * entryDisplayText() brings the rules together: the caller's answer about the file comes first,
 * then the stream prefix, and what remains is marked with the error word.
 */
#include "entry_text.h"

#include <algorithm>

namespace vorn {

bool hasScheme(const QString& location)
{
    const qsizetype colon = location.indexOf(QLatin1String("://"));
    // Covers both no "://" (-1) and one at the very start (0), where the scheme would be empty.
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = location.at(i);
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (i > 0 && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
                || c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!ok)
            return false;
    }
    return true;
}

QString bareFileName(const QString& location)
{
    // Local paths split at "/"; a location with a scheme keeps the rule of the "\" and ":"
    // separators, so a stream keeps everything after its scheme's colon.
    const qsizetype cut = hasScheme(location)
        ? std::max(location.lastIndexOf(QLatin1Char('\\')), location.lastIndexOf(QLatin1Char(':')))
        : location.lastIndexOf(QLatin1Char('/'));
    QString name = cut >= 0 ? location.mid(cut + 1) : location;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot counts too, so ".nomedia" gives an empty name.
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

bool isNetworkLocation(const QString& location)
{
    return location.startsWith(QLatin1String("http")) || location.startsWith(QLatin1String("ftp"));
}

bool isStreamRowLocation(const QString& location)
{
    return location.startsWith(QLatin1String("http://"))
        || location.startsWith(QLatin1String("ftp://"));
}

QString entryDisplayText(const QString& location, bool fileExists, const QString& errorWord)
{
    if (fileExists)
        return bareFileName(location);
    if (isStreamRowLocation(location))
        return QLatin1String("[S] ") + location;
    return QLatin1Char('[') + errorWord + QLatin1String("] ") + location;
}

QString queuedRowText(int place, const QString& text)
{
    return QString::number(place) + QLatin1String(" > ") + text;
}

} // namespace vorn
