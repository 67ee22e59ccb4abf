// The search window's matching rule: only A-Z folded, everything else exact.
#include <gtest/gtest.h>

#include "search_match.h"

using namespace vorn;

TEST(SearchMatch, OnlyTheLettersAToZIgnoreCase)
{
    struct Case {
        const char* name;
        QString text;
        QString needle;
        bool matches;
    };
    const Case cases[] = {
        { "same case", "Intro (Live)", "Live", true },
        { "capitals find lower case", "the intro", "INTRO", true },
        { "lower case finds capitals", "THE INTRO", "intro", true },
        { "anywhere in the text", "01 - Band - Song", "- so", true },
        { "whole text", "Song", "sOnG", true },
        { "longer than the text", "Song", "Songs", false },
        { "empty needle finds nothing", "Song", "", false },
        { "empty text", "", "a", false },
        { "accented letters are exact", QString::fromUtf8("Caf\xc3\xa9"), QString::fromUtf8("CAF\xc3\x89"),
            false },
        { "accented letter itself", QString::fromUtf8("Caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"), true },
        { "no accent folding", QString::fromUtf8("Caf\xc3\xa9"), "Cafe", false },
        { "sharp s is no ss", QString::fromUtf8("Stra\xc3\x9f" "e"), "strasse", false },
        { "queued row by its number", "2 > Song", "2 >", true },
        { "stream row by its mark", "[S] http://radio", "[s]", true },
        { "brackets are exact", "[S] http://radio", "(S)", false },
        { "digits and punctuation exact", "Track_01", "track_01", true },
        { "a partial start, then the match", "aab", "ab", true },
        { "non-BMP text", QString::fromUtf8("\xf0\x9f\x8e\xb5 Song"), QString::fromUtf8("\xf0\x9f\x8e\xb5 s"),
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(searchMatches(c.text, c.needle), c.matches);
    }
}

TEST(SearchMatch, HitsAreTheMatchingRowsInOrderAndEveryRowForNoText)
{
    const QStringList rows { "Intro", "Intro (Live)", "Outro", "INTRO", "intro" };
    EXPECT_EQ(searchHits(rows, u"intro"), (std::vector<int> { 0, 1, 3, 4 }));
    EXPECT_EQ(searchHits(rows, u"live"), (std::vector<int> { 1 }));
    EXPECT_EQ(searchHits(rows, u"xyz"), (std::vector<int> {}));
    EXPECT_EQ(searchHits(rows, u""), (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_TRUE(searchHits({}, u"").empty());
}
