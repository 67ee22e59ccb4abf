/*
 * Joins a file's tags into one line by the user's pattern, which is read again for each title;
 * only track, title, artist and album are passed to it.
 */
#include "track_title.h"

#include "core/entry_text.h"
#include "core/settings.h"
#include "core/title_pattern.h"
#include "vornaudio/tags.h"

namespace vorn {

QString titleFromTags(const vornaudio::TagFields& t)
{
    const QString pattern = readSetting(setting::titlePattern);
    const auto text = [](const std::string& s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    TitleTags tags;
    tags.track = text(t.track);
    tags.title = text(t.title);
    tags.artist = text(t.artist);
    tags.album = text(t.album);
    return titleFromPattern(pattern, tags);
}

} // namespace vorn
