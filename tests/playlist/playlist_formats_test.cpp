// Playlist file formats: own format, M3U and PLS readers and writers, bad input.
#include "core/ini_file.h"
#include "core/playlist_formats.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorn;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

enum class Format { Own, M3U, Pls };

QStringList roundTrip(Format format, const QString& path, const QStringList& locations)
{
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
    return {};
}

} // namespace

TEST(PlaylistFormats, EveryFormatGivesBackTheLocationsInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList mixed = { QStringLiteral("/music/Rock & Roll/01 a.b.mp3"),
        QStringLiteral("http://radio.example:8000/stream"), QStringLiteral("relative/x.ogg"),
        QStringLiteral("/music/Björk Ñandú 東京/track.flac"), QStringLiteral("/music/a=b;c.mp3"),
        QStringLiteral("ftp://host/file.mod"), QStringLiteral("/music/a.mp3") };
    QStringList many;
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
            const QString path = dir.filePath(QString::fromLatin1(c.name) + QLatin1String(file));
            EXPECT_EQ(roundTrip(format, path, c.locations), c.locations);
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
    const QString pls = dir.filePath(QStringLiteral("lengths.pls"));
    ASSERT_TRUE(writePls(pls, { "/a.mp3", "/b\r.mp3", "/c.mp3" }, { 1, 2, 3 }).ok);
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
    EXPECT_EQ(formatOwnPlaylist({}), QByteArray());
    EXPECT_EQ(formatOwnPlaylist({ "/a.mp3", "", "http://h/s" }),
        QByteArray("/a.mp3\r\n\r\nhttp://h/s\r\n"));
}

TEST(PlaylistFormats, M3uReaderTakesOnlyLocationLines)
{
    const QByteArray text = "#EXTM3U\r\n#EXTINF:205,Song\r\n/music/song.mp3\r\n# a comment\n\n"
                            "http://radio.example/live\r\n   \r\n#EXTINF:-1,x\rrelative.ogg";
    EXPECT_EQ(parseM3U(text),
        (QStringList { "/music/song.mp3", "http://radio.example/live", "   ", "relative.ogg" }));
}

TEST(PlaylistFormats, M3uWriterPutsLengthAndBareNameBeforeEachLocation)
{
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
    const QString nf = QStringLiteral("File Not Found");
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
    writeBytes(path, "; my radio list\r\n[other]\r\nkeep=1\r\n");
    ASSERT_TRUE(writePls(
        path, { "/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/4.mp3", "/m/5.mp3" }, { 1, 2, 3, 4, 5 })
                    .ok);
    ASSERT_TRUE(writePls(path, { "/n/a.mp3", "/n/b.mp3", "http://h/s" }, { 10, 20, 0 }).ok);

    const IniFile ini(path);
    EXPECT_EQ(ini.read("playlist", "NumberOfEntries", ""), "3");
    EXPECT_EQ(ini.read("playlist", "Version", ""), "2");
    EXPECT_EQ(ini.read("playlist", "File1", ""), "/n/a.mp3");
    EXPECT_EQ(ini.read("playlist", "Title2", ""), "b");
    EXPECT_EQ(ini.read("playlist", "Length2", ""), "20");
    EXPECT_EQ(ini.read("playlist", "Length3", ""), "0");
    EXPECT_EQ(ini.read("playlist", "File4", ""), "/m/4.mp3");
    EXPECT_EQ(ini.read("playlist", "Title5", ""), "5");
    EXPECT_EQ(ini.read("playlist", "Length5", ""), "5");
    EXPECT_EQ(ini.read("other", "keep", ""), "1");
    EXPECT_TRUE(
        readAll(path).startsWith("; my radio list\r\n[other]\r\nkeep=1\r\n[playlist]\r\nFile1="));
    EXPECT_EQ(readPls(path).files, (QStringList { "/n/a.mp3", "/n/b.mp3", "http://h/s" }));
}

