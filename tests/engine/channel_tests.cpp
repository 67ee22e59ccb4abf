// Channels: types, lengths, exact seeking, bad input and misuse of handles.
#include <atomic>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine_test_util.h"
#include "vornaudio/engine.h"

using namespace enginetest;
namespace va = vornaudio;
namespace fs = std::filesystem;

namespace {

// Tries the file as a stream first and as a module second, so a test table can mix both kinds. The
// flags go to both attempts. The result is 0 when neither opener accepts the file, and callers
// must check for that before using the handle.
va::Handle openAny(const std::string& path, std::uint32_t flags = 0)
{
    va::Handle h = va::openFile(path, flags);
    return h ? h : va::openModule(path, flags);
}

// Decodes a decode-only channel to its end; returns the frames read.
std::int64_t decodeAll(va::Handle h, int channels)
{
    // The buffer size affects just the number of decode calls, since the loop adds up the bytes
    // that each call reports.
    std::vector<char> buffer(16384);
    std::int64_t bytes = 0;
    for (;;) {
        const auto n = va::decode(h, buffer.data(), buffer.size());
        // End of data and a failed call both leave the loop here. A decode error therefore shows
        // up as too few frames, which the callers' length checks catch.
        if (n <= 0)
            break;
        bytes += n;
    }
    // The engine counts in bytes of 16-bit samples, so a frame takes 2 bytes per channel. A 3 s
    // stereo file at 44100 Hz gives 529200 bytes, and 529200 / 4 = 132300 frames.
    return bytes / (2 * channels);
}

} // namespace

