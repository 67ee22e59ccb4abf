// Which joins a crossfade leaves gapless (tracks of one album), and the stored crossfade length.
#include "core/crossfade_rule.h"

#include <QSet>

#include <gtest/gtest.h>

namespace vorn {
namespace {

    // Two rules share the table. Plain files join gapless only with the same folder and the same
    // non-empty album tag, compared with case. CUE tracks need the same sheet and a position
    // exactly one higher, and their tags don't count: #3 to #4 holds even with "Blue" and "Red",
    // while #3 to #5 and #4 to #3 fail.
    TEST(CrossfadeRule, TracksOfOneAlbumStayGapless)
    {
        // Only the sheets are listed as files. The FLAC paths are absent and still join in the
        // first row, so a plain join is decided from path and tag alone.
        const QSet<QString> files = { QStringLiteral("/m/a.cue"), QStringLiteral("/m/b.cue") };
        const auto isFile = [&](const QString& p) { return files.contains(p); };
        struct Case {
            const char* what;
            const char* location;
            const char* album;
            const char* next;
            const char* nextAlbum;
            bool gapless;
        } cases[] = {
            { "one album, one folder", "/m/x/01.flac", "Blue", "/m/x/02.flac", "Blue", true },
            { "one album, another folder", "/m/x/01.flac", "Blue", "/m/y/02.flac", "Blue", false },
            { "two albums, one folder", "/m/x/01.flac", "Blue", "/m/x/02.flac", "Red", false },
            { "album tags differ in case", "/m/x/01.flac", "Blue", "/m/x/02.flac", "blue", false },
            { "no album tags", "/m/x/01.flac", "", "/m/x/02.flac", "", false },
            { "one tag missing", "/m/x/01.flac", "Blue", "/m/x/02.flac", "", false },
            { "consecutive CUE tracks", "/m/a.cue#3", "", "/m/a.cue#4", "", true },
            { "CUE tracks with tags that differ", "/m/a.cue#3", "Blue", "/m/a.cue#4", "Red", true },
            { "a CUE track skipped", "/m/a.cue#3", "", "/m/a.cue#5", "", false },
            { "CUE tracks backwards", "/m/a.cue#4", "", "/m/a.cue#3", "", false },
            { "tracks of two sheets", "/m/a.cue#3", "Blue", "/m/b.cue#4", "Blue", false },
            { "a CUE track, then a file", "/m/a.cue#3", "Blue", "/m/02.flac", "Blue", false },
            { "network streams", "http://h/1.mp3", "Blue", "http://h/2.mp3", "Blue", false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(sameAlbumJoin(QString::fromUtf8(c.location), QString::fromUtf8(c.album),
                          QString::fromUtf8(c.next), QString::fromUtf8(c.nextAlbum), isFile),
                c.gapless);
        }
    }

    // The length is held in tenths from 0 to 100. "12" is cut to 100 and "-2" raised to 0; "0.04"
    // is 0.4 tenths and rounds to 0, while "0.06" is 0.6 and rounds to 1. Text that gives no
    // finite number reads as 0, which is no crossfade.
    TEST(CrossfadeRule, StoredLengthReadsAsTenthsOfASecondAndBack)
    {
        struct Case {
            const char* stored;
            int tenths;
            const char* written; // crossfadeText(tenths)
        } cases[] = {
            { "0", 0, "0" },
            { "3", 30, "3" },
            { "2.5", 25, "2.5" },
            { " 10 ", 100, "10" },
            { "12", 100, "10" },
            { "0.04", 0, "0" },
            { "0.06", 1, "0.1" },
            { "-2", 0, "0" },
            { "", 0, "0" },
            { "three", 0, "0" },
            { "nan", 0, "0" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.stored);
            const int tenths = crossfadeTenths(QString::fromUtf8(c.stored));
            EXPECT_EQ(tenths, c.tenths);
            // The text is made from the parsed tenths and not from the stored string, so " 10 "
            // comes back trimmed and "12" comes back as "10".
            EXPECT_EQ(crossfadeText(tenths), QString::fromUtf8(c.written));
        }
    }

} // namespace
} // namespace vorn