TEST(PlaylistFormats, PlsKeysAreWrittenInOrderFileTitleLength)
{
    const QByteArray text = formatPls(IniFile(), { "/m/x.mp3", "/m/y.ogg" }, { 205, 3 });
    EXPECT_EQ(text,
        QByteArray("[playlist]\r\nFile1=/m/x.mp3\r\nTitle1=x\r\nLength1=205\r\nFile2=/m/y.ogg\r\n"
                   "Title2=y\r\nLength2=3\r\nNumberOfEntries=2\r\nVersion=2\r\n"));
}

// Writing all keys in one pass gives the same bytes as setting them one by one.
TEST(PlaylistFormats, PlsBatchWriteEqualsKeyByKeyWrites)
{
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
        const QByteArray batch = formatPls(IniFile::fromBytes(text), locations, lengths);
        const IniFile written = IniFile::fromBytes(batch);
        for (int i = 0; i < 3; ++i) {
            const QString n = QString::number(i + 1);
            expected = IniFile::fromBytes(expected).withValue("playlist", "File" + n, locations[i]);
            expected = IniFile::fromBytes(expected).withValue(
                "playlist", "Title" + n, written.read("playlist", "Title" + n, ""));
            expected = IniFile::fromBytes(expected).withValue(
                "playlist", "Length" + n, QString::number(i + 1));
        }
        expected = IniFile::fromBytes(expected).withValue("playlist", "NumberOfEntries", "3");
        expected = IniFile::fromBytes(expected).withValue("playlist", "Version", "2");
        EXPECT_EQ(batch, expected);
    }
}

TEST(PlaylistFormats, UnreadableSourcesAreErrorsNotCrashes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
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
        EXPECT_TRUE(own.error.startsWith("Cannot open file")) << own.error.toStdString();
        EXPECT_FALSE(readM3U(c.path).ok);
        EXPECT_TRUE(readPls(c.path).files.isEmpty()); // a PLS that cannot be read is empty
    }
    EXPECT_FALSE(writeM3U(dir.filePath("folder.m3u"), { "/a.mp3" }, { 0 }).ok);
    EXPECT_FALSE(writePls(dir.filePath("folder.m3u"), { "/a.mp3" }, { 0 }).ok);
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
        big.prepend('/');
        writeBytes(oneLine, big);
    }
    const auto m3u = readM3U(oneLine);
    ASSERT_TRUE(m3u.ok);
    ASSERT_EQ(m3u.value.size(), 1);
    EXPECT_EQ(m3u.value.first().size(), 50 * 1024 * 1024 + 1);

    // 1,000,000 entries.
    const QString million = dir.filePath("million.vpl");
    {
        QByteArray text;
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
    writeBytes(pls, "[playlist]\nNumberOfEntries=2147483647\nFile1=a\nFile2=b\nFile3=c\n");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(readPls(pls).files.size(), 3);
    EXPECT_LT(t.elapsed(), 10000);
}

TEST(PlaylistFormats, LengthsAreMeasuredInParallelAndReturnedInPlaylistOrder)
{
    QStringList locations;
    for (int i = 0; i < 200; ++i)
        locations << QStringLiteral("/m/%1.mp3").arg(i);
    locations << "http://radio.example/live.mp3"
              << ""
              << "ftp://h/x.mod";
    std::atomic<int> probed { 0 };
    const auto lengths = measureLengths(
        locations,
        [&](const QString& p) {
            ++probed;
            return p.mid(3, p.size() - 7).toInt();
        },
        4);
    ASSERT_EQ(lengths.size(), size_t(locations.size()));
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(lengths[size_t(i)], i);
    EXPECT_EQ(lengths[200], 0); // streams are never opened
    EXPECT_EQ(lengths[201], 0);
    EXPECT_EQ(lengths[202], 0);
    EXPECT_EQ(probed.load(), 200);
}
