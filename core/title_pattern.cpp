/*
 * Fills the pattern by editing one working copy, placeholder by placeholder, so the order of the
 * table affects the result.
 */
#include "title_pattern.h"

namespace vorn {

QString titleFromPattern(const QString& pattern, const TitleTags& tags)
{
    const std::pair<QLatin1StringView, const QString*> order[] = {
        { QLatin1StringView("%TRACK%"), &tags.track },
        { QLatin1StringView("%TITLE%"), &tags.title },
        { QLatin1StringView("%ARTIST%"), &tags.artist },
        { QLatin1StringView("%ALBUM%"), &tags.album },
    };
    QString text = pattern;
    for (const auto& [placeholder, value] : order) {
        // Searches from the start again, including inserted values: title "Live %ALBUM%" with
        // album "X" ends as "Live X".
        const qsizetype at = text.indexOf(placeholder, 0, Qt::CaseSensitive);
        if (at >= 0)
            text.replace(at, placeholder.size(), *value);
    }
    return text;
}

} // namespace vorn
