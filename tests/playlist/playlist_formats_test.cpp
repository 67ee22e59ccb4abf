// Playlist file formats: own format, M3U and PLS readers and writers, bad input.
#include "core/ini_file.h"
#include "core/playlist_formats.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include "tests/support/qt_print.h"

using namespace vorn;

namespace {

// A failed open is recorded with EXPECT, because ASSERT returns without a value and cannot stand
// in a function that returns one. The caller then gets an empty array and its own comparison fails
// too.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Replaces the whole file. The ASSERT lines leave only this helper when they fail, so the calling
// test carries on after a failed write.
void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

enum class Format { Own, M3U, Pls };

// Writes the locations with one format's writer and reads the same file back with its reader. A
// failed write is recorded but does not stop the read, so the caller also sees what the reader
// made of it.
QStringList roundTrip(Format format, const QString& path, const QStringList& locations)
{
    // The M3U and PLS writers want one length per location, so the vector is sized from the list.
    // The value 7 is not checked by the callers, which compare locations only.
    const std::vector<int> lengths(size_t(locations.size()), 7);
    switch (format) {
    case Format::Own:
        EXPECT_TRUE(writeOwnPlaylist(path, locations).ok);
        return readOwnPlaylist(path).value;
    case Format::M3U:
        EXPECT_TRUE(writeM3U(path, locations, lengths).ok);
        return readM3U(path).value;
    case Format::Pls:
        EXPECT_TRUE(writePls(path, locations, lengths).ok);
        return readPls(path).files;
    }
    // Reached only by a value outside the three enumerators, since each case above returns. It
    // keeps every path returning a list.
    return {};
}

} // namespace

TEST(PlaylistFormats, EveryFormatGivesBackTheLocationsInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The entries carry characters that could upset a line or key=value format: an ampersand, a
    // second dot, a port, "=" and ";", and letters outside ASCII. One is relative, the only kind
    // whose expected value depends on the format.
    const QStringList mixed = { QStringLiteral("/music/Rock & Roll/01 a.b.mp3"),
        QStringLiteral("http://radio.example:8000/stream"), QStringLiteral("relative/x.ogg"),
        QStringLiteral("/music/Björk Ñandú 東京/track.flac"), QStringLiteral("/music/a=b;c.mp3"),
        QStringLiteral("ftp://host/file.mod"), QStringLiteral("/music/a.mp3") };
    QStringList many;
    // arg() fills both %1 markers with the same number, so i = 5 gives "/music/folder 5/track
    // 5.mp3". Each entry is therefore distinct, and a swap or loss anywhere in the list shows up.
    for (int i = 0; i < 2000; ++i)
        many << QStringLiteral("/music/folder %1/track %1.mp3").arg(i);

    struct Case {
        const char* name;
        QStringList locations;
    };
    const Case cases[] = {
        { "empty playlist", {} },
        { "one entry", { QStringLiteral("/music/one.mp3") } },
        { "mixed locations", mixed },
        { "duplicates kept", { QStringLiteral("/a.mp3"), QStringLiteral("/a.mp3") } },
        { "2000 entries", many },
    };
    const std::pair<Format, const char*> formats[]
        = { { Format::Own, "x.vpl" }, { Format::M3U, "x.m3u" }, { Format::Pls, "x.pls" } };
    for (const auto& [format, file] : formats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + ": " + c.name);
            // Case name and format name together make a separate file for each pair. That matters
            // for PLS, whose writer keeps keys already in the file: a shared path would carry
            // entries from one case into the next.
            const QString path = dir.filePath(QString::fromLatin1(c.name) + QLatin1String(file));
            // A copy, because the replacement below rewrites the list in place while the case
            // table is used again for the next format.
            QStringList expected = c.locations;
            // M3U and PLS locations are relative to the playlist's folder; the own format keeps
            // every location verbatim.
            if (format != Format::Own)
                expected.replaceInStrings(
                    QRegularExpression("^relative/"), dir.path() + "/relative/");
            EXPECT_EQ(roundTrip(format, path, c.locations), expected);
        }
    }
}

TEST(PlaylistFormats, ALocationWithALineBreakIsLeftOutNotSplit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Line breaks are legal in Linux file names; "|" is not special in any playlist format.
    const QStringList locations = { QStringLiteral("/music/first.mp3"),
        QStringLiteral("/music/two\nlines.mp3"), QStringLiteral("/music/carriage\rreturn.ogg"),
        QStringLiteral("/music/a|b.wav"), QStringLiteral("/music/last.flac") };
    const QStringList stored = { QStringLiteral("/music/first.mp3"), QStringLiteral("/music/a|b.wav"),
        QStringLiteral("/music/last.flac") };
    const std::pair<Format, const char*> formats[]
        = { { Format::Own, "x.vpl" }, { Format::M3U, "x.m3u" }, { Format::Pls, "x.pls" } };
    for (const auto& [format, file] : formats) {
        SCOPED_TRACE(file);
        EXPECT_EQ(roundTrip(format, dir.filePath(QLatin1String(file)), locations), stored);
    }
    // The lengths stay with their own entries.
    EXPECT_EQ(formatM3U({ "/a.mp3", "/b\n.mp3", "/c.mp3" }, { 1, 2, 3 }),
        QByteArray("#EXTM3U\r\n#EXTINF:1,a\r\n/a.mp3\r\n#EXTINF:3,c\r\n/c.mp3\r\n"));
    // With the middle location dropped, /c.mp3 moves up to entry 2 but must bring its own length,
    // 3. Picking lengths by output position would give Length2=2 instead. The count must also be
    // 2, the entries written, not the 3 passed in.
    const QString pls = dir.filePath(QStringLiteral("lengths.pls"));
    ASSERT_TRUE(writePls(pls, { "/a.mp3", "/b\r.mp3", "/c.mp3" }, { 1, 2, 3 }).ok);
    // The keys are read through IniFile because readPls is used in this document only for files
    // and titles, while this check is about Length2 and NumberOfEntries.
    const IniFile ini(pls);
    EXPECT_EQ(ini.read(QStringLiteral("playlist"), QStringLiteral("Length2"), QString()), QStringLiteral("3"));
    EXPECT_EQ(ini.read(QStringLiteral("playlist"), QStringLiteral("NumberOfEntries"), QString()), QStringLiteral("2"));
}

