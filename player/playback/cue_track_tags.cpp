/*
 * Lays what a CUE sheet says about one track over the tags of the image file, field by field. A
 * value the sheet lacks leaves the file's value standing.
 */
#include "cue_track_tags.h"

#include <QRegularExpression>

namespace vorn {

namespace {
    void over(std::string& field, const QString& value)
    {
        if (!value.isEmpty())
            field = value.toStdString();
    }
    void over(std::optional<double>& field, const std::optional<double>& value)
    {
        if (value)
            field = value;
    }
} // namespace

vornaudio::TagFields cueTrackTags(const vornaudio::TagFields& fileTags, const CueTrackRef& ref)
{
    vornaudio::TagFields tags = fileTags;
    // Without a track the file's own tags go back unchanged; ref.source is read only past this
    // check.
    const CueTrackEntry* entry = ref.track();
    if (!entry)
        return tags;
    const CueSheet& sheet = ref.source->sheet;
    // The number replaces the file's unconditionally, unpadded: track 7 gives "7".
    tags.track = std::to_string(entry->number);
    over(tags.title, entry->title);
    over(tags.artist, entry->performer);
    over(tags.album, sheet.title);
    over(tags.genre, sheet.genre);
    // REM DATE is a year mostly, a whole date now and then: the tags give the year alone.
    static const QRegularExpression year(QStringLiteral("\\b(\\d{4})\\b"));
    // "2003-05-12" gives "2003"; a date without four digits standing alone keeps the file's year.
    if (const auto m = year.match(sheet.date); m.hasMatch())
        tags.year = m.captured(1).toStdString();
    over(tags.comment, sheet.comment);
    over(tags.trackGain, entry->trackGain);
    over(tags.trackPeak, entry->trackPeak);
    over(tags.albumGain, entry->albumGain);
    over(tags.albumPeak, entry->albumPeak);
    return tags;
}

} // namespace vorn
