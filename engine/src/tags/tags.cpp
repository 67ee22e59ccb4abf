// Tag fields of a channel: TagLib on the channel's file; module titles and plug-in tags from
// the channel's own decoder. TagLib is asked nothing for network streams.
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include "../internal.h"
#include "vornaudio/tags.h"

namespace vornaudio {
namespace {

    enum class Field { Track, Title, Artist, Album, Genre, Year, Comment, None };

    Field fieldOf(const std::string& id)
    {
        struct Map {
            const char* id;
            Field field;
        };
        static constexpr Map table[] = {
            { "%TRCK", Field::Track },
            { "%TITL", Field::Title },
            { "%ARTI", Field::Artist },
            { "%ALBM", Field::Album },
            { "%GNRE", Field::Genre },
            { "%YEAR", Field::Year },
            { "%CMNT", Field::Comment },
        };
        for (const auto& e : table)
            if (id == e.id)
                return e.field;
        return Field::None;
    }

    std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }

    std::string readFromFile(const std::string& path, Field field)
    {
        TagLib::FileRef file(path.c_str(), false);
        if (file.isNull() || !file.tag())
            return {};
        const TagLib::Tag* tag = file.tag();
        switch (field) {
        case Field::Title:
            return utf8(tag->title());
        case Field::Artist:
            return utf8(tag->artist());
        case Field::Album:
            return utf8(tag->album());
        case Field::Genre:
            return utf8(tag->genre());
        case Field::Comment:
            return utf8(tag->comment());
        case Field::Year:
            return tag->year() ? std::to_string(tag->year()) : std::string();
        case Field::Track: {
            // The stored text ("3/12" stays "3/12"); the number when there is no text form.
            const auto props = file.file()->properties();
            const auto it = props.find("TRACKNUMBER");
            if (it != props.end() && !it->second.isEmpty())
                return utf8(it->second.front());
            return tag->track() ? std::to_string(tag->track()) : std::string();
        }
        case Field::None:
            break;
        }
        return {};
    }

} // namespace

std::string readTag(Handle channel, const std::string& field)
{
    const Field f = fieldOf(field);
    if (f == Field::None)
        return {};
    detail::TagSource source;
    if (!detail::channelTagSource(channel, source) || source.path.empty())
        return {};
    if (source.plugin)
        return detail::decoderTag(channel, field);
    if (source.music) {
        // libopenmpt knows the title of every module format; TagLib would report sample
        // names as the comment of some.
        return detail::decoderTag(channel, field);
    }
    return readFromFile(source.path, f);
}

} // namespace vornaudio
