// Stream titles out of radio metadata and the channel type names.
#include "core/stream_title.h"
#include "vornaudio/engine.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

    // Checks how a title is taken out of the metadata text of a stream, and how a channel type
    // becomes the short name that showsStreamTitle judges. The two halves share no state:
    // parseStreamTitle works on text alone, the type functions on a number or a name.
    TEST(StreamTitle, ParsesTheQuotedTitle)
    {
        struct Case {
            const char* name;
            const char* metadata;
            std::optional<QString> expected;
        };
        // The title ends at a quote that is followed by a semicolon or by the end of the text. So
        // the quote in "Don't" and the semicolon in "Rock; Roll" stay inside. An empty title is a
        // result of its own, while nullopt means that no complete title was found.
        const Case cases[] = {
            { "title and url", "StreamTitle='Artist - Song';StreamUrl='';",
                QStringLiteral("Artist - Song") },
            { "title alone", "StreamTitle='X';", QStringLiteral("X") },
            { "empty title", "StreamTitle='';StreamUrl='http://x';", QString() },
            { "semicolon inside the title", "StreamTitle='Rock; Roll';StreamUrl='';",
                QStringLiteral("Rock; Roll") },
            { "quote inside the title", "StreamTitle='Don't Stop';", QStringLiteral("Don't Stop") },
            { "url first", "StreamUrl='u';StreamTitle='T';", QStringLiteral("T") },
            { "no closing semicolon", "StreamTitle='Open'", QStringLiteral("Open") },
            { "no StreamTitle", "StreamUrl='x';", std::nullopt },
            { "key case matters", "streamtitle='x';", std::nullopt },
            { "empty", "", std::nullopt },
            { "cut after the quote", "StreamTitle='", std::nullopt },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto got = parseStreamTitle(QString::fromUtf8(c.metadata));
            // Must stop the test on a mismatch, because the comparison below dereferences both
            // sides.
            ASSERT_EQ(got.has_value(), c.expected.has_value());
            if (got)
                EXPECT_EQ(got->toStdString(), c.expected->toStdString());
        }
    }

    TEST(StreamTitle, TypeNames)
    {
        namespace t = vornaudio::ctype;
        struct Case {
            std::uint32_t type;
            const char* name;
        };
        // A type without a name gives an empty text, which showsStreamTitle below answers with
        // false.
        const Case cases[] = {
            { t::kStreamMp3, "mp3" }, { t::kStreamMp2, "mp2" }, { t::kStreamMp1, "mp1" },
            { t::kStreamOgg, "ogg" }, { t::kStreamWav, "wav" }, { t::kMusicMod, "mod" },
            { t::kMusicMtm, "mtm" }, { t::kMusicS3m, "s3m" }, { t::kMusicXm, "xm" },
            { t::kMusicIt, "it" }, { t::kMusicMo3, "mo3" }, { t::kStreamOther, "" },
            { t::kPlugin, "" }, { 0, "" }, { t::kStreamMp3 | 0x100, "" }, // whole value compared
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.type);
            EXPECT_EQ(streamTypeNameFor(c.type).toStdString(), c.name);
        }
        EXPECT_TRUE(showsStreamTitle("mp3"));
        EXPECT_TRUE(showsStreamTitle("mp1"));
        EXPECT_FALSE(showsStreamTitle("ogg"));
        EXPECT_FALSE(showsStreamTitle(""));
    }

} // namespace
} // namespace vorn
