// The libgme plug-in, loaded by the engine, plays a generated VGM file.
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

using namespace enginetest;
namespace va = vornaudio;
namespace fs = std::filesystem;

namespace {

// Stores x little-endian over four bytes already in v, so 0x150 at 0x08 becomes 50 01 00 00. It
// never grows the vector: the bytes from at to at + 3 must exist before the call.
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// Widens each character to a UTF-16LE unit by adding a zero high byte, which is right for ASCII
// only. The terminator is written even for an empty string, so a blank GD3 field still takes two
// bytes and keeps the later fields in place.
void appendUtf16(std::vector<std::uint8_t>& v, const std::string& ascii)
{
    for (char c : ascii) {
        v.push_back(static_cast<std::uint8_t>(c));
        v.push_back(0);
    }
    v.push_back(0);
    v.push_back(0);
}

// A VGM 1.50 file: the SN76489 plays 440 Hz at full volume for `seconds`, then the data ends.
// A GD3 block names it.
fs::path writeVgm(const fs::path& dir, int seconds)
{
    std::vector<std::uint8_t> v(0x40, 0);
    v[0] = 'V';
    v[1] = 'g';
    v[2] = 'm';
    v[3] = ' ';
    put32(v, 0x08, 0x150);
    put32(v, 0x0C, 3579545); // SN76489 clock
    // Must agree with the waits written below: 2 seconds give 88200 samples, the length the test
    // later expects as 2 s.
    put32(v, 0x18, 44100u * seconds); // total samples
    put32(v, 0x24, 60);
    v[0x28] = 0x09; // noise feedback
    v[0x2A] = 16; // shift register width
    // VGM offsets count from the field that holds them, so data at 0x40 is stored here as 0x0C.
    put32(v, 0x34, 0x40 - 0x34); // data right after the header
    // Channel 0 period 254 (3579545 / (32 * 254) = 440 Hz), attenuation 0.
    for (std::uint8_t b : { 0x8E, 0x0F, 0x90 }) {
        // Every chip byte needs its own 0x50 command. 0x8E selects the channel 0 period with low
        // bits 14, 0x0F adds 15 * 16, giving 254, and 0x90 sets the attenuation.
        v.push_back(0x50);
        v.push_back(b);
    }
    for (int i = 0; i < seconds; ++i) {
        // The operand is little-endian: 44 AC is 0xAC44, or 44100, one second per pass.
        v.push_back(0x61); // wait 44100 samples
        v.push_back(0x44);
        v.push_back(0xAC);
    }
    v.push_back(0x66); // end of data
    const std::size_t gd3 = v.size();
    std::vector<std::uint8_t> strings;
    // GD3 fields are known by position alone, so the blanks for the untranslated names must stay.
    for (const char* s : { "Vorn Beep", "", "Vorn Game", "", "Sega Master System", "",
             "Vorn Author", "", "2024", "", "" })
        appendUtf16(strings, s);
    // The last four zeros hold the place of the string length, filled in by the next line.
    v.insert(v.end(), { 'G', 'd', '3', ' ', 0, 1, 0, 0, 0, 0, 0, 0 });
    put32(v, gd3 + 8, static_cast<std::uint32_t>(strings.size()));
    v.insert(v.end(), strings.begin(), strings.end());
    put32(v, 0x14, static_cast<std::uint32_t>(gd3 - 0x14));
    // Counts from offset 4 to the end of the file, so it has to follow the last insert.
    put32(v, 0x04, static_cast<std::uint32_t>(v.size() - 4));
    const fs::path path = dir / "beep.vgm";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // a caller opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), v.size());
    return path;
}

} // namespace

