// Tag fields through the engine's tag reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "engine_test_util.h"
#include "tag_writer.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

using namespace enginetest;
namespace va = vornaudio;

namespace {

// The tables below fill this by position, so the order of the members matters: track first,
// comment last.
struct Expected {
    const char* track;
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
    const char* year;
    const char* comment;
};

// Also called with handle 0 and with a freed handle, where each field must read as empty text.
void expectTags(va::Handle h, const Expected& e)
{
    EXPECT_EQ(va::readTag(h, "%TRCK"), e.track);
    EXPECT_EQ(va::readTag(h, "%TITL"), e.title);
    EXPECT_EQ(va::readTag(h, "%ARTI"), e.artist);
    EXPECT_EQ(va::readTag(h, "%ALBM"), e.album);
    EXPECT_EQ(va::readTag(h, "%GNRE"), e.genre);
    EXPECT_EQ(va::readTag(h, "%YEAR"), e.year);
    EXPECT_EQ(va::readTag(h, "%CMNT"), e.comment);
}

} // namespace

TEST(Tags, SevenFieldsOfEveryTaggedFormat)
{
    const Expected tone { "3", "Tone Title", "Tone Artist", "Tone Album", "Test", "2024",
        "Tone comment" };
    for (const char* file : { "tone.mp3", "tone.mp2", "tone.ogg", "tone.flac", "tone.m4a",
             "tone.wma", "tone.wv", "tone.tta", "tone.aiff", "tone.wav", "tone.opus", "tone.spx",
             "long.mp3" }) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(fixture(file)));
        // Decode-only channels let these tests read tags without opening an output.
        const va::Handle h = va::openFile(fixture(file), va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        expectTags(h, tone);
        va::freeChannel(h);
    }
}