TEST(PlaylistFormats, OwnFormatSplitsAtEveryKindOfLineEnd)
{
    struct Case {
        const char* name;
        QByteArray text;
        QStringList expected;
    };
    // CR LF counts as one line end, and a CR or LF on its own as one each. So "a\n\rb" has two
    // ends with an empty entry between, and "a\r\r\nb" is a CR followed by a CR LF. An end after
    // the last line opens no further entry, while blank lines and blanks around a name are kept.
    // Each invalid byte in the last case becomes one U+FFFD.
    const Case cases[] = {
        { "empty file", "", {} },
        { "CR LF", "a\r\nb\r\n", { "a", "b" } },
        { "LF only", "a\nb\n", { "a", "b" } },
        { "CR only", "a\rb\rc", { "a", "b", "c" } },
        { "mixed", "a\r\nb\nc\rd", { "a", "b", "c", "d" } },
        { "last line without end", "a\r\nb", { "a", "b" } },
        { "empty lines are entries", "a\r\n\r\n b \r\n", { "a", "", " b " } },
        { "LF CR is two line ends", "a\n\rb", { "a", "", "b" } },
        { "CR CR LF is two line ends", "a\r\r\nb", { "a", "", "b" } },
        { "a late CR among LF lines", "a\nb\nc\rd\ne", { "a", "b", "c", "d", "e" } },
        { "lone line end", "\r\n", { "" } },
        { "NUL bytes kept", QByteArray("a\0b\r\n", 5), { QString::fromUtf8("a\0b", 3) } },
        { "invalid UTF-8 replaced", "caf\xe9\r\n\xff\xfe\r\n",
            { QStringLiteral("caf\uFFFD"), QStringLiteral("\uFFFD\uFFFD") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseOwnPlaylist(c.text), c.expected);
    }
}

TEST(PlaylistFormats, OwnFormatEndsEveryLineWithCrLf)
{
    // An empty list gives no bytes at all rather than a lone line end, which the reader would take
    // for one empty entry.
    EXPECT_EQ(formatOwnPlaylist({}), QByteArray());
    // An empty location is written as a bare CR LF, which parseOwnPlaylist reads back as an empty
    // entry, so positions survive a round trip.
    EXPECT_EQ(formatOwnPlaylist({ "/a.mp3", "", "http://h/s" }),
        QByteArray("/a.mp3\r\n\r\nhttp://h/s\r\n"));
}

TEST(PlaylistFormats, M3uReaderTakesOnlyLocationLines)
{
    // The text mixes line ends on purpose. The lone CR after "#EXTINF:-1,x" ends that comment
    // line, so relative.ogg is a location and not part of the title. The empty line is skipped,
    // but the line of three blanks counts as a location.
    const QByteArray text = "#EXTM3U\r\n#EXTINF:205,Song\r\n/music/song.mp3\r\n# a comment\n\n"
                            "http://radio.example/live\r\n   \r\n#EXTINF:-1,x\rrelative.ogg";
    // No origin is passed, so relative.ogg comes back unresolved. The parentheses around the list
    // are needed because the macro would otherwise split its argument at the commas inside the
    // braces.
    EXPECT_EQ(parseM3U(text),
        (QStringList { "/music/song.mp3", "http://radio.example/live", "   ", "relative.ogg" }));
}

TEST(PlaylistFormats, M3uWriterPutsLengthAndBareNameBeforeEachLocation)
{
    // The name loses its folder and only its last extension, so /music/a.b.mp3 is titled a.b.
    // Lengths are matched to locations by position.
    const QByteArray text
        = formatM3U({ "/music/a.b.mp3", "http://radio.example/live.mp3" }, { 205, 0 });
    EXPECT_EQ(text,
        QByteArray("#EXTM3U\r\n#EXTINF:205,a.b\r\n/music/a.b.mp3\r\n"
                   "#EXTINF:0,//radio.example/live\r\nhttp://radio.example/live.mp3\r\n"));
}

TEST(PlaylistFormats, PlsReaderFollowsNumberOfEntriesWithinTheKeysPresent)
{
    struct Case {
        const char* name;
        QByteArray text;
        QStringList files;
        QStringList titles;
    };
    // Stands in for the title of an entry that has no TitleN key, so files and titles keep the
    // same length and can be read side by side.
    const QString nf = QStringLiteral("File Not Found");
    // The number of entries is the smaller of NumberOfEntries and the highest N that has a FileN
    // key. With File1 and File3 and a count of 2 the result is "a" and an empty entry; with
    // 2147483647 it is "a", empty, "c". A negative, unreadable or missing count gives none. Keys
    // match in any case, but File0 and File01 are not counted as entry numbers.
    const Case cases[] = {
        { "count below the keys present",
            "[playlist]\r\nFile1=a\r\nFile2=b\r\nFile3=c\r\nNumberOfEntries=2\r\n", { "a", "b" },
            { nf, nf } },
        { "missing File2 gives an empty entry",
            "[playlist]\nFile1=a\nTitle1=A\nFile3=c\nNumberOfEntries=2\n", { "a", "" },
            { "A", nf } },
        { "names in any case", "[PlayList]\nfile1=a\nTITLE1=T\nnumberofentries=1\n", { "a" },
            { "T" } },
        { "count of 2147483647 reads the keys present",
            "[playlist]\nFile1=a\nFile3=c\nNumberOfEntries=2147483647\n", { "a", "", "c" },
            { nf, nf, nf } },
        { "negative count", "[playlist]\nFile1=a\nNumberOfEntries=-5\n", {}, {} },
        { "count not a number", "[playlist]\nFile1=a\nNumberOfEntries=lots\n", {}, {} },
        { "no count", "[playlist]\nFile1=a\n", {}, {} },
        { "other section", "[other]\nFile1=a\nNumberOfEntries=1\n", {}, {} },
        { "File0 and File01 are not entries", "[playlist]\nFile0=z\nFile01=y\nNumberOfEntries=9\n",
            {}, {} },
        { "binary garbage", QByteArray("\0\xff[playlist]\x01\n=\n[\nFile1\n", 22), {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parses straight from memory, so no playlist folder is involved and the file values are
        // compared just as they stand in the text.
        const PlsPlaylist pls = parsePls(IniFile::fromBytes(c.text));
        EXPECT_EQ(pls.files, c.files);
        EXPECT_EQ(pls.titles, c.titles);
    }
}

TEST(PlaylistFormats, PlsWrittenOverALongerPlsKeepsTheOldHigherKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("list.pls");
    // A comment and a foreign section are put in first, to show that the PLS writer edits the
    // existing file and does not replace it.
    writeBytes(path, "; my radio list\r\n[other]\r\nkeep=1\r\n");
    // Five entries go in first, then three over them. The second write sets the keys of entries 1
    // to 3 and the count, and leaves File4 to Length5 of the first write in place.
    ASSERT_TRUE(writePls(
        path, { "/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/4.mp3", "/m/5.mp3" }, { 1, 2, 3, 4, 5 })
                    .ok);
    ASSERT_TRUE(writePls(path, { "/n/a.mp3", "/n/b.mp3", "http://h/s" }, { 10, 20, 0 }).ok);

    const IniFile ini(path);
    EXPECT_EQ(ini.read("playlist", "NumberOfEntries", ""), "3");
    EXPECT_EQ(ini.read("playlist", "Version", ""), "2");
    EXPECT_EQ(ini.read("playlist", "File1", ""), "/n/a.mp3");
    // Titles of the overwritten entries change along with their files: Title2 was "2" from
    // /m/2.mp3 and is now "b" from /n/b.mp3.
    EXPECT_EQ(ini.read("playlist", "Title2", ""), "b");
    EXPECT_EQ(ini.read("playlist", "Length2", ""), "20");
    EXPECT_EQ(ini.read("playlist", "Length3", ""), "0");
    // Left over from the first write. The old keys do no harm to a reader because NumberOfEntries
    // now stops it after entry 3, as the last check of this test shows.
    EXPECT_EQ(ini.read("playlist", "File4", ""), "/m/4.mp3");
    EXPECT_EQ(ini.read("playlist", "Title5", ""), "5");
    EXPECT_EQ(ini.read("playlist", "Length5", ""), "5");
    EXPECT_EQ(ini.read("other", "keep", ""), "1");
    // The new section goes after the existing text, whose bytes are unchanged. The second write
    // updates that section where it stands instead of adding another.
    EXPECT_TRUE(
        readAll(path).startsWith("; my radio list\r\n[other]\r\nkeep=1\r\n[playlist]\r\nFile1="));
    EXPECT_EQ(readPls(path).files, (QStringList { "/n/a.mp3", "/n/b.mp3", "http://h/s" }));
}

TEST(PlaylistFormats, PlsKeysAreWrittenInOrderFileTitleLength)
{
    // Starting from an empty IniFile shows the writer's own order: the three keys of one entry
    // together, then the next entry, with NumberOfEntries and Version after the last one.
    const QByteArray text = formatPls(IniFile(), { "/m/x.mp3", "/m/y.ogg" }, { 205, 3 });
    EXPECT_EQ(text,
        QByteArray("[playlist]\r\nFile1=/m/x.mp3\r\nTitle1=x\r\nLength1=205\r\nFile2=/m/y.ogg\r\n"
                   "Title2=y\r\nLength2=3\r\nNumberOfEntries=2\r\nVersion=2\r\n"));
}

// Writing all keys in one pass gives the same bytes as setting them one by one.
TEST(PlaylistFormats, PlsBatchWriteEqualsKeyByKeyWrites)
{
    // Each text puts the keys in a different situation: no section yet, a last line without an
    // end, section and key names in other capitals with quotes and blanks, two sections of the
    // same name, and a stray line before a section with nothing in it.
    const QByteArray existing[] = {
        "",
        "[playlist]\nFile1=old\nnumberofentries=9\nVersion=1",
        "[Playlist]\r\nFILE2 = \"q\"\r\n\r\n[x]\r\na=b\r\n",
        "[a]\r\nk=v\r\n[playlist]\r\nFile1=z\r\n[playlist]\r\nFile2=dup\r\n",
        "no section line\n[playlist]",
    };
    // (A location with a line break is left out of every format: see ALocationWithALineBreak...)
    const QStringList locations = { "/a&b.mp3", "/c.ogg", "/odd ;name=x.mp3" };
    const std::vector<int> lengths = { 1, 2, 3 };
    for (const QByteArray& text : existing) {
        SCOPED_TRACE(text.toStdString());
        // Build the key-by-key expectation with exactly the values formatPls writes.
        QByteArray expected = text;
        // All keys are set in one pass over the parsed text. The loop below then reaches the same
        // state by parsing, setting one key and taking the resulting bytes as the next input.
        const QByteArray batch = formatPls(IniFile::fromBytes(text), locations, lengths);
        const IniFile written = IniFile::fromBytes(batch);
        for (int i = 0; i < 3; ++i) {
            const QString n = QString::number(i + 1);
            expected = IniFile::fromBytes(expected).withValue("playlist", "File" + n, locations[i]);
            // The title is copied from the batch result, so this test compares where and how keys
            // are written, not how titles are made. A wrong title would pass here; the tests above
            // compare titles with fixed text.
            expected = IniFile::fromBytes(expected).withValue(
                "playlist", "Title" + n, written.read("playlist", "Title" + n, ""));
            // The lengths given above are 1, 2 and 3, so i + 1 is the length of entry i as well as
            // its number. Changing that vector means changing this line.
            expected = IniFile::fromBytes(expected).withValue(
                "playlist", "Length" + n, QString::number(i + 1));
        }
        // The count and version come after all entries, since new keys are added in the order they
        // are set and the bytes must match the batch exactly.
        expected = IniFile::fromBytes(expected).withValue("playlist", "NumberOfEntries", "3");
        expected = IniFile::fromBytes(expected).withValue("playlist", "Version", "2");
        EXPECT_EQ(batch, expected);
    }
}

TEST(PlaylistFormats, UnreadableSourcesAreErrorsNotCrashes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder with a playlist's extension exists on disk but cannot be read or written as a file.
    // It serves both the read cases and the write checks at the end.
    QDir(dir.path()).mkdir("folder.m3u");
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        { "missing file", dir.filePath("missing.vpl") },
        { "a folder named like a playlist", dir.filePath("folder.m3u") },
        { "empty name", QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto own = readOwnPlaylist(c.path);
        EXPECT_FALSE(own.ok);
        // Only the start of the message is compared, so the rest of the wording may change without
        // touching this test.
        EXPECT_TRUE(own.error.startsWith("Cannot open file")) << own.error.toStdString();
        EXPECT_FALSE(readM3U(c.path).ok);
        // Unlike the other two readers, the result is judged by its empty list, so a caller of
        // readPls cannot tell a failed read from an empty playlist this way.
        EXPECT_TRUE(readPls(c.path).files.isEmpty()); // a PLS that cannot be read is empty
    }
    EXPECT_FALSE(writeM3U(dir.filePath("folder.m3u"), { "/a.mp3" }, { 0 }).ok);
    EXPECT_FALSE(writePls(dir.filePath("folder.m3u"), { "/a.mp3" }, { 0 }).ok);
    // The writer reports the missing parent folders as an error and does not create them.
    EXPECT_FALSE(writeOwnPlaylist(dir.filePath("no/such/folder/x.vpl"), { "/a.mp3" }).ok);
}

TEST(PlaylistFormats, HugeInputsLoadWithoutTrouble)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // One line of 50 MB.
    const QString oneLine = dir.filePath("line.m3u");
    {
        QByteArray big(50 * 1024 * 1024, 'x');
        // The leading slash makes the line an absolute path, which comes back as it is. That is
        // why the expected size is 50 * 1024 * 1024 + 1, with no folder put in front.
        big.prepend('/');
        writeBytes(oneLine, big);
    }
    const auto m3u = readM3U(oneLine);
    ASSERT_TRUE(m3u.ok);
    // ASSERT, because first() on an empty list in the next line would be undefined.
    ASSERT_EQ(m3u.value.size(), 1);
    EXPECT_EQ(m3u.value.first().size(), 50 * 1024 * 1024 + 1);

    // 1,000,000 entries.
    const QString million = dir.filePath("million.vpl");
    {
        QByteArray text;
        // Room for 20 bytes an entry. The longest, "/m/999999.mp3" with its CR LF, takes 15, so
        // the buffer does not grow during the loop.
        text.reserve(20 * 1000000);
        for (int i = 0; i < 1000000; ++i) {
            text += "/m/";
            text += QByteArray::number(i);
            text += ".mp3\r\n";
        }
        writeBytes(million, text);
    }
    const auto own = readOwnPlaylist(million);
    ASSERT_TRUE(own.ok);
    ASSERT_EQ(own.value.size(), 1000000);
    EXPECT_EQ(own.value.last(), "/m/999999.mp3");

    // A PLS claiming two billion entries with three keys is read at once.
    const QString pls = dir.filePath("liar.pls");
    // The claimed count comes before the keys, so a reader that went by it alone would set out to
    // build 2147483647 entries. The highest File key limits the result to 3.
    writeBytes(pls, "[playlist]\nNumberOfEntries=2147483647\nFile1=a\nFile2=b\nFile3=c\n");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(readPls(pls).files.size(), 3);
    // Ten seconds is a loose ceiling meant to catch work that grows with the claimed count, while
    // leaving room for a slow machine.
    EXPECT_LT(t.elapsed(), 10000);
}

TEST(PlaylistFormats, LengthsAreMeasuredInParallelAndReturnedInPlaylistOrder)
{
    // Each name holds its own index, so the callback can return a value that shows which location
    // it was given. A result stored in the wrong place then fails the comparison by index.
    QStringList locations;
    for (int i = 0; i < 200; ++i)
        locations << QStringLiteral("/m/%1.mp3").arg(i);
    locations << "http://radio.example/live.mp3"
              << ""
              << "ftp://h/x.mod";
    // Atomic because the callback may run on several threads at once, and a plain counter could
    // lose increments.
    std::atomic<int> probed { 0 };
    const auto lengths = measureLengths(
        locations,
        [&](const QString& p) {
            ++probed;
            // Cuts the number out of the path: "/m/" is 3 characters and ".mp3" is 4, hence 7 less
            // than the size. For "/m/12.mp3", 9 characters, that takes 2 from position 3, which is
            // "12".
            return p.mid(3, p.size() - 7).toInt();
        },
        4);
    // Every location has a slot, including those that are not probed. ASSERT stops here on a wrong
    // size, since the lines below index the vector without a check.
    ASSERT_EQ(lengths.size(), size_t(locations.size()));
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(lengths[size_t(i)], i);
    EXPECT_EQ(lengths[200], 0); // streams are never opened
    EXPECT_EQ(lengths[201], 0);
    EXPECT_EQ(lengths[202], 0);
    // Equal to the number of local files, so the two URLs and the empty location got their 0
    // without the callback being run.
    EXPECT_EQ(probed.load(), 200);
}

// ---- playlists written by other programs ------------------------------------------------------

TEST(PlaylistLocations, RelativeWindowsAndFileUriLocationsResolveAsTheirWritersMeant)
{
    struct Case {
        const char* name;
        QString location;
        QString base;
        QString expected;
    };
    const QString m = QStringLiteral("/home/u/Music");
    const QString lists = QStringLiteral("/home/u/Music/Lists");
    // A playlist's own URL serves as the base here, where the local bases are folders. Its last
    // part, list.pls, is replaced by the location, as usual when resolving URLs.
    const QString web = QStringLiteral("http://radio.example/dir/list.pls");
    // Relative names are joined to the base and cleaned: backslashes become slashes, "." and
    // doubled slashes go, and ".." stops at the root, so five parents from /home/u/Music give
    // /x.mp3. Absolute paths, drives, UNC names and other schemes stay verbatim, even with "/./"
    // in them. A file URI is decoded only if the whole result is usable; with a NUL, invalid
    // UTF-8, another host or a drive, the original text is kept.
    const Case cases[] = {
        { "relative", "Artist/Album/01 a.mp3", m, "/home/u/Music/Artist/Album/01 a.mp3" },
        { "dot segment", "./Artist/./a.mp3", m, "/home/u/Music/Artist/a.mp3" },
        { "parent folder", "../Other/b.mp3", lists, "/home/u/Music/Other/b.mp3" },
        { "doubled slashes", "Artist//a.mp3", m, "/home/u/Music/Artist/a.mp3" },
        { "Windows relative", "Music\\Song.mp3", m, "/home/u/Music/Music/Song.mp3" },
        { "Windows parent", "..\\Other\\Song.mp3", lists, "/home/u/Music/Other/Song.mp3" },
        { ".. chain above the root stops there", "../../../../../x.mp3", m, "/x.mp3" },
        { "names of dots are names", ".../..x/x...mp3", m, "/home/u/Music/.../..x/x...mp3" },
        { "colon in a relative name", "Artist: Song.mp3", m, "/home/u/Music/Artist: Song.mp3" },
        { "file: without a slash is a name", "file:a.mp3", m, "/home/u/Music/file:a.mp3" },
        { "non-Latin names", QStringLiteral("Кино/Группа крови.mp3"), m,
            QStringLiteral("/home/u/Music/Кино/Группа крови.mp3") },
        { "playlist at the root", "a.mp3", "/", "/a.mp3" },
        { "absolute path kept verbatim", "/other/./x.mp3", m, "/other/./x.mp3" },
        { "stream kept", "http://radio.example:8000/live", m, "http://radio.example:8000/live" },
        { "other scheme kept", "mms://h/x", m, "mms://h/x" },
        { "Windows drive kept", "C:\\Music\\a.mp3", m, "C:\\Music\\a.mp3" },
        { "Windows drive, slashes", "d:/Music/a.mp3", m, "d:/Music/a.mp3" },
        { "UNC kept", "\\\\server\\share\\a.mp3", m, "\\\\server\\share\\a.mp3" },
        { "drive root kept", "\\Music\\a.mp3", m, "\\Music\\a.mp3" },
        { "empty kept", "", m, "" },
        { "no base: verbatim", "Artist/a.mp3", "", "Artist/a.mp3" },
        { "file URI", "file:///home/u/My%20Music/a%C3%A9%23.mp3", m,
            QStringLiteral("/home/u/My Music/aé#.mp3") },
        { "file URI, raw UTF-8", QStringLiteral("file:///x/é y.mp3"), m,
            QStringLiteral("/x/é y.mp3") },
        { "file URI, localhost", "file://LocalHost/x/a.mp3", m, "/x/a.mp3" },
        { "file URI, one slash", "file:/x/y.mp3", m, "/x/y.mp3" },
        { "file URI, capitals", "FILE:///x/y.mp3", m, "/x/y.mp3" },
        { "file URI, dot segments", "file:///x/../y/./a.mp3", m, "/y/a.mp3" },
        { "file URI, stray percent kept", "file:///x/100%.mp3", m, "/x/100%.mp3" },
        { "file URI, escaped line break", "file:///x/a%0Ab.mp3", m, "/x/a\nb.mp3" },
        { "file URI, other host", "file://server/share/a.mp3", m, "file://server/share/a.mp3" },
        { "file URI, Windows drive", "file:///C:/Music/a.mp3", m, "file:///C:/Music/a.mp3" },
        { "file URI, NUL", "file:///x/a%00.mp3", m, "file:///x/a%00.mp3" },
        { "file URI, invalid UTF-8", "file:///x/%FF.mp3", m, "file:///x/%FF.mp3" },
        { "file URI, cut sequence", "file:///x/%C3.mp3", m, "file:///x/%C3.mp3" },
        { "file URI, overlong", "file:///x/%C0%AF.mp3", m, "file:///x/%C0%AF.mp3" },
        { "file URI, surrogate", "file:///x/%ED%A0%80.mp3", m, "file:///x/%ED%A0%80.mp3" },
        { "URL base", "stream.mp3", web, "http://radio.example/dir/stream.mp3" },
        { "URL base, parent and blank", "../a b.mp3", web, "http://radio.example/a%20b.mp3" },
        { "URL base, backslashes", "sub\\x.mp3", web, "http://radio.example/dir/sub/x.mp3" },
        { "URL base, absolute URL kept", "http://other/s", web, "http://other/s" },
        { "URL base, local path kept", "/local.mp3", web, "/local.mp3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolvePlaylistLocation(c.location, c.base), c.expected);
    }
}

TEST(PlaylistLocations, TextIsDecodedByItsMarkOrLineByLine)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    // Builds test bytes: the byte order mark, then two bytes for each UTF-16 unit. For U+0431 the
    // low byte is 31 and the high byte 04, so little endian gives 31 04 and big endian 04 31.
    const auto utf16 = [](const QString& text, bool little) {
        QByteArray out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out += little ? lo : hi;
            out += little ? hi : lo;
        }
        return out;
    };
    struct Case {
        const char* name;
        QByteArray text;
        // When set, bytes that are not UTF-8 turn into U+FFFD. When clear, a line that is not
        // valid UTF-8 is read as Windows-1252 instead.
        bool utf8Only;
        QStringList expected;
    };
    // The choice is made for each line. In the Windows-1252 case the first two lines are not valid
    // UTF-8 and fall back, while the third, C3 A9, is valid and gives one "é". A UTF-8 mark is
    // dropped at the start of later lines too and does not force UTF-8 on the rest. A UTF-16 mark
    // at the start wins even over utf8Only, and an odd last byte is dropped.
    const Case cases[] = {
        { "UTF-8 mark dropped", bom + "#EXTM3U\r\na.mp3\r\n", false, { "a.mp3" } },
        { "UTF-8 mark on a later line (joined files)",
            "a.mp3\r\n" + bom + "#EXTM3U\r\n" + bom + "b.mp3\n", false, { "a.mp3", "b.mp3" } },
        { "UTF-8 kept", "caf\xC3\xA9.mp3\n", false, { QStringLiteral("café.mp3") } },
        { "Windows-1252 line by line", "caf\xE9.mp3\r\n\x93q\x94 \x80\x81.mp3\r\n\xC3\xA9.mp3",
            false,
            { QStringLiteral("café.mp3"), QStringLiteral("\u201Cq\u201D \u20AC\u0081.mp3"),
                QStringLiteral("é.mp3") } },
        { "Windows-1252 after a mark", bom + "#EXTM3U\n\xE9.mp3\n", false,
            { QStringLiteral("é.mp3") } },
        { "M3U8 is UTF-8 only", "caf\xE9.mp3\n", true, { QStringLiteral("caf\uFFFD.mp3") } },
        { "UTF-16 little endian", utf16(QStringLiteral("#EXTM3U\r\nб.mp3\r\n東京.mp3"), true), true,
            { QStringLiteral("б.mp3"), QStringLiteral("東京.mp3") } },
        { "UTF-16 big endian", utf16(QStringLiteral("#EXTM3U\nб.mp3\n"), false), false,
            { QStringLiteral("б.mp3") } },
        { "UTF-16 with an odd last byte", utf16(QStringLiteral("a.mp3"), true) + "x", false,
            { "a.mp3" } },
        { "UTF-16 mark alone", "\xFF\xFE", false, {} },
        { "mixed line ends", "a\rb\nc\r\nd\n\re", false, { "a", "b", "c", "d", "e" } },
        { "mark only", bom, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The base stays unset, so the results show the decoding alone, with no folder joined on.
        PlaylistOrigin origin;
        origin.utf8Only = c.utf8Only;
        EXPECT_EQ(parseM3U(c.text, origin), c.expected);
    }
}

// Playlist files in the styles of common writers, read from disk beside the files they name.
TEST(PlaylistLocations, PlaylistsOfOtherProgramsOpenBesideTheirMusic)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath("Music/Artist A/Album"));
    ASSERT_TRUE(QDir(root).mkpath("Music/Lists"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Music/Кино")));
    const QString song = root + "/Music/Artist A/Album/01 Song.mp3";
    const QString other = root + QStringLiteral("/Music/Кино/Группа крови.mp3");
    // The content is only a filler. The files exist so that the playlists sit beside real names,
    // and the last check confirms that reading the lists left them there.
    for (const QString& f : { song, other })
        writeBytes(f, "ID3");

    struct Case {
        const char* name;
        const char* file; // below root
        QByteArray text;
        QStringList expected;
    };
    // Encoded from the actual temporary folder, so the file URI in the table is valid whatever
    // characters that path holds.
    const QByteArray uriRoot = QUrl::fromLocalFile(root).toEncoded();
    const QByteArray otherUtf8 = QStringLiteral("Кино/Группа крови.mp3").toUtf8();
    // The expected values are full paths below root, because each relative location is resolved
    // against the folder of its playlist: "..\Artist A" from Music/Lists leads to Music/Artist A.
    // In ansi.pls the UTF-8 mark does not stop the E9 byte from being read as Windows-1252. In
    // bad.m3u the parent chain ends at the root, and the URI with a NUL stays as written.
    const Case cases[] = {
        { "relative with a mark (Audacious, foobar2000)", "Music/list.m3u",
            "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:215,A - Song\r\nArtist A/Album/01 Song.mp3\r\n"
                + otherUtf8 + "\r\n",
            { song, other } },
        { "file URIs with escapes (VLC, GNOME)", "Music/Lists/vlc.m3u8",
            "#EXTM3U\n#EXTINF:215,Song\n" + uriRoot + "/Music/Artist%20A/Album/01%20Song.mp3\n",
            { song } },
        { "Windows relative (Winamp)", "Music/Lists/winamp.m3u",
            "#EXTM3U\r\n..\\Artist A\\Album\\01 Song.mp3\r\nC:\\Music\\x.mp3\r\n",
            { song, "C:\\Music\\x.mp3" } },
        { "PLS with relative File1", "Music/radio.pls",
            "[playlist]\r\nFile1=Artist A/Album/01 Song.mp3\r\nFile2=http://h:8000/live\r\n"
            "NumberOfEntries=2\r\nVersion=2\r\n",
            { song, "http://h:8000/live" } },
        { "M3U8 with non-Latin names", "Music/list.m3u8", "#EXTM3U\n" + otherUtf8 + "\n",
            { other } },
        { "Windows-1252 PLS with a mark on top", "Music/ansi.pls",
            "\xEF\xBB\xBF[playlist]\nFile1=Caf\xE9.mp3\nNumberOfEntries=1\n",
            { root + QStringLiteral("/Music/Café.mp3") } },
        { "unresolvable entries stay entries", "Music/Lists/bad.m3u",
            "../../../../../../../../../../../no.mp3\r\nfile:///x/%00.mp3\r\n",
            { "/no.mp3", "file:///x/%00.mp3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root + "/" + c.file;
        writeBytes(path, c.text);
        // Only .pls goes to the INI-based reader; .m3u and .m3u8 share readM3U.
        const QStringList read = path.endsWith(".pls") ? readPls(path).files : readM3U(path).value;
        EXPECT_EQ(read, c.expected);
    }
    for (const QString& f : { song, other })
        EXPECT_TRUE(QFileInfo::exists(f));
}

TEST(PlaylistLocations, APlaylistNamedRelativelyResolvesAgainstTheWorkingFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    writeBytes(dir.filePath("sub/l.m3u"), "a.mp3\n");
    writeBytes(dir.filePath("sub/l.pls"), "[playlist]\nFile1=..\\b.mp3\nNumberOfEntries=1\n");
    // The working folder belongs to the whole process, so it has to be put back or later tests
    // would run in a folder that is deleted with dir.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Both reads must happen while the folder is switched. Their results are compared only after
    // it is restored, so a failed comparison cannot skip that step. "sub/../sub" also shows that
    // the folder is cleaned before it is joined.
    const QStringList m3u = readM3U("sub/../sub/l.m3u").value;
    // The folder is dir/sub, and "..\b.mp3" goes one up from it, which gives dir/b.mp3.
    const QStringList pls = readPls("./sub/l.pls").files;
    QDir::setCurrent(before);
    EXPECT_EQ(m3u, QStringList { dir.path() + "/sub/a.mp3" });
    EXPECT_EQ(pls, QStringList { dir.path() + "/b.mp3" });
}

TEST(PlaylistLocations, BadInputReadsWithoutTrouble)
{
    // A 1 MB relative line, a line of escapes, and a NUL inside a plain location.
    QByteArray text = QByteArray(1024 * 1024, 'a') + "\r\n";
    // One line of 180,000 characters in which each "%" is followed by "fi" or the line end. Since
    // "i" is not a hex digit, none of them is a valid escape.
    for (int i = 0; i < 20000; ++i)
        text += "file:///%";
    // The length 8 is given because the bytes contain a NUL, where a plain C string would end. FF
    // FE stands on the last line, not at the start of the text, so it is no UTF-16 mark.
    text += "\n" + QByteArray("x\0y.mp3\n", 8) + "\xFF\xFE\n";
    PlaylistOrigin origin;
    origin.base = "/m";
    const QStringList read = parseM3U(text, origin);
    // ASSERT guards the four index accesses below.
    ASSERT_EQ(read.size(), 4);
    // The 3 extra characters are "/m/" from the base.
    EXPECT_EQ(read[0].size(), 3 + 1024 * 1024);
    EXPECT_TRUE(read[1].startsWith("/%file:/%file:")); // a URI of stray percent signs
    EXPECT_EQ(read[2], QString::fromUtf8("/m/x\0y.mp3", 10));
    EXPECT_EQ(read[3], QStringLiteral("/m/\u00FF\u00FE")); // not UTF-8: Windows-1252
}

TEST(PlaylistLocations, TheExtensionChoosesTheReaderInItsExactCase)
{
    struct Case {
        const char* path;
        PlaylistReader reader;
        // The expected reader when the second argument is true. In this table it differs from the
        // plain result only for /l/temp.tmp, which then counts as the own format.
        PlaylistReader remembered;
    };
    using R = PlaylistReader;
    // Only the exact lower-case ending of the name counts: an ending in capitals, a further .txt,
    // or a folder called l.m3u8 selects no reader.
    const Case cases[] = {
        { "/l/a.vpl", R::Own, R::Own },
        { "/l/a.m3u", R::M3U, R::M3U },
        { "/l/a.m3u8", R::M3U, R::M3U },
        { "/l/a.pls", R::Pls, R::Pls },
        { "/l/temp.tmp", R::None, R::Own },
        { "/l/a.M3U8", R::None, R::None },
        { "/l/a.PLS", R::None, R::None },
        { "/l/a.m3u8.txt", R::None, R::None },
        { "/l.m3u8/a", R::None, R::None },
        { "", R::None, R::None },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(playlistReaderFor(c.path), c.reader);
        EXPECT_EQ(playlistReaderFor(c.path, true), c.remembered);
    }
}

// The locations given one at a time as UTF-8 are the UTF-8 of what the list readers return, in
// the same order: for every kind of line the list readers handle (own format and M3U, text that
// is not UTF-8, marks, relative, Windows and file: locations, bases of every kind).
TEST(PlaylistLocations, LocationsGivenAsUtf8AreThoseTheListReadersReturn)
{
    const auto utf8Of = [](const QStringList& list) {
        QList<QByteArray> out;
        for (const QString& s : list)
            out.append(s.toUtf8());
        return out;
    };
    // The returned callback holds a reference to the list, so the list must outlive it. Each view
    // is copied into its own array because a QByteArrayView does not own its bytes.
    const auto collect = [](QList<QByteArray>& into) {
        return [&into](QByteArrayView location) { into.append(location.toByteArray()); };
    };
    const QByteArray bom = "\xEF\xBB\xBF";
    // QByteArrayLiteral keeps the bytes after a NUL, where a plain literal would be cut. The
    // UTF-16 text is split into pieces so that the escapes end where they should: "\xFE" would
    // otherwise swallow the "a" after it, and "\0" the "3".
    const QByteArray texts[] = {
        "#EXTM3U\r\n#EXTINF:7,a\r\n/home/u/Music/a.mp3\r\n/home/u/Music/b.mp3",
        bom + "#EXTM3U\nArtist/Album/01 a.mp3\n./x/../y.mp3\nArtist//a.mp3\nMusic\\Song.mp3\n",
        "../Other/b.mp3\r\n../../../../../x.mp3\r\n.../..x/x...mp3\r\nArtist: Song.mp3\r\n",
        "file:a.mp3\nfile:///home/u/My%20Music/a%C3%A9%23.mp3\nfile://server/s/a.mp3\n"
        "file:///x/%FF.mp3\nFILE:///x/y.mp3\n",
        "http://radio.example:8000/live\nmms://h/x\nC:\\Music\\a.mp3\n\\\\server\\a.mp3\n",
        "caf\xC3\xA9.mp3\r\ncaf\xE9.mp3\r\n\x93q\x94 \x80\x81.mp3\r\n",
        "a.mp3\r\n" + bom + "#EXTM3U\r\n" + bom + "b.mp3\n",
        "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE/x.mp3\n/abs/\xFF\xFE.mp3\nrel/\xC3(.mp3\n",
        QByteArrayLiteral("\xFF\xFE"
                          "a\0.\0m\0p\0"
                          "3\0\n\0"), // UTF-16
        "a\rb\nc\r\nd\n\re\n\n#\n",
        QByteArrayLiteral("/x\0y.mp3\n\xED\xA0\x80.mp3\n\xC0\xAF\n\xF4\x90\x80\x80\n\xE2\x82\n"),
        "",
    };
    // No base, the root, an ASCII folder, a folder outside ASCII and a URL, so that joining is
    // compared for each text with each kind.
    const QString bases[] = { "", "/", "/home/u/Music", QStringLiteral("/home/u/Кино"),
        "http://radio.example/dir/list.pls" };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QList<QByteArray> own;
        const qsizetype ownCount = parseOwnPlaylist(text, collect(own));
        // The callback form returns how many locations it handed out, which has to agree with what
        // the list collected.
        EXPECT_EQ(ownCount, own.size());
        EXPECT_EQ(own, utf8Of(parseOwnPlaylist(text)));
        for (const QString& base : bases) {
            for (const bool utf8Only : { false, true }) {
                SCOPED_TRACE(base.toStdString() + (utf8Only ? ", M3U8" : ", M3U"));
                const PlaylistOrigin origin { base, utf8Only };
                QList<QByteArray> m3u;
                const qsizetype m3uCount = parseM3U(text, origin, collect(m3u));
                EXPECT_EQ(m3uCount, m3u.size());
                EXPECT_EQ(m3u, utf8Of(parseM3U(text, origin)));
            }
        }
    }

    // Short lines of bytes of every kind: valid and cut sequences, stray continuation bytes.
    const char alphabet[] = { 'a', '/', '.', '\\', '#', '\r', '\n', '\0', char(0xC3), char(0xA9),
        char(0xE2), char(0x82), char(0xAC), char(0xFF), char(0xF0), char(0x9F), char(0xED) };
    // A fixed seed makes each run produce the same 3000 texts, so a failure can be repeated.
    std::uint32_t seed = 777;
    // A linear congruential generator that relies on unsigned wrap-around at 32 bits. The low 8
    // bits are shifted out because they repeat after short periods. The result lies between 0 and
    // n - 1, so n must not be 0.
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        // next(40) is called once, giving a length of 0 to 39, so empty texts occur too. An
        // element is one byte, so sizeof is the number of choices.
        for (std::uint32_t i = next(40); i > 0; --i)
            text += alphabet[next(sizeof alphabet)];
        QList<QByteArray> own, m3u;
        parseOwnPlaylist(text, collect(own));
        // ASSERT ends the test at the first difference, and the text is shown in hex because it
        // can hold NULs and line breaks.
        ASSERT_EQ(own, utf8Of(parseOwnPlaylist(text))) << text.toHex().toStdString();
        const PlaylistOrigin origin { "/m", false };
        parseM3U(text, origin, collect(m3u));
        ASSERT_EQ(m3u, utf8Of(parseM3U(text, origin))) << text.toHex().toStdString();
    }
}

TEST(PlaylistLocations, FilesReadAsUtf8LocationsResolveBesideTheFileOrFailAsTheListReaders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString m3u = dir.filePath("list.m3u");
    const QString own = dir.filePath("list.vpl");
    writeBytes(m3u, "#EXTM3U\r\nsub/a.mp3\r\n/abs/b.mp3\r\n");
    writeBytes(own, "/abs/b.mp3\r\nsub/a.mp3\r\n");
    QList<QByteArray> got;
    // The sink only appends, so got has to be cleared between reads.
    const auto sink = [&got](QByteArrayView location) { got.append(location.toByteArray()); };

    const Result<qsizetype> m = readM3U(m3u, sink);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.value, 2);
    // encodeName gives the folder in the byte form used for file names, which is what the UTF-8
    // location is compared with. Only the relative entry gets the folder.
    EXPECT_EQ(
        got, QList<QByteArray>({ QFile::encodeName(dir.path()) + "/sub/a.mp3", "/abs/b.mp3" }));

    got.clear();
    const Result<qsizetype> o = readOwnPlaylist(own, sink);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(got, QList<QByteArray>({ "/abs/b.mp3", "sub/a.mp3" })); // the own format: verbatim

    got.clear();
    // A missing file and a folder. Each must fail with the same error text as the list reader
    // gives for the same path.
    for (const QString& bad : { dir.filePath("missing.m3u"), dir.path() }) {
        SCOPED_TRACE(bad.toStdString());
        const Result<qsizetype> r = readM3U(bad, sink);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, readM3U(bad).error);
        const Result<qsizetype> r2 = readOwnPlaylist(bad, sink);
        EXPECT_FALSE(r2.ok);
        EXPECT_EQ(r2.error, readOwnPlaylist(bad).error);
    }
    // Cleared before the loop, so an empty list here means that none of the four failed reads
    // called the sink.
    EXPECT_TRUE(got.isEmpty());
}
