// A CUE sheet added in any way becomes its tracks' rows; a track location leads back to its
// sheet and span; rows of CUE tracks keep their sheet text through every reset of a row.
#include "core_test_home.h"

#include "core/cue_rows.h"
#include "core/playlist_state.h"

#include <QCoreApplication>

namespace vorn {
namespace {

    // An image of three tracks; track 2 names a file that is not there.
    constexpr const char* kSheet = "PERFORMER \"Band\"\r\n"
                                   "TITLE \"Album\"\r\n"
                                   "FILE \"image.wav\" WAVE\r\n"
                                   "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                                   "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    PERFORMER \"Guest\"\r\n"
                                   "    INDEX 01 00:01:37\r\n"
                                   "FILE \"gone.wav\" WAVE\r\n"
                                   "  TRACK 03 AUDIO\r\n    TITLE \"Three\"\r\n    INDEX 01 00:00:00\r\n";

    // Each test gets a fresh music folder with a good sheet, its image, a sheet without tracks, a
    // plain file and a FLAC that stands for one with an embedded sheet.
    class CueRows : public test::CoreHome {
    protected:
        void SetUp() override
        {
            // The base set-up comes first because dir_ is used on the next line.
            test::CoreHome::SetUp();
            folder = dir_.path() + QStringLiteral("/Music");
            ASSERT_TRUE(QDir().mkpath(folder));
            // The sheet says ".wav"; the image was converted to FLAC.
            write(QStringLiteral("image.flac"), "not decoded here");
            // gone.wav from the sheet's second FILE line is never written, so track 3 is the error
            // case in the tests below.
            write(QStringLiteral("album.cue"), kSheet);
            // The length is given because the first byte is zero: built from the bare pointer, the
            // array would end there and the file would be empty.
            write(QStringLiteral("garbage.cue"), QByteArray("\x00\x01\x02 no tracks", 14));
            write(QStringLiteral("single.mp3"), "x");
            // The content holds no sheet. Its tracks come only from the reader that withEmbedded()
            // supplies, so a call without that reader sees a plain file.
            write(QStringLiteral("holder.flac"), "x");
            sheet = folder + QStringLiteral("/album.cue");
            image = folder + QStringLiteral("/image.flac");
        }
        void write(const QString& name, const QByteArray& bytes)
        {
            QFile f(folder + u'/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // Embedded sheets come from the engine's tag reader; here one file holds a sheet.
        CueReading withEmbedded() const
        {
            CueReading r;
            // The lambda holds the fixture's pointer and reads folder when it is called, so the
            // returned value must not outlive the test. An empty array means that the file has no
            // embedded sheet.
            r.embeddedSheet = [this](const QString& path) {
                return path == folder + QStringLiteral("/holder.flac")
                    ? QByteArray("FILE \"x.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"A\"\nINDEX 01 00:00:00\n"
                                 "TRACK 02 AUDIO\nTITLE \"B\"\nINDEX 01 01:00:00\n")
                    : QByteArray();
            };
            return r;
        }

        QString folder, sheet, image;
    };

    // keepsText is true for CUE tracks and for error rows, whose text must survive. It is false
    // where the text is only the file name or came with a playlist line.
    struct Row {
        QString location;
        QString text;
        bool keepsText;
    };
    void expectRows(const QList<AddedRow>& rows, const std::vector<Row>& expected)
    {
        // The sizes must agree before the loop indexes rows by the expected count. ASSERT returns
        // from this helper only, so a caller goes on after a mismatch.
        ASSERT_EQ(rows.size(), qsizetype(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[qsizetype(i)].location, expected[i].location);
            EXPECT_EQ(rows[qsizetype(i)].text, expected[i].text);
            EXPECT_EQ(rows[qsizetype(i)].keepsText, expected[i].keepsText);
        }
    }

    // A track's own performer replaces the sheet's, so track 2 reads "Guest - Two" and the others
    // take "Band". With no performer at all the title stands alone, as in "A".
    TEST_F(CueRows, AddedFilesBecomeTracksWithSheetTextsAndErrorRows)
    {
        const QString garbage = folder + QStringLiteral("/garbage.cue");
        const QString mp3 = folder + QStringLiteral("/single.mp3");
        const QString holder = folder + QStringLiteral("/holder.flac");
        // Each sheet is expanded in place, so the input order holds: one row for the MP3, three
        // for the sheet, one error row for the sheet without tracks, then two for the embedded
        // sheet.
        expectRows(rowsForAddedFiles({ mp3, sheet, garbage, holder }, withEmbedded()),
            {
                { mp3, "single", false },
                { sheet + "#1", "Band - One", true },
                { sheet + "#2", "Guest - Two", true },
                { sheet + "#3", "[Error] Band - Three", true },
                { garbage, "[Error] " + garbage, true },
                { holder + "#1", "A", true },
                { holder + "#2", "B", true },
            });
        // Without embedded sheets asked for, the file is one row.
        expectRows(rowsForAddedFiles({ holder }, {}), { { holder, "holder", false } });
    }

    // The image is left out because the sheet's tracks already cover it. The holder stays one row
    // even though a reader for embedded sheets is passed in, since a walk doesn't look inside
    // audio files; compare the two rows it gives when added directly.
    TEST_F(CueRows, AFolderWalkAddsTheTracksInsteadOfTheImageAndOpensNoFile)
    {
        const QString mp3 = folder + QStringLiteral("/single.mp3");
        const QString holder = folder + QStringLiteral("/holder.flac");
        const QList<AddedRow> rows = rowsForFolderWalk({ sheet, holder, image, mp3 }, withEmbedded());
        expectRows(rows,
            {
                { sheet + "#1", "Band - One", true },
                { sheet + "#2", "Guest - Two", true },
                { sheet + "#3", "[Error] Band - Three", true },
                { holder, "holder", false },
                { mp3, "single", false },
            });
    }

    TEST_F(CueRows, PlaylistLinesExpandSheetsAndGiveTracksTheirTexts)
    {
        const QString holder = folder + QStringLiteral("/holder.flac");
        // The text list is shorter than the location list: the first entry is null, the second
        // belongs to the stream, and the rest have none. CUE tracks take their text from the sheet
        // in either case.
        const QList<AddedRow> rows = rowsForPlaylistLines(
            { sheet + "#2", "http://radio/x", sheet, sheet + "#9", holder + "#2" },
            { QString(), "[S] http://radio/x" }, withEmbedded());
        // Nothing is merged, so track 2 appears once for its own line and again when the whole
        // sheet is expanded. Position 9 lies past the end of the sheet and becomes one error row
        // that keeps its location, so the line isn't lost.
        expectRows(rows,
            {
                { sheet + "#2", "Guest - Two", true },
                { "http://radio/x", "[S] http://radio/x", false },
                { sheet + "#1", "Band - One", true },
                { sheet + "#2", "Guest - Two", true },
                { sheet + "#3", "[Error] Band - Three", true },
                { sheet + "#9", "[Error] " + sheet + "#9", true },
                { holder + "#2", "B", true },
            });
    }

    // There are three outcomes to tell apart: no value when the location is no CUE track, a value
    // with an error when the track can't be played, and a value with track() and no error
    // otherwise.
    TEST_F(CueRows, ATrackLocationLeadsToItsFileAndSpan)
    {
        const auto two = resolveCueTrack(sheet + "#2", {});
        ASSERT_TRUE(two && two->track());
        EXPECT_TRUE(two->error.isEmpty());
        // The sheet says image.wav, yet the path is that of the FLAC found beside it.
        EXPECT_EQ(two->track()->audioPath, image);
        // INDEX 01 00:01:37 is 1 second and 37 frames, so 1 * 75 + 37 = 112.
        EXPECT_EQ(two->track()->startFrame, 112);
        EXPECT_EQ(two->track()->endFrame, -1) << "the last track of its file runs to the end";
        // Track 1 ends on the frame where track 2 starts, with no gap or overlap. Track 3 can't
        // end track 2 in the same way because it belongs to another FILE.
        EXPECT_EQ(two->source->tracks[0].endFrame, 112);

        const auto gone = resolveCueTrack(sheet + "#3", {});
        ASSERT_TRUE(gone);
        EXPECT_FALSE(gone->error.isEmpty());
        // The sheet has three tracks, so #4 still resolves to the sheet but has no entry. Callers
        // must check track() for null as well as the optional.
        const auto past = resolveCueTrack(sheet + "#4", {});
        ASSERT_TRUE(past);
        EXPECT_EQ(past->track(), nullptr);
        EXPECT_FALSE(past->error.isEmpty());

        const auto embedded = resolveCueTrack(folder + "/holder.flac#2", withEmbedded());
        ASSERT_TRUE(embedded && embedded->track());
        // The embedded sheet's FILE line says x.flac, but the audio is the file that holds the
        // sheet.
        EXPECT_EQ(embedded->track()->audioPath, folder + "/holder.flac");
        EXPECT_EQ(embedded->track()->startFrame, 60 * 75);

        EXPECT_FALSE(resolveCueTrack(image, {})) << "a plain file";
        // The reader is supplied here, so the MP3 is refused for its type and not for want of a
        // reader.
        EXPECT_FALSE(resolveCueTrack(folder + "/single.mp3#1", withEmbedded()))
            << "no type that holds a sheet";
    }

    // The same number rules hold as for sheet files: 1 to 999 and no leading zero. Only the file
    // types differ: FLAC, WV and APE are accepted in either case of the extension, and MP3 is not.
    TEST(CueEmbeddedLocation, ATrackOnlyWhenTheFileCanHoldASheetAndTheWholeIsNoFile)
    {
        // Both "/m/e.flac" and "/m/e.flac#1" exist, so the refusal of the latter comes from the
        // whole name being a file.
        const QSet<QString> files = { "/m/a.flac", "/m/b.WV", "/m/c.ape", "/m/d.mp3",
            "/m/e.flac", "/m/e.flac#1" };
        const auto isFile = [&](const QString& p) { return files.contains(p); };
        const struct {
            const char* location;
            const char* file; // nullptr: no track
            int position;
        } cases[] = {
            { "/m/a.flac#3", "/m/a.flac", 3 },
            { "/m/b.WV#12", "/m/b.WV", 12 },
            { "/m/c.ape#1", "/m/c.ape", 1 },
            { "/m/d.mp3#1", nullptr, 0 },
            { "/m/e.flac#1", nullptr, 0 },
            { "/m/a.flac#0", nullptr, 0 },
            { "/m/a.flac#01", nullptr, 0 },
            { "/m/a.flac#1000", nullptr, 0 },
            { "/m/missing.flac#1", nullptr, 0 },
            { "http://h/a.flac#1", nullptr, 0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.location);
            const auto t = parseEmbeddedCueTrackLocation(QString::fromUtf8(c.location), isFile);
            ASSERT_EQ(t.has_value(), c.file != nullptr);
            // The table's file is null for refused locations and must not be compared as a string.
            if (!t)
                continue;
            EXPECT_EQ(t->sheet.toStdString(), c.file);
            EXPECT_EQ(t->position, c.position);
        }
    }

    // Every step that gives a local row its file name gives a CUE track its sheet text.
    TEST_F(CueRows, ResetsOfARowGiveACueTrackItsSheetText)
    {
        // refreshEntryTexts posts to the event loop.
        if (!QCoreApplication::instance()) {
            // The application object keeps references to argc and argv, so they are static like
            // the object itself and stay valid for the rest of the process.
            static int argc = 1;
            static char name[] = "core_tests";
            static char* argv[] = { name, nullptr };
            static QCoreApplication app(argc, argv);
        }
        PlaylistState state;
        state.appendMany({ sheet + "#1", sheet + "#2", image }, {});
        // Index 0 is the first row the texts apply to, so rows 0 and 1 get them. Row 2 is the
        // plain image and keeps its file name.
        state.setSheetTexts(0, { "Band - One", "Guest - Two" });
        EXPECT_EQ(state.rowText(1), "Guest - Two");

        // The order of the calls sets the queue numbers: row 1 is first and row 2 second.
        state.toggleQueue(1);
        state.toggleQueue(2);
        EXPECT_EQ(state.rowText(1), "1 > Guest - Two");
        state.toggleQueue(1); // leaves the queue; the rest is renumbered
        EXPECT_EQ(state.rowText(1), "Guest - Two");
        EXPECT_EQ(state.rowText(2), "1 > image");
        // Row 1 joins again behind row 2 and so is number 2. Taking the head removes row 2, and
        // row 1 moves up to "1 >" with its sheet text behind the number.
        state.toggleQueue(1);
        state.takeQueueHead();
        EXPECT_EQ(state.rowText(1), "1 > Guest - Two") << "renumbered after the head left";

        state.startEntry(0);
        EXPECT_EQ(state.rowText(0), "Band - One");
        // This overwrites only the text on show. The refresh has to bring back the stored sheet
        // text and not the file name "album".
        state.setRowText(0, "[S] something else");
        state.refreshEntryTexts();
        EXPECT_EQ(state.rowText(0), "Band - One");
        EXPECT_EQ(state.rowText(1), "Guest - Two");
        EXPECT_EQ(state.rowText(2), "image");

        // The text goes with its entry, and not to the entry that takes its place.
        state.removeAt(0);
        // Row 1 has moved up to index 0, and its sheet text must move with it.
        EXPECT_EQ(state.restingText(0), "Guest - Two");
        state.replaceAll({ sheet + "#1" }, {});
        // The new entry is a CUE track as well but was given no sheet text, so it falls back to
        // the file name. "Guest - Two" here would mean that the old entry's text had stayed with
        // the index.
        EXPECT_EQ(state.restingText(0), "album");
    }

} // namespace
} // namespace vorn