TEST(GmePlugin, LoadsPlaysAGeneratedVgmAndFrees)
{
    ASSERT_TRUE(fs::exists(VORN_GME_PLUGIN));
    const fs::path vgm = writeVgm(tempDir(), 2);
    // Without the plug-in nothing in the engine plays it.
    EXPECT_EQ(va::openFile(vgm, va::kDecodeOnly), 0u);

    const std::uint32_t plugin = va::loadPlugin(VORN_GME_PLUGIN);
    ASSERT_NE(plugin, 0u);

    const va::Handle probe = va::openFile(vgm, va::kDecodeOnly);
    ASSERT_NE(probe, 0u);
    EXPECT_EQ(va::channelType(probe), va::ctype::kPlugin);
    EXPECT_FALSE(va::isMusic(probe));
    // The cast drops the fraction, so a length just under 2 s would fail.
    EXPECT_EQ(static_cast<int>(va::bytesToSeconds(probe, va::length(probe))), 2);
    EXPECT_EQ(va::readTag(probe, "%TITL"), "Vorn Beep");
    EXPECT_EQ(va::readTag(probe, "%ARTI"), "Vorn Author");
    EXPECT_EQ(va::readTag(probe, "%ALBM"), "Vorn Game");
    // The GD3 block has no track number, and a missing tag reads as an empty string.
    EXPECT_EQ(va::readTag(probe, "%TRCK"), "");
    // Exact seeking through the plug-in: after 1.5 s of 2 s, half a second remains.
    ASSERT_TRUE(va::setPosition(probe, va::secondsToBytes(probe, 1.5)));
    std::vector<char> buffer(8192);
    std::int64_t rest = 0;
    // Reads until decode returns zero or less; the sum must match to the byte, so a seek that
    // lands slightly off fails.
    for (std::int64_t n; (n = va::decode(probe, buffer.data(), buffer.size())) > 0;)
        rest += n;
    EXPECT_EQ(rest, va::secondsToBytes(probe, 0.5));
    va::freeChannel(probe);

    DiskOutput out;
    ASSERT_TRUE(out.open());
    const va::Handle h = va::openFile(vgm);
    ASSERT_NE(h, 0u);
    std::atomic<int> ends { 0 };
    // The counter is atomic because the callback may run on another thread while waitFor polls it.
    va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; });
    ASSERT_TRUE(va::play(h));
    ASSERT_TRUE(waitFor([&] { return ends.load() == 1; }));
    // Reaching the end of a song leaves the plug-in loaded, so the same file opens again.
    const va::Handle stillOpen = va::openFile(vgm);
    ASSERT_NE(stillOpen, 0u);
    va::closeOutput();
    const Analysis a = analyse(out.samples());
    EXPECT_GE(a.soundSeconds(), 1.9);
    EXPECT_LE(a.soundSeconds(), 2.1);
    EXPECT_GT(a.peakLeft, 1000);

    // Freeing the plug-in frees what it decodes, and its formats are gone.
    ASSERT_TRUE(out.open());
    const va::Handle playing = va::openFile(vgm);
    ASSERT_NE(playing, 0u);
    ASSERT_TRUE(va::play(playing));
    // Freed while the channel is still playing: its handle then reports length -1, and a second
    // free of the same plug-in returns false.
    EXPECT_TRUE(va::freePlugin(plugin));
    EXPECT_EQ(va::length(playing), -1);
    EXPECT_FALSE(va::freePlugin(plugin));
    EXPECT_EQ(va::openFile(vgm), 0u);
}

TEST(GmePlugin, FreeingEveryPluginWithZero)
{
    // Loading one library twice gives two separate handles, so the call with zero below has more
    // than one plug-in to free.
    const std::uint32_t a = va::loadPlugin(VORN_GME_PLUGIN);
    const std::uint32_t b = va::loadPlugin(VORN_GME_PLUGIN);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    const fs::path vgm = writeVgm(tempDir(), 1);
    const va::Handle h = va::openFile(vgm, va::kDecodeOnly);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(va::freePlugin(0));
    // Type 0 shows that the open channel went with its plug-in.
    EXPECT_EQ(va::channelType(h), 0u);
    EXPECT_FALSE(va::freePlugin(a));
    EXPECT_FALSE(va::freePlugin(b));
}

TEST(GmePlugin, FilesThatAreNoPluginsAreRefused)
{
    const fs::path dir = tempDir();
    std::ofstream(dir / "text.so") << "not a shared object";
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        { "missing", (dir / "missing.so").string() },
        { "text", (dir / "text.so").string() },
        { "folder", dir.string() },
        { "a library without the entry point", "libc.so.6" },
        { "empty", "" },
    };
    // Each path must yield 0, whether loading itself fails or, as with libc.so.6, a real library
    // lacks the entry point.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(va::loadPlugin(c.path), 0u);
    }
}
