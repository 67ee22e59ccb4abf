/*
 * Maps a channel type number to a short type name, tells from such a name whether stream titles
 * are shown, and cuts the title out of a metadata string. The functions share no state, but the
 * first two are tied by spelling: a name changed in the switch must also change in the comparison.
 */
#include "stream_title.h"

namespace vorn {

QString streamTypeNameFor(std::uint32_t channelType)
{
    switch (channelType) {
    case 0x10005:
        return QStringLiteral("mp3");
    case 0x10004:
        return QStringLiteral("mp2");
    case 0x10003:
        return QStringLiteral("mp1");
    case 0x10002:
        return QStringLiteral("ogg");
    case 0x40000:
        return QStringLiteral("wav");
    case 0x20000:
        return QStringLiteral("mod");
    case 0x20001:
        return QStringLiteral("mtm");
    case 0x20002:
        return QStringLiteral("s3m");
    case 0x20003:
        return QStringLiteral("xm");
    case 0x20004:
        return QStringLiteral("it");
    case 0x100:
        return QStringLiteral("mo3");
    default:
        return {};
    }
}

bool showsStreamTitle(const QString& typeName)
{
    return typeName == QLatin1String("mp3") || typeName == QLatin1String("mp2")
        || typeName == QLatin1String("mp1");
}

std::optional<QString> parseStreamTitle(const QString& metadata)
{
    static const QString key = QStringLiteral("StreamTitle=");
    const qsizetype p = metadata.indexOf(key);
    if (p < 0)
        return std::nullopt;
    qsizetype start = p + key.size();
    // The size test comes first because the metadata may end right after the key, where at() would
    // be out of range.
    const bool quoted = start < metadata.size() && metadata.at(start) == QLatin1Char('\'');
    if (quoted) {
        ++start;
        // The value ends at the quote that closes it: "';" (a ";" inside the title is text).
        qsizetype end = metadata.indexOf(QStringLiteral("';"), start);
        // Without "';" the last quote ends the title: "StreamTitle='A'" has start 13 and the last
        // quote at 14, giving "A". In "StreamTitle='" the last quote is the opening one, at 12,
        // before start, so there is no title.
        if (end < 0) {
            end = metadata.lastIndexOf(QLatin1Char('\''));
            if (end < start)
                return std::nullopt;
        }
        return metadata.mid(start, end - start);
    }
    qsizetype end = metadata.indexOf(QLatin1Char(';'), start);
    if (end < 0)
        end = metadata.size();
    return metadata.mid(start, end - start);
}

} // namespace vorn
