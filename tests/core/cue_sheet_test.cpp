// Reading CUE sheets as rippers write them: layouts, fields, spans of the tracks, character
// sets, and input that must give a clear result instead of a crash.
#include "core/cue_sheet.h"
#include "core/cue_text.h"
#include "core/cue_tracks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <iconv.h>

namespace vorn {
namespace {

// Turns text into the bytes a sheet would have in the given character set, so the tests can keep
// their titles readable in UTF-8.
QByteArray encodeAs(const char* encoding, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open(encoding, "UTF-8");
    // iconv_open reports failure as -1 cast to its handle type, not as null. EXPECT is used
    // because ASSERT needs a function that returns void.
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
    // iconv doesn't grow its output but stops when the buffer is full, so the buffer is made far
    // larger than needed. ASCII in UTF-16, for one, takes two bytes for each input byte.
    QByteArray out(utf8.size() * 4 + 16, '\0');
    // iconv takes a non-const pointer to its input but only moves the pointer and doesn't write
    // through it.
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1)) << encoding;
    iconv_close(cd);
    // outLeft now holds the unused bytes, so the size minus outLeft is what was written.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

// Makes the parent folders as well. The default content is no audio, which is enough because these
// tests look for files by name and don't decode them.
void touch(const QString& path, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// The strings are borrowed: from literals in the tables, and from the keep vector in results of
// summary(). Times are in frames, and an end of -1 means that the track runs to the end of its
// file.
struct Expected {
    const char* file; // audio file name in the folder, "" for a track whose file is missing
    const char* row;
    qint64 start;
    qint64 end;
};

// The sheet's tracks as (file name, row text, start, end); an error track as file "" and the
// error in row.
std::vector<Expected> summary(const QList<CueTrackEntry>& entries, std::vector<std::string>& keep)
{
    std::vector<Expected> out;
    // Two strings are added per entry, and the reserve keeps them from moving. Short strings are
    // stored inside the std::string object itself, so a reallocation would leave the c_str()
    // pointers already handed out dangling.
    keep.reserve(entries.size() * 2);
    for (const CueTrackEntry& e : entries) {
        keep.push_back(e.error.isEmpty() ? QFileInfo(e.audioPath).fileName().toStdString() : "");
        const char* file = keep.back().c_str();
        keep.push_back(e.error.isEmpty() ? e.rowText.toStdString() : e.error.toStdString());
        out.push_back({ file, keep.back().c_str(), e.startFrame, e.endFrame });
    }
    // The pointers in the result lead into keep, so the caller must keep that vector alive and
    // unchanged while it reads the result.
    return out;
}

// A track starts at its INDEX 01 and ends where the next track of the same FILE starts; the last
// one in a FILE ends at -1. The first track of a FILE starts at 0 even when its INDEX 01 is later,
// so audio before it is still played.
TEST(CueSheet, LayoutsOfRealRippersGiveTheTracksAndTheirSpans)
{
    // 75 frames a second: 1:00:00 = 4500.
    struct Case {
        // In the first case 02:30:37 is 150 * 75 + 37 = 11287, which ends track 2 and starts track
        // 3. In the pregap case track 1 ends at 4500, the INDEX 01 of track 2, and not at its
        // INDEX 00 of 00:58:00. Where FILE stands between the two indexes, INDEX 00 belongs to the
        // old file and is passed over: track B starts at 0 in 02.wav and track A runs to the end
        // of 01.wav.
        const char* name;
        QByteArray sheet;
        // These names may differ from the FILE line. "Album.wav" finds album.flac with another
        // extension and case, and a Windows path is cut down to its last part.
        std::vector<const char*> files; // made beside the sheet
        // Without a title the row text is the FILE line's base name and the track number. It keeps
        // the sheet's spelling, so the row reads "Album 01" though the file found is album.flac.
        std::vector<Expected> tracks;
    } cases[] = {
        { "one file, LF, quoted",
            "PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"image.flac\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    PERFORMER \"Guest\"\n    INDEX 01 01:00:00\n"
            "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 02:30:37\n",
            { "image.flac" },
            { { "image.flac", "Band - One", 0, 4500 }, { "image.flac", "Guest - Two", 4500, 11287 },
                { "image.flac", "Band - Three", 11287, -1 } } },
        { "CR LF, UTF-8 mark, unquoted values, keywords in lower case",
            "\xEF\xBB\xBFperformer Band Name\r\nfile image.wav WAVE\r\n track 01 audio\r\n"
            "  title First Song\r\n  index 01 00:00:00\r\n track 02 audio\r\n  title Second\r\n"
            "  index 01 00:10:00\r\n",
            { "image.wav" },
            { { "image.wav", "Band Name - First Song", 0, 750 },
                { "image.wav", "Band Name - Second", 750, -1 } } },
        { "lone CR line ends, a file name with blanks and no quotes",
            "FILE my image.wv WAVE\rTRACK 01 AUDIO\rTITLE A\rINDEX 01 00:00:00\rTRACK 02 AUDIO\r"
            "TITLE B\rINDEX 01 00:01:00\r",
            { "my image.wv" },
            { { "my image.wv", "A", 0, 75 }, { "my image.wv", "B", 75, -1 } } },
        { "hidden track before track 1 and a pregap: the gap ends the track before",
            "FILE \"img.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"A\"\nINDEX 00 00:00:00\n"
            "INDEX 01 00:00:33\nTRACK 02 AUDIO\nTITLE \"B\"\nINDEX 00 00:58:00\nINDEX 01 01:00:00\n",
            { "img.flac" }, { { "img.flac", "A", 0, 4500 }, { "img.flac", "B", 4500, -1 } } },
        { "one FILE per track",
            "FILE \"01.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"A\"\nINDEX 01 00:00:00\n"
            "FILE \"02.flac\" WAVE\nTRACK 02 AUDIO\nTITLE \"B\"\nINDEX 00 00:00:00\n"
            "INDEX 01 00:02:00\n",
            { "01.flac", "02.flac" },
            { { "01.flac", "A", 0, -1 }, { "02.flac", "B", 0, -1 } } },
        { "gaps appended to the file before: FILE between INDEX 00 and INDEX 01",
            "FILE \"01.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"A\"\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
            "TITLE \"B\"\nINDEX 00 03:58:00\nFILE \"02.wav\" WAVE\nINDEX 01 00:00:00\n"
            "TRACK 03 AUDIO\nTITLE \"C\"\nINDEX 01 02:00:00\n",
            { "01.wav", "02.wav" },
            { { "01.wav", "A", 0, -1 }, { "02.wav", "B", 0, 9000 }, { "02.wav", "C", 9000, -1 } } },
        { "the sheet says .wav, the folder holds the .flac it was converted to",
            "FILE \"Album.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
            { "album.flac" }, { { "album.flac", "Album 01", 0, -1 } } },
        { "a Windows path in FILE: the name beside the sheet",
            "FILE \"C:\\Rips\\x\\img.ape\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
            { "img.ape" }, { { "img.ape", "img 01", 0, -1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so a file made for one case can't satisfy the FILE line of
        // another.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (const char* f : c.files)
            touch(dir.filePath(QString::fromUtf8(f)));
        const QString sheetPath = dir.filePath(QStringLiteral("sheet.cue"));
        touch(sheetPath, c.sheet);
        const auto sheet = readCueSheet(sheetPath);
        ASSERT_TRUE(sheet) << sheet.error.toStdString();
        // Declared before got, so the strings outlive the pointers into them.
        std::vector<std::string> keep;
        const auto got = summary(cueTrackEntries(sheet.value, sheetPath), keep);
        // The loop indexes both lists by got's size, so a difference has to stop the test here.
        ASSERT_EQ(got.size(), c.tracks.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i + 1);
            // The fields are char pointers, and EXPECT_EQ would compare addresses instead of the
            // text.
            EXPECT_STREQ(got[i].file, c.tracks[i].file);
            EXPECT_STREQ(got[i].row, c.tracks[i].row);
            EXPECT_EQ(got[i].start, c.tracks[i].start);
            EXPECT_EQ(got[i].end, c.tracks[i].end);
        }
    }
}

// The same keyword means the disc before the first TRACK line and that track after it, so
// SONGWRITER gives "Disc Writer" for the sheet and "Writer" for track 1.
TEST(CueSheet, DiscAndTrackFieldsIncludingReplayGain)
{
    const QByteArray text = "REM GENRE \"Progressive Rock\"\r\nREM DATE 1973\r\n"
                            "REM DISCID 860B640B\r\nREM COMMENT \"ExactAudioCopy v1.6\"\r\n"
                            "REM REPLAYGAIN_ALBUM_GAIN -7.89 dB\r\nREM REPLAYGAIN_ALBUM_PEAK 0.988\r\n"
                            "CATALOG 0724382975526\r\nPERFORMER \"Disc Artist\"\r\n"
                            "SONGWRITER \"Disc Writer\"\r\nTITLE \"The Album\"\r\n"
                            "FILE \"a.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"Speak\"\r\n"
                            "    SONGWRITER \"Writer\"\r\n    ISRC GBAYE7300101\r\n"
                            "    FLAGS DCP PRE\r\n    REM REPLAYGAIN_TRACK_GAIN +1.50 dB\r\n"
                            "    REM REPLAYGAIN_TRACK_PEAK 0.5\r\n    REM COMPOSER Someone\r\n"
                            "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
                            "    REM REPLAYGAIN_TRACK_GAIN loud\r\n    INDEX 01 00:20:00\r\n";
    const auto r = parseCueSheet(text);
    ASSERT_TRUE(r) << r.error.toStdString();
    const CueSheet& s = r.value;
    EXPECT_EQ(s.genre, QStringLiteral("Progressive Rock"));
    EXPECT_EQ(s.date, QStringLiteral("1973"));
    EXPECT_EQ(s.discId, QStringLiteral("860B640B"));
    EXPECT_EQ(s.comment, QStringLiteral("ExactAudioCopy v1.6"));
    EXPECT_EQ(s.catalog, QStringLiteral("0724382975526"));
    EXPECT_EQ(s.performer, QStringLiteral("Disc Artist"));
    EXPECT_EQ(s.songwriter, QStringLiteral("Disc Writer"));
    EXPECT_EQ(s.title, QStringLiteral("The Album"));
    // The gain and the peak are optionals, so both must be known to hold a value before they are
    // dereferenced.
    ASSERT_TRUE(s.albumGain && s.albumPeak);
    EXPECT_DOUBLE_EQ(*s.albumGain, -7.89);
    EXPECT_DOUBLE_EQ(*s.albumPeak, 0.988);
    ASSERT_EQ(s.tracks.size(), 2);
    const CueTrack& t = s.tracks[0];
    EXPECT_EQ(t.songwriter, QStringLiteral("Writer"));
    EXPECT_EQ(t.isrc, QStringLiteral("GBAYE7300101"));
    EXPECT_EQ(t.flags, QStringLiteral("DCP PRE"));
    // A REM keyword without a field of its own is kept in remarks under its name.
    EXPECT_EQ(t.remarks.value(QStringLiteral("COMPOSER")), QStringLiteral("Someone"));
    ASSERT_TRUE(t.replayGain && t.replayPeak);
    EXPECT_DOUBLE_EQ(*t.replayGain, 1.5);
    EXPECT_DOUBLE_EQ(*t.replayPeak, 0.5);
    EXPECT_FALSE(s.tracks[1].replayGain) << "a gain that is no number never reaches the volume";
    // The text is plain ASCII, which is valid UTF-8, so the name is settled and doesn't count as a
    // guess.
    EXPECT_EQ(s.encoding, QStringLiteral("UTF-8"));
    EXPECT_FALSE(s.encodingGuessed);

    // The entries carry the album values to every track.
    const auto entries = embeddedCueTrackEntries(s, QStringLiteral("/m/a.flac"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].album, QStringLiteral("The Album"));
    // Track 2 names no performer and takes the disc's.
    EXPECT_EQ(entries[1].performer, QStringLiteral("Disc Artist"));
    // A missing gain turns into 0 and fails the comparison, where dereferencing an empty optional
    // would be undefined.
    EXPECT_DOUBLE_EQ(entries[1].albumGain.value_or(0), -7.89);
    // Track 2 starts at 00:20:00, so track 1 ends at 20 * 75 = 1500.
    EXPECT_EQ(entries[0].endFrame, 1500);
}

// Minutes may pass 99, but seconds must stay below 60 and frames below 75, and a frame field of
// three digits is refused. So 01:02:03 is 62 * 75 + 3 = 4653, and 120:00:74 is 7200 * 75 + 74 =
// 540074.
TEST(CueSheet, TimesAndGainValues)
{
    struct Case {
        const char* text;
        qint64 frames; // -1: refused
    } times[] = { { "00:00:00", 0 }, { "01:02:03", 4653 }, { "120:00:74", 540074 },
        { "99:99:99", -1 }, { "00:60:00", -1 }, { "00:00:75", -1 }, { "1:2", -1 },
        { "aa:00:00", -1 }, { "-1:00:00", -1 }, { "", -1 }, { "00:00:000", -1 } };
    for (const Case& c : times) {
        SCOPED_TRACE(c.text);
        const auto v = parseCueTime(QString::fromLatin1(c.text));
        // A refused time has no value and is read as -1, which no valid time can give.
        EXPECT_EQ(v.value_or(-1), c.frames);
    }
    // The fallback of 99 differs from the expected number, so a refused value fails the check. The
    // blank before "dB" is optional.
    EXPECT_DOUBLE_EQ(parseCueGain(u"-6.48 dB").value_or(99), -6.48);
    EXPECT_DOUBLE_EQ(parseCueGain(u"+2.0dB").value_or(99), 2.0);
    // A value that parses as a number is still refused when it is out of range. The next two lines
    // refuse forms that a general number parser would take: "nan" and an exponent.
    EXPECT_FALSE(parseCueGain(u"-65 dB"));
    EXPECT_FALSE(parseCueGain(u"nan"));
    EXPECT_FALSE(parseCueGain(u"1e3"));
    // A peak of 0 is refused, while one above 1 is accepted.
    EXPECT_FALSE(parseCuePeak(u"0"));
    EXPECT_DOUBLE_EQ(parseCuePeak(u"1.2").value_or(0), 1.2);
}

// These sheets carry no byte order mark and aren't valid UTF-8, so the character set has to be
// worked out from the bytes. Each row must give back both the right name and the exact titles,
// since a near miss between related sets would still decode to some text.
TEST(CueSheet, LegacyCharacterSetsGiveTheRightTitles)
{
    struct Case {
        const char* encoding; // what the sheet was written in
        const char* expectedName; // what it is read as
        const char* performer;
        std::vector<const char*> titles;
    } cases[] = {
        { "WINDOWS-1251", "WINDOWS-1251", "Кино",
            { "Группа крови", "Закрой за мной дверь, я ухожу", "Звезда по имени Солнце" } },
        { "KOI8-R", "KOI8-R", "Аквариум",
            { "Город золотой", "Под небом голубым есть город золотой", "Поезд в огне" } },
        { "SHIFT_JIS", "SHIFT_JIS", "坂本龍一",
            { "戦場のメリークリスマス", "東京の夜明けは美しいです", "ラストエンペラーのテーマ" } },
        { "GB18030", "GB18030", "王菲", { "红豆", "我愿意为你等待很久", "因为爱情所以我们在一起" } },
        { "BIG5", "BIG5", "周杰倫", { "晴天的時候我們一起走", "七里香的味道", "稻香與夢想" } },
        { "WINDOWS-1252", "WINDOWS-1252", "Mötley Crüe",
            { "Café Señor", "Über die Brücke", "Déjà vu à la française" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        QString text = QStringLiteral("PERFORMER \"%1\"\nFILE \"a.flac\" WAVE\n")
                           .arg(QString::fromUtf8(c.performer));
        int n = 0;
        for (const char* title : c.titles) {
            ++n;
            // The numbers are padded to two digits and the starts rise by ten seconds: track 1 at
            // 00:10:00, track 2 at 00:20:00. The title goes in before the last arg() call, so a
            // title with a marker such as %1 in it would be altered by that call.
            text += QStringLiteral("TRACK %1 AUDIO\nTITLE \"%2\"\nINDEX 01 00:%3:00\n")
                        .arg(n, 2, 10, QLatin1Char('0'))
                        .arg(QString::fromUtf8(title))
                        .arg(n * 10, 2, 10, QLatin1Char('0'));
        }
        // The whole sheet is encoded at once, so the ASCII keywords and the titles reach the
        // parser in one character set.
        const auto r = parseCueSheet(encodeAs(c.encoding, text));
        ASSERT_TRUE(r) << r.error.toStdString();
        EXPECT_EQ(r.value.encoding.toStdString(), c.expectedName);
        EXPECT_TRUE(r.value.encodingGuessed);
        EXPECT_EQ(r.value.performer.toStdString(), c.performer);
        ASSERT_EQ(r.value.tracks.size(), qsizetype(c.titles.size()));
        for (std::size_t i = 0; i < c.titles.size(); ++i)
            EXPECT_EQ(r.value.tracks[qsizetype(i)].title.toStdString(), c.titles[i]);
    }
}

// Covers the two ways to settle the character set without guessing: a byte order mark in the
// sheet, and a name passed in by the caller.
TEST(CueSheet, Utf16WithItsMarkAndAChosenCharacterSet)
{
    const QString text = QStringLiteral("TITLE \"Ärger ☃\"\r\nFILE \"a.wav\" WAVE\r\nTRACK 01 AUDIO\r\n"
                                        "TITLE \"日本\"\r\nINDEX 01 00:00:00\r\n");
    for (const char* encoding : { "UTF-16LE", "UTF-16BE" }) {
        SCOPED_TRACE(encoding);
        // iconv writes no mark when the byte order is part of the name, so U+FEFF is put in front
        // by hand. The parser must also drop it, or the first line wouldn't begin with TITLE.
        QByteArray bytes = encodeAs(encoding, QStringLiteral("\uFEFF") + text);
        const auto r = parseCueSheet(bytes);
        ASSERT_TRUE(r) << r.error.toStdString();
        EXPECT_EQ(r.value.title, QStringLiteral("Ärger ☃"));
        // value(0) gives an empty track if none was read, so the check fails without an access out
        // of range.
        EXPECT_EQ(r.value.tracks.value(0).title, QStringLiteral("日本"));
        EXPECT_EQ(r.value.encoding.toStdString(), encoding);
    }

    // A choice made for the sheet wins over the guess, also over bytes that are valid UTF-8
    // by chance; a choice iconv does not know falls back to the guess.
    const QByteArray cp1251 = encodeAs("WINDOWS-1251", QStringLiteral("TITLE \"Привет\"\nTRACK 01 AUDIO\n"));
    // IBM866 gives other letters for the same bytes. The wrong title below proves that the choice
    // was used and not replaced by a better guess.
    const auto asDos = parseCueSheet(cp1251, QStringLiteral("IBM866"));
    EXPECT_EQ(asDos.value.encoding, QStringLiteral("IBM866"));
    EXPECT_FALSE(asDos.value.encodingGuessed);
    EXPECT_NE(asDos.value.title, QStringLiteral("Привет"));
    EXPECT_EQ(parseCueSheet(cp1251, QStringLiteral("WINDOWS-1251")).value.title, QStringLiteral("Привет"));
    const auto unknown = decodeCueText(cp1251, QStringLiteral("NO-SUCH-SET"));
    EXPECT_TRUE(unknown.guessed);
    const QByteArray utf8Like = "TITLE \"\xC3\xA9t\xC3\xA9\"\n"; // "été" in UTF-8, "Ã©tÃ©" in CP1252
    // With no choice made, valid UTF-8 is taken as such. The next check reads the very same bytes
    // as WINDOWS-1252 because the caller asked for it.
    EXPECT_EQ(decodeCueText(utf8Like).text, QStringLiteral("TITLE \"été\"\n"));
    EXPECT_EQ(decodeCueText(utf8Like, QStringLiteral("WINDOWS-1252")).text,
        QStringLiteral("TITLE \"Ã©tÃ©\"\n"));
}

// A sheet is refused as a whole when it has no tracks or breaks a limit on size or number. Lesser
// damage still gives a sheet, and a refusal must come with an error text.
TEST(CueSheet, BadInputGivesAClearResult)
{
    QByteArray big(kMaxCueSheetBytes + 1, ' ');
    // A valid sheet stands in front of the blanks, so only the size can be the reason for refusal.
    big.prepend("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    QByteArray hundredTracks = "FILE \"a.wav\" WAVE\n";
    // The start times rise by a minute per track, so the order is valid and only the count is at
    // fault.
    for (int i = 1; i <= 100; ++i)
        hundredTracks += QStringLiteral("TRACK %1 AUDIO\nINDEX 01 %2:00:00\n").arg(i).arg(i).toLatin1();
    QByteArray thousandTracks;
    // 11 files of 91 tracks make 1001. Each FILE stays below the 99 allowed, so only the limit on
    // the total can refuse this sheet.
    for (int f = 0; f < 11; ++f) {
        thousandTracks += QStringLiteral("FILE \"%1.wav\" WAVE\n").arg(f).toLatin1();
        for (int i = 1; i <= 91; ++i)
            thousandTracks += QStringLiteral("TRACK %1 AUDIO\nINDEX 01 %2:00:00\n").arg(i).arg(i).toLatin1();
    }
    QByteArray garbage;
    // A fixed formula gives the same bytes on every run. As 7919 is odd, each run of 256 steps
    // goes through all 256 byte values, zero and line ends included.
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 7919 + 13) % 256);
    // Cut just before the line of track 100, which leaves the same sheet at the highest count
    // allowed.
    QByteArray ninetyNine = hundredTracks.left(hundredTracks.lastIndexOf("TRACK 100"));

    struct Case {
        const char* name;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        { "empty", "", true },
        { "blank lines only", "\r\n\n\r", true },
        { "binary garbage", garbage, true },
        { "INDEX lines without TRACK", "FILE \"a.wav\" WAVE\nINDEX 01 00:00:00\n", true },
        { "NUL bytes", QByteArray("FILE \"a\0.wav\" WAVE\nTRACK 01 AUDIO\n\0\0INDEX 01 00:00:00\n", 51), false },
        { "over 1 MB", big, true },
        { "100 tracks in one FILE", hundredTracks, true },
        { "99 tracks in one FILE", ninetyNine, false },
        { "1001 tracks in all", thousandTracks, true },
        { "a line of 300000 quotes", "TITLE " + QByteArray(300000, '"') + "\nTRACK 01 AUDIO\n", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parseCueSheet(c.bytes);
        EXPECT_EQ(!r, c.refused) << r.error.toStdString();
        if (!r)
            EXPECT_FALSE(r.error.isEmpty());
        else
            EXPECT_LE(r.value.title.size(), 4096);
    }
}

// One bad track must not cost the others, so errors are held per entry and the list keeps one
// entry for each TRACK line.
TEST(CueSheet, BadTracksBecomeErrorRowsAndTheRestStillPlays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only the image is made. The sheet itself is the one other file in the folder, so track 8
    // names a file that does exist and still must be refused.
    touch(dir.filePath(QStringLiteral("img.flac")));
    const QString sheetPath = dir.filePath(QStringLiteral("self.cue"));
    touch(sheetPath,
        "FILE \"img.flac\" WAVE\n"
        "TRACK 01 AUDIO\nTITLE \"A\"\nINDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\nTITLE \"B\"\nINDEX 01 01:00:00\n"
        "TRACK 03 AUDIO\nTITLE \"Before B\"\nINDEX 01 00:30:00\n" // out of order
        "TRACK 04 AUDIO\nTITLE \"No time\"\nINDEX 01 99:99:99\n"
        "TRACK 05 AUDIO\nTITLE \"No index\"\n"
        "TRACK 06 AUDIO\nTITLE \"C\"\nINDEX 01 02:00:00\n"
        "FILE \"missing.flac\" WAVE\nTRACK 07 AUDIO\nINDEX 01 00:00:00\n"
        "FILE \"self.cue\" WAVE\nTRACK 08 AUDIO\nINDEX 01 00:00:00\n");
    const auto sheet = readCueSheet(sheetPath);
    ASSERT_TRUE(sheet) << sheet.error.toStdString();
    const auto e = cueTrackEntries(sheet.value, sheetPath);
    ASSERT_EQ(e.size(), 8);
    // Indexes count from 0, so these are tracks 1, 2 and 6.
    for (int i : { 0, 1, 5 })
        EXPECT_TRUE(e[i].error.isEmpty()) << i << e[i].error.toStdString();
    // In order: a start of 00:30:00 before B's 01:00:00, a time out of range, no INDEX line, a
    // missing file, and the sheet named as its own audio.
    for (int i : { 2, 3, 4, 6, 7})
        EXPECT_FALSE(e[i].error.isEmpty()) << i;
    EXPECT_EQ(e[1].startFrame, 4500);
    // Tracks 3 to 5 have no usable start and are passed over, so B ends at track 6: 02:00:00 is
    // 120 * 75 = 9000.
    EXPECT_EQ(e[1].endFrame, 9000) << "B runs to the next valid start";
    EXPECT_TRUE(e[7].audioPath.isEmpty()) << "a sheet never plays itself";
}

} // namespace
} // namespace vorn
