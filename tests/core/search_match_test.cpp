// The search window's matching rule: only A-Z folded, everything else exact.
#include <gtest/gtest.h>

#include "search_match.h"

#include <algorithm>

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
        { "repeated start before the match", "xxaaaabyy", "AAAB", true },
        { "at the very end", "one two three", "THREE", true },
        { "cut off by the end", "one two thre", "three", false },
        { "two letters at the end", "ab", "B", true },
        { "two letters, second case", "xAB", "ab", true },
        { "characters sharing a low byte", QString::fromUtf8("x\xc5\x81yz"), "AYZ", false },
        { "low byte twin inside the needle", QString::fromUtf8("abc\xc5\x81" "d"),
            QString::fromUtf8("C\xc5\x81" "D"), true },
        { "long needle", "The Quick Brown Fox Jumps Over The Lazy Dog",
            "quick brown fox jumps over the lazy", true },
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
    EXPECT_TRUE(searchHits(QStringList(), u"").empty());

    // The same rows packed into one buffer give the same hits, and every row back.
    PackedRows packed;
    for (const QString& row : rows)
        packed.append(row);
    packed.append(u""); // an empty row is found by nothing but the empty text
    ASSERT_EQ(packed.count(), 6);
    EXPECT_EQ(packed.row(1), u"Intro (Live)");
    EXPECT_EQ(packed.row(5), u"");
    EXPECT_EQ(searchHits(packed, u"intro"), (std::vector<int> { 0, 1, 3, 4 }));
    EXPECT_EQ(searchHits(packed, u"o ("), (std::vector<int> { 1 }));
    EXPECT_EQ(searchHits(packed, u"").size(), 6u);
    EXPECT_EQ(searchHits(packed, u"oOu"), (std::vector<int> {})); // "Outro" + "INTRO": no crossing
    packed.clear();
    EXPECT_EQ(packed.count(), 0);
}

// The fast search against the rule spelt out plainly, over many short texts from a small
// alphabet (letters in both cases, accented letters and characters whose low bytes collide),
// where partial matches and overlaps are frequent.
TEST(SearchMatch, AgreesWithThePlainRuleOnRandomTexts)
{
    const char16_t alphabet[] = { u'a', u'A', u'b', u'B', u'z', u' ', u'\u00e9', u'\u00c9',
        u'\u0141', u'\u0161', u'1' };
    const auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
    const auto plain = [&](const QString& text, const QString& needle) {
        if (needle.isEmpty())
            return false;
        for (qsizetype i = 0; i + needle.size() <= text.size(); ++i) {
            qsizetype k = 0;
            while (k < needle.size() && fold(text[i + k].unicode()) == fold(needle[k].unicode()))
                ++k;
            if (k == needle.size())
                return true;
        }
        return false;
    };
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const auto randomText = [&](std::uint32_t maxLength) {
        QString s;
        for (std::uint32_t i = next(maxLength + 1); i > 0; --i)
            s.append(QChar(alphabet[next(std::size(alphabet))]));
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(24);
        const QString needle = randomText(6);
        ASSERT_EQ(searchMatches(text, needle), plain(text, needle))
            << text.toStdString() << " / " << needle.toStdString();
    }
}

// A search done in slices finds what one pass finds, whatever the slice size, also when it is
// narrowed by an earlier search's hits, begun again before it finished, or run over other rows.
TEST(SlicedSearch, FindsWhatOnePassFinds)
{
    PackedRows rows;
    const QStringList texts { "Intro", "Intro (Live)", "Outro", "INTRO", "intro", "Live at Home",
        "", "in", "Interlude", "The Introduction", "outro live", "LIVE INTRO" };
    for (const QString& t : texts)
        rows.append(t);
    PackedRows otherRows;
    for (const char* t : { "Live", "Intro", "nothing" })
        otherRows.append(QString::fromUtf8(t));

    struct Step {
        const char* name;
        const PackedRows* rows;
        const char16_t* needle;
        bool rowsChanged;
        bool narrowed; // only the hits of the last finished search are looked at
        qsizetype finishAfter; // rows looked at before a new search begins; -1: to the end
    };
    const Step steps[] = {
        { "first letter over every row", &rows, u"i", false, false, -1 },
        { "typing on narrows", &rows, u"in", false, true, -1 },
        { "narrowed again, other case", &rows, u"INT", false, true, -1 },
        { "left unfinished", &rows, u"intro", false, true, 2 },
        { "narrowed by the last finished search, not the unfinished one", &rows, u"intro (", false,
            true, -1 },
        { "back to a shorter text reads every row", &rows, u"in", false, false, -1 },
        { "a text not containing the last one", &rows, u"live", false, false, -1 },
        { "other rows: the old hits cannot narrow", &otherRows, u"live", true, false, -1 },
        { "back to the first rows", &rows, u"liv", true, false, -1 },
        { "no text: every row", &rows, u"", false, false, -1 },
        { "after no text, a letter reads every row", &rows, u"o", false, false, -1 },
        { "nothing found", &rows, u"oxo", false, true, -1 },
        { "narrowing from nothing finds nothing", &rows, u"oxox", false, true, -1 },
    };
    for (const qsizetype slice : { 1, 3, 1000 }) {
        SlicedSearch search;
        qsizetype lastFinishedHits = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << s.name << ", slice " << slice);
            const QStringView needle(s.needle);
            search.begin(*s.rows, needle, s.rowsChanged);
            if (s.finishAfter >= 0) {
                search.advance(s.finishAfter);
                continue;
            }
            qsizetype unfinishedSlices = 0;
            while (!search.advance(slice))
                ++unfinishedSlices;
            EXPECT_TRUE(search.finished());
            EXPECT_EQ(search.hits(), searchHits(*s.rows, needle));
            // One more call changes nothing.
            EXPECT_TRUE(search.advance(slice));
            EXPECT_EQ(search.hits(), searchHits(*s.rows, needle));
            // A row a slice: the slices tell how many rows were looked at.
            if (slice == 1 && !needle.isEmpty()) {
                const qsizetype looked = s.narrowed ? lastFinishedHits : s.rows->count();
                EXPECT_EQ(unfinishedSlices, std::max<qsizetype>(looked - 1, 0));
            }
            lastFinishedHits = static_cast<qsizetype>(search.hits().size());
        }
    }
}

// Hits come in row order and a slice only adds to them, so a list can show them as they come.
TEST(SlicedSearch, EachSliceAppendsToTheHitsOfTheLast)
{
    PackedRows rows;
    for (int i = 0; i < 50; ++i)
        rows.append(QStringLiteral("Track %1").arg(i));
    SlicedSearch search;
    search.begin(rows, u"1", false);
    std::vector<int> before;
    while (!search.advance(7)) {
        const std::vector<int>& now = search.hits();
        ASSERT_GE(now.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin()));
        before = now;
    }
    EXPECT_EQ(search.hits(), searchHits(rows, u"1"));
    EXPECT_TRUE(std::is_sorted(search.hits().begin(), search.hits().end()));
}
