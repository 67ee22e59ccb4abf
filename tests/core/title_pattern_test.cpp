// The title built from tags and the user's pattern: placeholder order, first occurrence only,
// values that bring placeholders of their own.
#include <gtest/gtest.h>

#include "title_pattern.h"

using namespace vorn;

TEST(TitlePattern, PlaceholdersAreReplacedOnceInTheirFixedOrder)
{
    struct Case {
        const char* name;
        QString pattern;
        TitleTags tags;
        QString expected;
    };
    const TitleTags song { "3", "Song", "Band", "Disc" };
    const Case cases[] = {
        { "default pattern", kDefaultTitlePattern, song, "Song - Band (Disc)" },
        { "no tags at all", kDefaultTitlePattern, {}, " -  ()" },
        { "track and title", "%TRACK%. %TITLE%", song, "3. Song" },
        { "same placeholder twice: only the first", "%TITLE% / %TITLE%", song, "Song / %TITLE%" },
        { "no placeholders", "Now playing", song, "Now playing" },
        { "empty pattern", "", song, "" },
        { "letter case matters", "%title% %Artist%", song, "%title% %Artist%" },
        { "unknown placeholders stay", "%YEAR% %TITLE%", song, "%YEAR% Song" },
        { "half a placeholder", "%TITLE %ARTIST%", song, "%TITLE Band" },
        // A value that carries a later placeholder has it replaced in turn...
        { "title brings the album", kDefaultTitlePattern, { "", "%ALBUM%", "Band", "Disc" },
            "Disc - Band (%ALBUM%)" },
        // ...an earlier one stays, being replaced already.
        { "artist brings the track", "%TRACK%%ARTIST%", { "1", "", "%TRACK%", "" }, "1%TRACK%" },
        { "value brings its own placeholder", "%TITLE% - %ARTIST%",
            { "", "%TITLE%", "Band", "" }, "%TITLE% - Band" },
        { "placeholders glued together", "%TRACK%%TITLE%%ARTIST%%ALBUM%", song, "3SongBandDisc" },
        { "non-Latin text survives", "%ARTIST% \xe2\x80\x94 %TITLE%",
            { "", QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac"), QString::fromUtf8("Bj\xc3\xb6rk"), "" },
            QString::fromUtf8("Bj\xc3\xb6rk \xe2\x80\x94 \xe6\x9d\xb1\xe4\xba\xac") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titleFromPattern(c.pattern, c.tags), c.expected);
    }
}
