// The title shown for a playing file, built from its tags and the user's pattern. Pure
// function. Any thread.
#pragma once

#include <QString>

namespace vorn {

// The pattern used when the settings file has none.
inline constexpr char kDefaultTitlePattern[] = "%TITLE% - %ARTIST% (%ALBUM%)";

struct TitleTags {
    QString track;
    QString title;
    QString artist;
    QString album;
};

// The pattern with the first occurrence (letter case as written) of "%TRACK%", then of
// "%TITLE%", then "%ARTIST%", then "%ALBUM%" replaced by that tag, in that order. A placeholder
// written twice is replaced once; a tag value that itself contains a later placeholder has
// that placeholder replaced in turn ("%TITLE%" as an artist's name stays, "%ALBUM%" in a title
// becomes the album), so titles stay what users of this pattern have always seen. Missing tags
// are empty: the default pattern gives " -  ()" for a file without tags.
QString titleFromPattern(const QString& pattern, const TitleTags& tags);

} // namespace vorn
