// The playlist location of a CUE track ("/m/a.cue#3") and the folder walk's handling of sheets.
#include "core/cue_folder.h"
#include "core/cue_location.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorn {
namespace {

// The part after "#" must be a plain number from 1 to 999, with no leading zero, sign or trailing
// letter. The sheet's extension matches in either case, as "/m/B.CUE#12" shows.
TEST(CueLocation, ATrackOnlyWhenTheSheetExistsAndTheWholeDoesNot)
{
    // "/m/odd.cue" is listed beside "/m/odd.cue#2", so that location is refused because the whole
    // name is a file and not because its sheet is missing. "/m/x.flac" exists too, which leaves
    // its type as the reason for refusal.
    const QSet<QString> files = { QStringLiteral("/m/a.cue"), QStringLiteral("/m/B.CUE"),
        QStringLiteral("/m/odd.cue#2"), QStringLiteral("/m/odd.cue"), QStringLiteral("/m/x.flac") };
    const auto isFile = [&](const QString& p) { return files.contains(p); };
    struct Case {
        const char* location;
        const char* sheet; // nullptr: no track
        int position;
    } cases[] = {
        { "/m/a.cue#3", "/m/a.cue", 3 },
        { "/m/B.CUE#12", "/m/B.CUE", 12 },
        { "/m/a.cue#999", "/m/a.cue", 999 },
        { "/m/a.cue#1000", nullptr, 0 },
        { "/m/a.cue#0", nullptr, 0 },
        { "/m/a.cue#03", nullptr, 0 },
        { "/m/a.cue#-1", nullptr, 0 },
        { "/m/a.cue#", nullptr, 0 },
        { "/m/a.cue#2x", nullptr, 0 },
        { "/m/missing.cue#1", nullptr, 0 },
        { "/m/odd.cue#2", nullptr, 0 }, // a file of that very name exists
        { "/m/x.flac#2", nullptr, 0 },
        { "http://h/a.cue#1", nullptr, 0 },
        { "/m/a.cue", nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const auto t = parseCueTrackLocation(QString::fromUtf8(c.location), isFile);
        ASSERT_EQ(t.has_value(), c.sheet != nullptr);
        // Refused locations have a null sheet in the table, which must not reach the string
        // comparison below.
        if (!t)
            continue;
        EXPECT_EQ(t->sheet.toStdString(), c.sheet);
        EXPECT_EQ(t->position, c.position);
        // Formatting must give back the very same location. This is why "#03" can't be accepted:
        // it would come back as "#3".
        EXPECT_EQ(formatCueTrackLocation(t->sheet, t->position).toStdString(), c.location);
    }
}

TEST(CueLocation, AFolderWalkAddsTheTracksAndNotTheImage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A failed ASSERT here leaves only the lambda, not the test, though the test is still marked
    // as failed.
    auto make = [&](const char* name, const QByteArray& data) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    make("album.flac", "x");
    // The sheet names album.wav while the folder holds album.flac. The walk has to match them by
    // base name, or the image would be listed beside its own tracks.
    make("album.cue",
        "FILE \"album.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
        "INDEX 01 00:30:00\n");
    make("broken.cue", "");
    make("single.mp3", "x");
    const QString d = dir.path() + u'/';
    const QStringList walked
        = { d + "album.cue", d + "album.flac", d + "broken.cue", d + "single.mp3" };
    const QStringList expected
        = { d + "album.cue#1", d + "album.cue#2", d + "broken.cue", d + "single.mp3" };
    // Comparing whole lists checks the order too: the tracks stand where their sheet stood, and a
    // sheet without tracks stays as one row.
    EXPECT_EQ(withCueTracks(walked), expected);
}

} // namespace
} // namespace vorn