TEST(Tags, SpecialCharactersComeBackAsUtf8)
{
    // The literal is split after \x91 because a hex escape takes in every hex digit that follows,
    // and the "a" of "and" would become part of it. Separators such as ; and & must come back
    // unchanged, not split or escaped.
    const Expected special { "", "Rock & Roll; Part 2", "Bj\xc3\xb6rk \xc3\x91" "and\xc3\xba \xe6\x9d\xb1\xe4\xba\xac",
        "A;B&C", "", "", "x=1&y=2" };
    for (const char* file : { "special.mp3", "special.ogg", "special.flac" }) {
        SCOPED_TRACE(file);
        const va::Handle h = va::openFile(fixture(file), va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        expectTags(h, special);
        va::freeChannel(h);
    }
}

TEST(Tags, MissingFieldsUnknownIdentifiersAndBadHandlesGiveEmptyText)
{
    const Expected none { "", "", "", "", "", "", "" };
    for (const char* file : { "notags.mp3", "notags.ogg", "notags.flac" }) {
        SCOPED_TRACE(file);
        const va::Handle h = va::openFile(fixture(file), va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        expectTags(h, none);
        va::freeChannel(h);
    }
    const va::Handle h = va::openFile(fixture("tone.mp3"), va::kDecodeOnly);
    ASSERT_NE(h, 0u);
    // An identifier must match whole and in upper case. Two identifiers in a row or a pattern with
    // text between them are not expanded; they count as unknown.
    for (const char* id : { "", "%TITLE", "%titl", "TITL", "%TITL%ARTI", "%ARTI - %TITL" })
        EXPECT_EQ(va::readTag(h, id), "") << id;
    va::freeChannel(h);
    expectTags(0, none);
    // The handle was valid a moment ago, so this shows that freeing it also ends tag access
    // through it.
    expectTags(h, none); // freed
}

TEST(Tags, ModulesGiveTheirTitle)
{
    for (const char* file : { "tone.mod", "tone.xm" }) {
        SCOPED_TRACE(file);
        const va::Handle h = va::openModule(fixture(file), va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        // The title is the text a module supplies here; a field such as the album stays empty
        // instead of borrowing it.
        EXPECT_EQ(va::readTag(h, "%TITL"), "Vorn Test Module");
        EXPECT_EQ(va::readTag(h, "%ALBM"), "");
        va::freeChannel(h);
    }
}

// ---- Every tagging style a user's files arrive in ----------------------------------------------

namespace {

namespace tf = tagfixture;

// Valid UTF-8 without NUL bytes: what every caller may take for granted.
bool isCleanUtf8(const std::string& s)
{
    // Read as unsigned, since a plain char may be negative and would then pass the c < 0x80 test
    // for ASCII.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = p[i];
        // The lead byte gives the length of the sequence: 0xE6 masked with 0xF0 is 0xE0, so three
        // bytes. A continuation byte in this place, such as 0x80, matches no pattern and gives 0.
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
            : (c & 0xF8) == 0xF0                                                    ? 4
                                                                                    : 0;
        // The length is checked before the continuation bytes are read. A text ending in a lone
        // 0xC3 claims two bytes where one is left, and fails here.
        if (c == 0 || len == 0 || i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// For input whose exact result isn't fixed, this checks the two promises that hold regardless:
// well-formed text and a size limit counted in bytes, not characters.
void expectClean(const va::TagFields& t)
{
    for (const std::string* f :
        { &t.track, &t.title, &t.artist, &t.album, &t.genre, &t.year, &t.comment }) {
        EXPECT_TRUE(isCleanUtf8(*f)) << *f;
        EXPECT_LE(f->size(), va::kMaxTagTextBytes);
    }
}

// These texts must parse to -6.48, 0.988547, 1.25 and 1.0, which the style test compares as
// numbers. Changing one means changing the other.
const std::vector<std::pair<std::string, std::string>> kReplayGain {
    { "REPLAYGAIN_TRACK_GAIN", "-6.48 dB" },
    { "REPLAYGAIN_TRACK_PEAK", "0.988547" },
    { "replaygain_album_gain", "+1.25 dB" }, // taggers differ in letter case
    { "REPLAYGAIN_ALBUM_PEAK", "1.000000" },
};

} // namespace

TEST(Tags, EveryTaggingStyleGivesItsFieldsAsUtf8AndItsReplayGain)
{
    // Latin-1 can hold the accents, not the Japanese; ID3v1 holds 30 Latin-1 bytes a field.
    const std::string latin = "Caf\xc3\xa9 \xc3\x9c" "ber";
    const std::string wide = "\xe6\x9d\xb1\xe4\xba\xac Bj\xc3\xb6rk \xe2\x99\xab";
    // replayGain is false for a style with no place for free-form fields, which here is ID3v1
    // alone.
    struct Case {
        const char* name;
        tf::Style style;
        std::string text;
        bool replayGain;
    };
    const Case cases[] = {
        { "id3v1.mp3", tf::Style::Id3v1, latin, false },
        { "id3v23-latin1.mp3", tf::Style::Id3v23Latin1, latin, true },
        { "id3v23-utf16.mp3", tf::Style::Id3v23Utf16, wide, true },
        { "id3v24-utf8.mp3", tf::Style::Id3v24Utf8, wide, true },
        { "id3v24-utf16be.mp3", tf::Style::Id3v24Utf16Be, wide, true },
        { "ape.mp3", tf::Style::ApeOnMp3, wide, true },
        { "vorbis.ogg", tf::Style::OggVorbis, wide, true },
        { "vorbis.flac", tf::Style::FlacVorbis, wide, true },
        { "atoms.m4a", tf::Style::Mp4, wide, true },
        { "attributes.wma", tf::Style::Asf, wide, true },
        { "ape.wv", tf::Style::WavPackApe, wide, true },
    };
    const auto dir = tempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tf::TagSet set;
        // The longest ID3v1 text stays within its field: "Café Über" is 9 Latin-1 bytes, and "
        // Artist" brings it to 16 of 30. A longer suffix could be cut and fail the comparison.
        set.title = c.text + " Title";
        set.artist = c.text + " Artist";
        set.album = c.text;
        set.track = "7";
        set.year = "1999";
        // ID3v1 stores a genre as a number from a fixed list, so the name has to be one from that
        // list to come back.
        set.genre = "Jazz";
        set.comment = "Notes " + c.text;
        if (c.replayGain)
            set.extra = kReplayGain;
        const std::string path = (dir / c.name).string();
        ASSERT_TRUE(tf::writeTaggedCopy(c.style, path, set));

        const va::TagFields t = va::readFileTags(path);
        EXPECT_EQ(t.title, set.title);
        EXPECT_EQ(t.artist, set.artist);
        EXPECT_EQ(t.album, set.album);
        EXPECT_EQ(t.track, "7");
        EXPECT_EQ(t.year, "1999");
        EXPECT_EQ(t.genre, "Jazz");
        EXPECT_EQ(t.comment, set.comment);
        if (c.replayGain) {
            // Exact comparison works because the parsed text and the literal round to the same
            // double.
            EXPECT_EQ(t.trackGain, -6.48);
            EXPECT_EQ(t.trackPeak, 0.988547);
            EXPECT_EQ(t.albumGain, 1.25);
            EXPECT_EQ(t.albumPeak, 1.0);
        } else {
            // The gains and peaks are optionals, so this asks whether a value is present, not
            // whether it is zero.
            EXPECT_FALSE(t.trackGain || t.trackPeak || t.albumGain || t.albumPeak);
        }

        // A channel of the file reports the same, field by field.
        const va::Handle h = va::openFile(path, va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        // Tags come by two routes, from the path and from an open channel, and both must agree.
        const va::TagFields byChannel = va::readTags(h);
        EXPECT_EQ(byChannel.title, t.title);
        EXPECT_EQ(byChannel.comment, t.comment);
        EXPECT_EQ(byChannel.trackGain, t.trackGain);
        EXPECT_EQ(va::readTag(h, "%ARTI"), t.artist);
        va::freeChannel(h);
    }
}

TEST(Tags, ContentDecidesWhereTheTagsAreRead)
{
    // A FLAC file under an MP3 name plays as FLAC; its Vorbis comments are its tags.
    const auto dir = tempDir();
    // Only the name says MP3: the writer copies a FLAC base to this path, so a reader that trusted
    // the extension would miss the title.
    const std::string path = (dir / "misnamed.mp3").string();
    tf::TagSet set;
    set.title = "Really FLAC";
    ASSERT_TRUE(tf::writeTaggedCopy(tf::Style::FlacVorbis, path, set));
    EXPECT_EQ(va::readFileTags(path).title, "Really FLAC");
}

TEST(Tags, DamagedTagsGiveCleanShortTexts)
{
    const std::string megabyte(1024 * 1024, 'x');
    // Explicit lengths are needed because the literals contain NUL bytes. The first byte announces
    // UTF-16, and the eight after it spell "Song" low byte first, without the FF FE mark that
    // would say so.
    const std::string bomlessUtf16 = std::string("\x01", 1) + std::string("S\0o\0n\0g\0", 8);
    struct Case {
        const char* name;
        int version;
        std::vector<tf::RawFrame> frames;
        const char* title; // nullptr: only clean, not a given text
    };
    // Each body starts with its encoding byte, so "\0Before\0After" counts 1 + 6 + 1 + 5 = 13
    // bytes. The NUL inside that title must come back as a space. The empty frame is the other
    // case with a fixed result; for the rest it is enough that the text is clean and short.
    const Case cases[] = {
        { "NUL inside a Latin-1 title", 3,
            { { "TIT2", std::string("\0Before\0After", 13) } }, "Before After" },
        { "1 MB title", 4, { { "TIT2", std::string("\x03", 1) + megabyte } }, nullptr },
        { "invalid UTF-8", 4,
            { { "TIT2", std::string("\x03", 1) + "ok \xff\xfe bad \xc3" } }, nullptr },
        { "UTF-16 without byte-order mark", 3, { { "TIT2", bomlessUtf16 } }, nullptr },
        { "odd-length UTF-16", 3, { { "TIT2", std::string("\x01\xff\xfeS\0o", 6) } }, nullptr },
        { "frame larger than the tag", 3, { { "TIT2", std::string("\0Song", 5) } }, nullptr },
        { "empty frame", 4, { { "TIT2", std::string() }, { "TPE1", std::string() } }, "" },
        { "unknown encoding byte", 4, { { "TIT2", std::string("\x07Song", 5) } }, nullptr },
    };
    const auto dir = tempDir();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files are numbered because the case names are prose, and each case needs a file of its
        // own.
        const std::string path = (dir / ("damaged" + std::to_string(n++) + ".mp3")).string();
        std::vector<tf::RawFrame> frames = c.frames;
        ASSERT_TRUE(tf::writeRawId3v2Mp3(path, c.version, frames));
        // The writer always stores true sizes, so this case is damaged afterwards. It is picked by
        // its name, and renaming it in the table would silently skip the damage.
        if (std::string(c.name) == "frame larger than the tag") {
            // Claim 100000 bytes for the frame in a tag of a few bytes.
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            // The 10-byte tag header and the 4-byte frame id come first, so the size of the first
            // frame starts at offset 14. Version 3 stores it as plain big-endian: 00 01 86 A0 is
            // 100000. The stream closes at the end of this block, before the tags are read.
            f.seekp(14);
            f.write("\x00\x01\x86\xa0", 4);
        }
        const va::TagFields t = va::readFileTags(path);
        expectClean(t);
        if (c.title)
            EXPECT_EQ(t.title, c.title);
    }
    // Vorbis comments hold whatever bytes a writer put there.
    const std::string flac = (dir / "damaged.flac").string();
    // "TITLE=Be\0fore" has 13 bytes, and the length keeps the NUL in it. The four ReplayGain
    // values are each unusable in their own way: infinite, a peak of zero, far too low, and 300
    // nines, which still fit a double but are no sensible peak.
    ASSERT_TRUE(tf::writeRawVorbisCommentFlac(flac,
        { std::string("TITLE=Be\0fore", 13), "ARTIST=Caf\xe9 Latin-1", "ALBUM=" + megabyte,
            "REPLAYGAIN_TRACK_GAIN=+inf dB", "REPLAYGAIN_TRACK_PEAK=0",
            "REPLAYGAIN_ALBUM_GAIN=-1e9 dB", "REPLAYGAIN_ALBUM_PEAK=" + std::string(300, '9') }));
    const va::TagFields t = va::readFileTags(flac);
    expectClean(t);
    // Here the text ends at the NUL, unlike the ID3v2 title above, where the NUL became a space.
    EXPECT_EQ(t.title, "Be");
    // The text is plain ASCII, so the cut can fall exactly on the limit without splitting a
    // character.
    EXPECT_EQ(t.album.size(), va::kMaxTagTextBytes);
    EXPECT_FALSE(t.trackGain || t.trackPeak || t.albumGain || t.albumPeak);
}

TEST(Tags, FilesWithoutReadableTagsGiveEmptyFields)
{
    const auto dir = tempDir();
    // A folder with an audio name: the path exists, yet there is no file to read.
    std::filesystem::create_directories(dir / "folder.mp3");
    const std::string gone = (dir / "gone.mp3").string();
    // The braces fill only the first member, the title. The file is written and then removed, so
    // the path was once good.
    ASSERT_TRUE(tf::writeTaggedCopy(tf::Style::Id3v24Utf8, gone, { "Soon gone" }));
    std::filesystem::remove(gone);
    // Besides files without tags, the list holds a missing file, a folder, a URL and an empty
    // path. All of them must give empty fields rather than an error.
    for (const std::string& path :
        { fixture("empty.mp3").string(), fixture("empty.flac").string(),
            fixture("textfile.mp3").string(), gone,
            (dir / "folder.mp3").string(), std::string("http://127.0.0.1:9/x.mp3"),
            std::string() }) {
        SCOPED_TRACE(path);
        const va::TagFields t = va::readFileTags(path);
        for (const char* id : { "%TRCK", "%TITL", "%ARTI", "%ALBM", "%GNRE", "%YEAR", "%CMNT" })
            EXPECT_EQ(t.field(id), "") << id;
        EXPECT_FALSE(t.trackGain || t.trackPeak || t.albumGain || t.albumPeak);
    }
    // Random bytes under audio names: whatever comes out is clean.
    for (const char* name : { "random.mp3", "random.ogg", "random.flac", "random.wav",
             "random.m4a", "random.mod", "random.xm", "truncated.mp3", "truncated.flac",
             "truncated.ogg" }) {
        SCOPED_TRACE(name);
        // Random or cut-off data may happen to look like a tag, so no particular text is expected,
        // only a clean one.
        expectClean(va::readFileTags(fixture(name).string()));
    }
}

TEST(Tags, ModuleFilesGiveTheirTitleWithoutAChannel)
{
    for (const char* file : { "tone.mod", "tone.xm" }) {
        SCOPED_TRACE(file);
        // Modules go through the same call as other files here, with no openModule() before it.
        const va::TagFields t = va::readFileTags(fixture(file).string());
        EXPECT_EQ(t.title, "Vorn Test Module");
        EXPECT_EQ(t.comment, "");
    }
}

TEST(Tags, ReplayGainNumbers)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // Accepted are spaces around the text, one sign, and a dB unit in either letter case, with or
    // without a space before it. A unit alone, a decimal comma, a second sign or text after the
    // unit makes the whole string invalid instead of giving the part that parsed.
    const Case cases[] = {
        { "-6.48 dB", -6.48 },
        { "+1.5", 1.5 },
        { "  -6.48dB  ", -6.48 },
        { "0.988547", 0.988547 },
        { "3 DB", 3.0 },
        { "", std::nullopt },
        { "dB", std::nullopt },
        { "abc", std::nullopt },
        { "+inf dB", std::nullopt },
        { "nan", std::nullopt },
        { "-1e9 dB", std::nullopt },
        { "1,5 dB", std::nullopt },
        { "+-1", std::nullopt },
        { "1.5 dB extra", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(va::parseReplayGainNumber(c.text), c.expected) << c.text;
}

TEST(Tags, ReplayGainOutsideSaneRangesIsLeftOut)
{
    const auto dir = tempDir();
    const std::string path = (dir / "loud.ogg").string();
    tf::TagSet set;
    // Both track values fall outside the accepted ranges and both album values inside: a gain of
    // 64 dB and a tiny positive peak are kept. Each value is judged by itself, so a bad track gain
    // doesn't cost the album its own.
    set.extra = { { "REPLAYGAIN_TRACK_GAIN", "-100 dB" }, { "REPLAYGAIN_TRACK_PEAK", "-0.5" },
        { "REPLAYGAIN_ALBUM_GAIN", "64 dB" }, { "REPLAYGAIN_ALBUM_PEAK", "0.000001" } };
    ASSERT_TRUE(tf::writeTaggedCopy(tf::Style::OggVorbis, path, set));
    const va::TagFields t = va::readFileTags(path);
    EXPECT_FALSE(t.trackGain);
    EXPECT_FALSE(t.trackPeak);
    EXPECT_EQ(t.albumGain, 64.0);
    EXPECT_EQ(t.albumPeak, 0.000001);
}