TEST(Channels, EveryFixtureFormatOpensWithItsTypeAndLength)
{
    struct Case {
        const char* file;
        std::uint32_t type;
        double seconds;
        bool music;
    };
    // FLAC, AAC, Opus and the other formats without a type of their own share kStreamOther. The
    // two modules last 4.08 s because their length follows from their patterns and tempo, not from
    // a chosen duration.
    const Case cases[] = {
        { "tone.mp3", va::ctype::kStreamMp3, 3.0, false },
        { "tone.mp2", va::ctype::kStreamMp2, 3.0, false },
        { "tone.ogg", va::ctype::kStreamOgg, 3.0, false },
        { "tone.wav", va::ctype::kStreamWav, 3.0, false },
        { "left.wav", va::ctype::kStreamWav, 3.0, false },
        { "tone.flac", va::ctype::kStreamOther, 3.0, false },
        { "tone.fla", va::ctype::kStreamOther, 3.0, false },
        { "tone.m4a", va::ctype::kStreamOther, 3.0, false },
        { "tone.mp4", va::ctype::kStreamOther, 3.0, false },
        { "tone.aac", va::ctype::kStreamOther, 3.0, false },
        { "tone.ac3", va::ctype::kStreamOther, 3.0, false },
        { "tone.wma", va::ctype::kStreamOther, 3.0, false },
        { "tone.aiff", va::ctype::kStreamOther, 3.0, false },
        { "tone.aif", va::ctype::kStreamOther, 3.0, false },
        { "tone.wv", va::ctype::kStreamOther, 3.0, false },
        { "tone.tta", va::ctype::kStreamOther, 3.0, false },
        { "tone.opus", va::ctype::kStreamOther, 3.0, false },
        { "tone.spx", va::ctype::kStreamOther, 3.0, false },
        { "long.mp3", va::ctype::kStreamMp3, 60.0, false },
        { "tone.mod", va::ctype::kMusicMod, 4.08, true },
        { "tone.xm", va::ctype::kMusicXm, 4.08, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = fixture(c.file);
        // Checked apart from the open, so a fixture that was not generated is not mistaken for a
        // format the engine refuses.
        ASSERT_TRUE(fs::exists(path));
        const va::Handle h = openAny(path, va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(va::channelType(h), c.type);
        EXPECT_EQ(va::isMusic(h), c.music);
        // Whole seconds are what the player shows: they must be exact.
        const double seconds = va::bytesToSeconds(h, va::length(h));
        // The cast drops the fraction, so 4.08 must give 4. A 3 s file reported as 2.99 s would
        // pass the tolerance below but fail here, because it would show as 2.
        EXPECT_EQ(static_cast<int>(seconds), static_cast<int>(c.seconds));
        EXPECT_NEAR(seconds, c.seconds, 0.15);
        // Opening must not consume any data. The full decode below also relies on starting at byte
        // 0.
        EXPECT_EQ(va::position(h), 0);
        EXPECT_FALSE(va::play(h)); // decode channels have no output
        // Leaves out the 60 s file, which would be decoded in full for little gain.
        if (c.seconds < 10) {
            // The decoded data is as long as the reported length.
            // (libopenmpt renders a little past its own estimate of a module's length.)
            const std::int64_t frames = va::length(h) / 4; // every fixture is stereo
            // The tolerance is in frames: 0.06 s is 2646 frames for streams, and 0.15 s is 6615
            // frames for modules.
            EXPECT_NEAR(static_cast<double>(decodeAll(h, 2)), static_cast<double>(frames),
                44100 * (c.music ? 0.15 : 0.06));
        }
        EXPECT_TRUE(va::freeChannel(h));
    }
}

// The two openers must not overlap. openAny depends on this: if openFile accepted a module, the
// fallback would not be reached and the type and isMusic checks would see a stream.
TEST(Channels, ModulesDoNotOpenAsStreamsNorStreamsAsModules)
{
    EXPECT_EQ(va::openFile(fixture("tone.mod"), va::kDecodeOnly), 0u);
    EXPECT_EQ(va::openFile(fixture("tone.xm"), va::kDecodeOnly), 0u);
    EXPECT_EQ(va::openModule(fixture("tone.mp3"), va::kDecodeOnly), 0u);
    EXPECT_EQ(va::openModule(fixture("tone.wav"), va::kDecodeOnly), 0u);
}

TEST(Channels, SeekingLandsOnTheExactSample)
{
    // After a seek to 2 s of a 3 s file, exactly the last second remains.
    struct Case {
        const char* file;
        double tolerance; // seconds
    };
    // Formats that store plain or lossless samples must land within a few frames, lossy ones
    // within a few hundredths of a second. Modules get the widest margin because their length is
    // an estimate.
    const Case cases[] = {
        { "tone.wav", 0.0001 },
        { "tone.flac", 0.0001 },
        { "tone.ogg", 0.005 },
        { "tone.m4a", 0.03 },
        { "tone.mp3", 0.03 },
        { "tone.mod", 0.12 },
        { "tone.xm", 0.12 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const va::Handle h = openAny(fixture(c.file), va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        // Taken from the reported length instead of a fixed 3 s, so the same arithmetic serves
        // modules too: a 4.08 s module should have about 2.08 s left after the seek.
        const double total = va::bytesToSeconds(h, va::length(h));
        ASSERT_TRUE(va::setPosition(h, va::secondsToBytes(h, 2.0)));
        // The position must equal the requested byte offset exactly in every format, 352800 for 2
        // s of 44100 Hz stereo. The tolerance applies to the decoded data, not to the reported
        // position.
        EXPECT_EQ(va::position(h), va::secondsToBytes(h, 2.0));
        const double rest = decodeAll(h, 2) / 44100.0;
        // The extra 0.001 s, about 44 frames, absorbs rounding between bytes, frames and seconds.
        EXPECT_NEAR(rest, total - 2.0, c.tolerance + 0.001);
        // Decoding must move the position along. After the last block it has to stand within 0.05
        // s of the end, or a progress display would stop short.
        EXPECT_GE(va::position(h), va::secondsToBytes(h, total - 0.05));
        // Back to the start: the whole file again.
        ASSERT_TRUE(va::setPosition(h, 0));
        EXPECT_NEAR(decodeAll(h, 2) / 44100.0, total, c.tolerance + 0.03);
        va::freeChannel(h);
    }
}

TEST(Channels, BytesAndSecondsConvertInTheChannelsOwnFormat)
{
    const va::Handle h = va::openFile(fixture("tone.wav"), va::kDecodeOnly);
    ASSERT_NE(h, 0u);
    // 3 s * 44100 frames * 4 bytes per stereo frame = 529200 bytes. The WAV fixture has no encoder
    // padding, so the value can be compared exactly.
    EXPECT_EQ(va::length(h), 3 * 44100 * 4);
    EXPECT_EQ(va::secondsToBytes(h, 1.0), 44100 * 4);
    EXPECT_DOUBLE_EQ(va::bytesToSeconds(h, 44100 * 4 * 2), 2.0);
    // Negative input gives -1 in both directions. A failed length or position, itself -1, can thus
    // be passed straight into a conversion and still be recognised as a failure.
    EXPECT_EQ(va::bytesToSeconds(h, -1), -1);
    EXPECT_EQ(va::secondsToBytes(h, -1), -1);
    va::freeChannel(h);
}

TEST(Channels, BrokenFilesFailToOpenOrPlayWhatTheyCanAndEnd)
{
    const fs::path dir = tempDir();
    // A real file under a wrong name, a directory, a name that does not exist.
    fs::copy_file(fixture("tone.ogg"), dir / "ogg_named.mp3");
    fs::copy_file(fixture("tone.mp3"), dir / "mp3_named.mod");
    fs::create_directories(dir / "folder.mp3");
    // A module whose sample claims far more data than the file holds.
    {
        std::ifstream in(fixture("tone.mod"), std::ios::binary);
        std::vector<char> mod { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        // 1084 bytes is the header of a 31-sample MOD file. The edits below index into it, so a
        // shorter fixture must stop the test first.
        ASSERT_GT(mod.size(), 1084u);
        // The title takes 20 bytes and the sample's name 22, so its length field starts at byte
        // 42. 0xffff words claim 131070 bytes of sample data.
        mod[20 + 22] = static_cast<char>(0xff); // sample 1 length (words), big-endian
        mod[20 + 23] = static_cast<char>(0xff);
        // Keeps the header and one pattern of 64 rows, 4 channels and 4 bytes per note, 2108 bytes
        // in all. The claimed sample data is therefore absent.
        mod.resize(1084 + 64 * 4 * 4);
        // The temporary stream is closed at the end of this statement, so the data is on disk
        // before the file is opened below.
        std::ofstream(dir / "absurd.mod", std::ios::binary).write(mod.data(), mod.size());
    }
    const std::vector<fs::path> files = {
        fixture("truncated.mp3"),
        fixture("truncated.flac"),
        fixture("truncated.ogg"),
        fixture("empty.mp3"),
        fixture("empty.mod"),
        fixture("empty.flac"),
        fixture("random.mp3"),
        fixture("random.ogg"),
        fixture("random.flac"),
        fixture("random.wav"),
        fixture("random.mod"),
        fixture("random.xm"),
        fixture("random.it"),
        fixture("random.s3m"),
        fixture("random.m4a"),
        fixture("textfile.mp3"),
        dir / "ogg_named.mp3",
        dir / "mp3_named.mod",
        dir / "folder.mp3",
        dir / "absurd.mod",
        dir / "missing.mp3",
    };
    DiskOutput out;
    ASSERT_TRUE(out.open());
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        // Opened without kDecodeOnly, because a file that does open has to be played to its end
        // through the output.
        const va::Handle h = openAny(f);
        // Refusing a broken file is a valid outcome. What is not allowed is a channel that opens
        // and then hangs or fails to report its end.
        if (!h)
            continue;
        // Atomic, so that the callback may count from another thread while this one polls. It is
        // captured by reference, so the channel must be freed before the loop body ends.
        std::atomic<int> ends { 0 };
        ASSERT_NE(va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; }), 0u);
        ASSERT_TRUE(va::play(h));
        // Broken data must still lead to an End event. The long limit leaves room for files that
        // play for their full length.
        EXPECT_TRUE(waitFor([&] { return ends.load() == 1; }, std::chrono::seconds(30)));
        EXPECT_EQ(va::state(h), va::State::Stopped);
        EXPECT_TRUE(va::freeChannel(h));
    }
    // Files opened as what they are, whatever their names say.
    const va::Handle ogg = va::openFile(dir / "ogg_named.mp3", va::kDecodeOnly);
    EXPECT_EQ(va::channelType(ogg), va::ctype::kStreamOgg);
    va::freeChannel(ogg);
    // These must be refused outright, while the loop above would also have accepted a channel that
    // plays and ends.
    EXPECT_EQ(va::openFile(dir / "folder.mp3"), 0u);
    EXPECT_EQ(va::openFile(fixture("empty.mp3")), 0u);
    EXPECT_EQ(va::openModule(fixture("empty.mod")), 0u);
}

TEST(Channels, UnreadableFilesDoNotOpen)
{
    // Permission bits do not stop root from reading, so the opens below would succeed and the test
    // would fail for the wrong reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const fs::path f = tempDir() / "locked.mp3";
    fs::copy_file(fixture("tone.mp3"), f);
    fs::permissions(f, fs::perms::none);
    EXPECT_EQ(va::openFile(f, va::kDecodeOnly), 0u);
    EXPECT_EQ(va::openModule(f, va::kDecodeOnly), 0u);
}

TEST(Channels, EveryCallOnABadHandleFailsHarmlessly)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    // Freed before the live channel is opened, so an engine that recycled handles would be likely
    // to hand the same value out again and fail the check below.
    const va::Handle freed = va::openFile(fixture("tone.mp3"));
    ASSERT_NE(freed, 0u);
    ASSERT_TRUE(va::freeChannel(freed));
    const va::Handle live = va::openFile(fixture("tone.mp3"));
    ASSERT_NE(live, 0u);
    EXPECT_NE(live, freed); // a freed handle is never reused for a new channel
    struct Case {
        const char* name;
        va::Handle handle;
    };
    const Case cases[] = {
        { "zero", 0 },
        { "freed", freed },
        { "never issued", 0xdeadbeef },
        { "next to a live one", live + 1000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const va::Handle h = c.handle;
        EXPECT_FALSE(va::play(h));
        EXPECT_FALSE(va::play(h, true));
        EXPECT_FALSE(va::pause(h));
        EXPECT_FALSE(va::stop(h));
        // A bad handle reads as Stopped, just like a channel that has ended. Callers that must
        // tell them apart need a call with a distinct failure value, such as length with -1.
        EXPECT_EQ(va::state(h), va::State::Stopped);
        EXPECT_EQ(va::length(h), -1);
        EXPECT_EQ(va::position(h), -1);
        EXPECT_FALSE(va::setPosition(h, 0));
        EXPECT_EQ(va::bytesToSeconds(h, 100), -1);
        EXPECT_EQ(va::secondsToBytes(h, 1), -1);
        EXPECT_EQ(va::level(h), va::kNoLevel);
        EXPECT_EQ(va::channelType(h), 0u);
        EXPECT_FALSE(va::isMusic(h));
        EXPECT_EQ(va::setSync(h, va::SyncType::End, [](va::Handle) { }), 0u);
        EXPECT_FALSE(va::removeSync(h, 1));
        EXPECT_FALSE(va::metaTag(h).has_value());
        char buffer[64];
        EXPECT_EQ(va::decode(h, buffer, sizeof buffer), -1);
        EXPECT_FALSE(va::freeChannel(h));
        if (h != 0) // 0 means every plug-in there
            EXPECT_FALSE(va::freePlugin(h));
    }
    // The live channel was not disturbed by any of it.
    EXPECT_TRUE(va::play(live));
    EXPECT_EQ(va::state(live), va::State::Playing);
    // 0 is what setSync returns on failure, so it must not match any sync, even on a valid
    // channel.
    EXPECT_FALSE(va::removeSync(live, 0));
    EXPECT_EQ(va::decode(live, nullptr, 0), -1); // not a decode channel
    EXPECT_TRUE(va::freeChannel(live));
}

TEST(Channels, OptionsKeepTheirRanges)
{
    struct Case {
        va::Option option;
        int value;
        bool accepted;
    };
    // The rows run in order and each accepted value stays set, so a rejected row is compared with
    // what the earlier rows left behind.
    const Case cases[] = {
        { va::Option::StreamVolume, 0, true },
        { va::Option::StreamVolume, 10000, true },
        { va::Option::StreamVolume, 10001, false },
        { va::Option::MusicVolume, -1, false },
        { va::Option::MusicVolume, 5000, true },
        { va::Option::NetTimeoutMs, 10000, true },
        { va::Option::NetTimeoutMs, -5, false },
        { va::Option::NetPassiveFtp, 0, true },
        { va::Option::NetPassiveFtp, 1, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.option));
        const int before = va::option(c.option);
        EXPECT_EQ(va::setOption(c.option, c.value), c.accepted);
        // A value out of range is rejected, not clamped: after 10000 was accepted, 10001 leaves
        // the volume at 10000.
        EXPECT_EQ(va::option(c.option), c.accepted ? c.value : before);
    }
    // Options belong to the engine and not to a channel, so the volumes changed above would
    // otherwise carry over into later tests in this process.
    va::setOption(va::Option::StreamVolume, 10000);
    va::setOption(va::Option::MusicVolume, 10000);
    // The upper 16 bits hold the major and minor version, one byte each. The lower half is left
    // free to change.
    EXPECT_EQ(va::version() >> 16, 0x0204u);
}

TEST(Channels, FilesThatVanishOrShrinkWhilePlayingEnd)
{
    // Works on copies, because the cases delete and cut the files they play.
    const fs::path dir = tempDir();
    fs::copy_file(fixture("tone.mp3"), dir / "vanishing.mp3");
    fs::copy_file(fixture("long.flac"), dir / "shrinking.flac");
    DiskOutput out;
    ASSERT_TRUE(out.open());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        { "vanishing.mp3", [](const fs::path& p) { fs::remove(p); } },
        { "shrinking.flac", [](const fs::path& p) { fs::resize_file(p, 20000); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const va::Handle h = va::openFile(dir / c.name);
        ASSERT_NE(h, 0u);
        std::atomic<int> ends { 0 };
        // Set before play, so an early end cannot slip by uncounted.
        va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; });
        ASSERT_TRUE(va::play(h));
        // Runs after play has succeeded, so the file changes under a channel that already has it
        // open.
        c.change(dir / c.name);
        // A seek makes the decoder read where the data was.
        va::setPosition(h, va::secondsToBytes(h, 2.0));
        EXPECT_TRUE(waitFor([&] { return ends.load() == 1; }));
        EXPECT_TRUE(va::freeChannel(h));
    }
}
