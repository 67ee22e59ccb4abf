// What comes out of the output: read back from SDL's disk driver.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "engine_test_util.h"
#include "vornaudio/engine.h"

using namespace enginetest;
namespace va = vornaudio;

namespace {

// A 16-bit 44100 Hz stereo WAV holding one constant frame: sums of such channels are exact.
std::filesystem::path writeConstantWav(const std::string& name, std::int16_t left,
    std::int16_t right, double seconds)
{
    // The fraction of a frame is cut off; 1.5 seconds gives 66150 frames and, at two 16-bit
    // samples each, 264600 data bytes.
    const auto frames = static_cast<std::uint32_t>(seconds * 44100);
    const std::uint32_t dataBytes = frames * 4;
    // Writes the low byte first whatever the host's byte order, as WAV requires: 44100 (0xAC44)
    // becomes 44 AC 00 00.
    auto le32 = [](std::ofstream& o, std::uint32_t v) {
        const char b[4] = { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
        o.write(b, 4);
    };
    auto le16 = [](std::ofstream& o, std::uint16_t v) {
        const char b[2] = { char(v), char(v >> 8) };
        o.write(b, 2);
    };
    const auto path = tempDir() / name;
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data header make the 36.
    le32(o, 36 + dataBytes);
    o.write("WAVEfmt ", 8);
    // Length of the format fields that follow, up to the "data" mark.
    le32(o, 16);
    le16(o, 1); // PCM
    le16(o, 2);
    le32(o, 44100);
    // Bytes per second, then bytes per frame: both must agree with two channels of 16 bits.
    le32(o, 44100 * 4);
    le16(o, 4);
    le16(o, 16);
    o.write("data", 4);
    le32(o, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The cast keeps the bit pattern of negative samples: -5000 is stored as 0xEC78.
        le16(o, static_cast<std::uint16_t>(left));
        le16(o, static_cast<std::uint16_t>(right));
    }
    // The stream closes on return, so the file is complete before the caller opens it.
    return path;
}

} // namespace

// Plays each file to its end through the disk driver, then measures the length and peaks of what
// was written. The lossy and lossless files go through the same checks, so a decoder that drops or
// adds sound shows up as a wrong length.
TEST(Output, ToneComesOutWithItsLengthAndTheVolumeScalesIt)
{
    struct Case {
        const char* file;
        int volume;
        double seconds;
        int peak; // expected peak of the 0.5 amplitude tone
    };
    // Volume runs to 10000 for full level and scales linearly: 0.5 of 32768 is 16384, 5000 halves
    // that to 8192 and 2500 leaves a quarter, 4096.
    const Case cases[] = {
        { "tone.wav", 10000, 3.0, 16384 },
        { "tone.wav", 5000, 3.0, 8192 },
        { "tone.mp3", 10000, 3.0, 15570 }, // the encoder leaves a peak of 0.475
        { "tone.flac", 2500, 3.0, 4096 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.volume));
        ASSERT_TRUE(std::filesystem::exists(fixture(c.file)));
        DiskOutput out;
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(va::setOption(va::Option::StreamVolume, c.volume));
        const va::Handle h = va::openFile(fixture(c.file));
        ASSERT_NE(h, 0u);
        EXPECT_EQ(playToEnd(h), 1);
        // Close before reading the samples back, so the driver has no more to write to the file.
        va::closeOutput();
        const Analysis a = analyse(out.samples());
        EXPECT_NEAR(a.soundSeconds(), c.seconds, 0.06);
        // The margin is 4 percent plus a fixed 40 steps, which keeps it usable for low peaks:
        // about 695 at 16384 and 204 at 4096.
        EXPECT_NEAR(a.peakLeft, c.peak, c.peak * 0.04 + 40);
        EXPECT_NEAR(a.peakRight, c.peak, c.peak * 0.04 + 40);
    }
    // The volume is engine-wide and outlives the output, so it goes back to full for the tests
    // that follow.
    va::setOption(va::Option::StreamVolume, 10000);
}

// Constant samples make the mix predictable to the last bit, so the frames are compared for
// equality and no tolerance is needed.
TEST(Output, ChannelsPlayingTogetherAreSummedScaledAndClipped)
{
    // Three constant channels; the frame where all three sound is their scaled sum, cut to
    // 16 bits, and each channel's level is its own part of it.
    struct Part {
        std::int16_t left, right;
    };
    // The left sides add up to 36000, beyond 16 bits. The right sides mix signs, 3000 - 5000 +
    // 3000 = 1000, so a mixer that summed magnitudes or clipped too early would be noticed.
    const Part parts[] = { { 12000, 3000 }, { 12000, -5000 }, { 12000, 3000 } };
    struct Case {
        int volume;
        Part all; // the three together
        // Left in the low 16 bits and right in the high 16. It shows the channel's share after the
        // volume, so the clipping of the sum does not touch it.
        std::uint32_t firstLevel; // level of the first channel
    };
    // At half volume the left sum is 18000 and fits, which shows that scaling comes before the cut
    // to 16 bits; cutting first would give about 16383.
    const Case cases[] = {
        { 10000, { 32767, 1000 }, 12000u | (3000u << 16) }, // the left side clips
        { 5000, { 18000, 500 }, 6000u | (1500u << 16) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("volume " + std::to_string(c.volume));
        DiskOutput out;
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(va::setOption(va::Option::StreamVolume, c.volume));
        std::vector<va::Handle> handles;
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            const auto file = writeConstantWav("constant" + std::to_string(i) + ".wav",
                parts[i].left, parts[i].right, 1.5);
            handles.push_back(va::openFile(file.string()));
            ASSERT_NE(handles.back(), 0u);
        }
        // All files are opened before the first play, which keeps the starts close together. Each
        // lasts 1.5 seconds, so the starts may drift by less than half a second for the overlap
        // demanded below.
        for (const auto h : handles)
            ASSERT_TRUE(va::play(h));
        EXPECT_TRUE(waitFor([&] { return va::level(handles[0]) == c.firstLevel; }));
        // The channels are equally long and this one started last, so its stop marks the end of
        // the mix.
        EXPECT_TRUE(waitFor([&] { return va::state(handles[2]) == va::State::Stopped; }));
        for (const auto h : handles)
            va::freeChannel(h);
        va::closeOutput();
        const auto samples = out.samples();
        std::size_t together = 0;
        // Samples are interleaved left then right; the i + 1 bound keeps a trailing odd sample
        // from being read as a pair.
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
            if (samples[i] == c.all.left && samples[i + 1] == c.all.right)
                ++together;
        }
        // Frames where one or two channels sound do not match: two of them give 24000 on the left
        // at full volume. A count over 44100 is therefore more than a second of all three at the
        // output's rate.
        EXPECT_GT(together, 44100u) << "a second of the three channels at once";
    }
    va::setOption(va::Option::StreamVolume, 10000);
}

TEST(Output, ModulesFollowTheMusicVolumeAndStreamsTheStreamVolume)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    ASSERT_TRUE(va::setOption(va::Option::StreamVolume, 10000));
    // The two volumes are set to opposite extremes, so a module that followed the stream volume
    // would be heard at once.
    ASSERT_TRUE(va::setOption(va::Option::MusicVolume, 0));
    const va::Handle music = va::openModule(fixture("tone.mod"));
    ASSERT_NE(music, 0u);
    EXPECT_TRUE(va::isMusic(music));
    ASSERT_TRUE(va::play(music));
    ASSERT_TRUE(waitFor([&] { return va::position(music) > 0; })); // blocks have been mixed
    const auto silent = va::level(music);
    // Silence and "no level" are different answers; the channel has to be playing and measured as
    // 0.
    ASSERT_NE(silent, va::kNoLevel);
    EXPECT_EQ(silent, 0u);
    // Now the extremes are swapped, and sound can come from the music volume alone. The level is
    // polled because blocks mixed at the old volume may still be on their way.
    ASSERT_TRUE(va::setOption(va::Option::MusicVolume, 10000));
    ASSERT_TRUE(va::setOption(va::Option::StreamVolume, 0));
    EXPECT_TRUE(waitFor([&] { return (va::level(music) & 0xffff) > 1000; }));
    va::freeChannel(music);
    // The music volume already stands at full, so the stream volume is the one left to restore.
    va::setOption(va::Option::StreamVolume, 10000);
}

// Uses a tone on the left side alone, so that swapped or merged sides show both in the live levels
// and in the recorded output.
TEST(Output, LevelsShowEachSideAndNothingWhenNotPlaying)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    va::setOption(va::Option::StreamVolume, 10000);
    const va::Handle h = va::openFile(fixture("left.wav"));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(va::level(h), va::kNoLevel); // not yet playing
    ASSERT_TRUE(va::play(h));
    // Waits for the first audible level, as readings just after play may come before any sound has
    // been mixed.
    ASSERT_TRUE(waitFor([&] { return (va::level(h) & 0xffff) > 0; }));
    std::uint32_t left = 0, right = 0;
    // Single readings can fall short of the peak, so the highest of ten, taken over about 300 ms,
    // is what counts.
    for (int i = 0; i < 10; ++i) {
        const auto level = va::level(h);
        // Checked before the maximum is taken, since the no-level value would otherwise be split
        // into two sides like a real level.
        ASSERT_NE(level, va::kNoLevel);
        left = std::max(left, level & 0xffff);
        right = std::max(right, level >> 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The tone's amplitude is 0.5 of full scale, 16384; the other side may hold no more than a
    // trace.
    EXPECT_NEAR(left, 16384, 700);
    EXPECT_LE(right, 64u);
    ASSERT_TRUE(va::pause(h));
    EXPECT_EQ(va::state(h), va::State::Paused);
    // A pause gives no level at all, and not the last one measured, so a meter does not freeze at
    // its last height.
    EXPECT_EQ(va::level(h), va::kNoLevel);
    ASSERT_TRUE(va::stop(h));
    EXPECT_EQ(va::level(h), va::kNoLevel);
    va::closeOutput();
    const Analysis a = analyse(out.samples());
    EXPECT_GT(a.peakLeft, 15000);
    EXPECT_LE(a.peakRight, 64);
}

// Checks when the end sync runs as well as how often: the position, state and clock must all agree
// that the sound is over.
TEST(Output, EndSyncFiresOnceWhenTheLastSampleHasPlayedAndAgainAfterARestart)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    const va::Handle h = va::openFile(fixture("tone.wav"));
    ASSERT_NE(h, 0u);
    // Atomic because the callback need not run on the test's thread.
    std::atomic<int> ends { 0 };
    std::atomic<va::Handle> seen { 0 };
    ASSERT_NE(va::setSync(h, va::SyncType::End, [&](va::Handle ch) {
        // Stored before the count goes up, so that once the wait below sees ends at 1, the handle
        // is already there to read.
        seen = ch;
        ++ends;
    }),
        0u);
    // Taken before play, so the measured time cannot come out shorter than the playing itself.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(va::play(h));
    ASSERT_TRUE(waitFor([&] { return ends.load() == 1; }));
    const double elapsed
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 2.9); // not when decoding ends, but when the sound has played
    EXPECT_EQ(seen.load(), h);
    EXPECT_EQ(va::state(h), va::State::Stopped);
    // A channel that ran out stays at its end until it is played again; it does not rewind by
    // itself.
    EXPECT_EQ(va::position(h), va::length(h));
    // Leaves time for a wrong second call to arrive before the count is checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ends.load(), 1);

    // Played again after its end, it starts from the beginning and ends once more.
    ASSERT_TRUE(va::play(h));
    EXPECT_EQ(va::state(h), va::State::Playing);
    // Under one second proves the rewind, because the position stood at the full three seconds a
    // moment ago.
    EXPECT_LT(va::bytesToSeconds(h, va::position(h)), 1.0);
    ASSERT_TRUE(waitFor([&] { return ends.load() == 2; }));
    // The sync set once serves both runs, and again no extra call may follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ends.load(), 2);
    // The callback refers to locals of this test, so the channel is freed while they still exist.
    va::freeChannel(h);
}

// Two ways for a sync to go away, removal and the freeing of its channel, share one counter that
// must stay at zero.
TEST(Output, RemovedAndFreedSyncsNeverRun)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    std::atomic<int> calls { 0 };
    const va::Handle a = va::openFile(fixture("tone.wav"));
    const va::Handle b = va::openFile(fixture("tone.wav"));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const auto sa = va::setSync(a, va::SyncType::End, [&](va::Handle) { ++calls; });
    ASSERT_NE(sa, 0u);
    ASSERT_NE(va::setSync(b, va::SyncType::End, [&](va::Handle) { ++calls; }), 0u);
    // Tried while the sync still exists, so the refusal can come from nothing but the wrong
    // channel.
    EXPECT_FALSE(va::removeSync(b, sa)); // a sync of another channel
    EXPECT_TRUE(va::removeSync(a, sa));
    // A second removal reports failure, so the caller can tell that the sync was already gone.
    EXPECT_FALSE(va::removeSync(a, sa));
    ASSERT_TRUE(va::play(a));
    ASSERT_TRUE(va::play(b));
    // Seeking close to the end saves waiting through the tone: a has 0.2 seconds left and b 0.1.
    ASSERT_TRUE(va::setPosition(a, va::secondsToBytes(a, 2.8)));
    ASSERT_TRUE(va::setPosition(b, va::secondsToBytes(b, 2.9)));
    // Short enough that b is freed with some of its 0.1 seconds still to play.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(va::freeChannel(b)); // freed before its end
    // Far longer than either remainder, so a sync that was still alive would have run by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Shows that a really reached its end, without which a count of zero would prove nothing.
    EXPECT_EQ(va::state(a), va::State::Stopped);
    EXPECT_EQ(calls.load(), 0);
    va::freeChannel(a);
}

// The channel disappears while the engine is still running its callback, so the engine has to
// allow freeChannel from inside a sync.
TEST(Output, AChannelMayFreeItselfFromItsEndSync)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    const va::Handle h = va::openFile(fixture("tone.wav"));
    ASSERT_NE(h, 0u);
    std::atomic<bool> freed { false };
    // The result of freeChannel is what gets stored: a refused call leaves the flag false and the
    // wait below fails.
    ASSERT_NE(va::setSync(h, va::SyncType::End, [&](va::Handle ch) { freed = va::freeChannel(ch); }), 0u);
    ASSERT_TRUE(va::play(h));
    ASSERT_TRUE(va::setPosition(h, va::secondsToBytes(h, 2.5)));
    ASSERT_TRUE(waitFor([&] { return freed.load(); }));
    // A length of -1 is how a handle that no longer exists is recognised.
    EXPECT_EQ(va::length(h), -1);
}

TEST(Output, SeekWhilePlayingContinuesFromTheTargetSecond)
{
    for (const char* file : { "long.mp3", "long.flac" }) {
        SCOPED_TRACE(file);
        DiskOutput out;
        ASSERT_TRUE(out.open());
        const va::Handle h = va::openFile(fixture(file));
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(va::play(h));
        ASSERT_TRUE(waitFor([&] { return va::position(h) > 0; })); // playing before the seeks
        // A seek forwards, one backwards and a long one forwards again, since going back can take
        // a different path through a decoder.
        for (double target : { 30.0, 5.0, 59.0 }) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(va::setPosition(h, va::secondsToBytes(h, target)));
            // Compared in whole seconds, because a little more may have played between the seek
            // and the reading: 30.1 still counts as 30, but 29.9 would not.
            EXPECT_EQ(static_cast<int>(va::bytesToSeconds(h, va::position(h))), static_cast<int>(target));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const double now = va::bytesToSeconds(h, va::position(h));
            // After 300 ms of playing the position may not lie before the target, and the 1.5
            // seconds of room cover blocks decoded ahead and a slow machine.
            EXPECT_GE(now, target);
            EXPECT_LT(now, target + 1.5);
        }
        // Past the end is refused and changes nothing.
        const auto before = va::position(h);
        // One second beyond the end, at 4 bytes a frame.
        EXPECT_FALSE(va::setPosition(h, va::length(h) + 44100 * 4));
        // The channel goes on playing, so the position may have grown, but it must not have jumped
        // back.
        EXPECT_GE(va::position(h), before);
        va::freeChannel(h);
    }
}

TEST(Output, PauseHoldsThePositionAndPlayResumes)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    const va::Handle h = va::openFile(fixture("long.flac"));
    ASSERT_NE(h, 0u);
    // The channel is freshly opened and not yet played, which counts as stopped.
    EXPECT_FALSE(va::pause(h)); // a stopped channel cannot pause
    ASSERT_TRUE(va::play(h));
    ASSERT_TRUE(waitFor([&] { return va::position(h) > 0; }));
    ASSERT_TRUE(va::pause(h));
    // Read after the pause, so that whatever played up to that moment is included; from here it
    // has to stand still.
    const auto held = va::position(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(va::position(h), held);
    ASSERT_TRUE(va::play(h));
    EXPECT_TRUE(waitFor([&] { return va::position(h) > held; }));
    ASSERT_TRUE(va::stop(h));
    EXPECT_EQ(va::state(h), va::State::Stopped);
    // The second argument asks for a restart from the beginning, in contrast to the plain play
    // above, which resumed.
    ASSERT_TRUE(va::play(h, true));
    EXPECT_LT(va::bytesToSeconds(h, va::position(h)), 0.5);
    va::freeChannel(h);
}

// Two handles on the same file differ in nothing but the decode flag, so their different fates
// after the close come from that flag.
TEST(Output, ClosingTheOutputFreesItsChannelsButNotDecodeChannels)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    const va::Handle playing = va::openFile(fixture("tone.mp3"));
    const va::Handle decode = va::openFile(fixture("tone.mp3"), va::kDecodeOnly);
    ASSERT_NE(playing, 0u);
    ASSERT_NE(decode, 0u);
    ASSERT_TRUE(va::play(playing));
    va::closeOutput();
    EXPECT_FALSE(va::outputIsOpen());
    // The handle is dead and not merely stopped: its length is unknown and it can't be played.
    EXPECT_EQ(va::length(playing), -1);
    EXPECT_FALSE(va::play(playing));
    // A decode channel does not belong to the output, so it stays usable and the caller still has
    // to free it.
    EXPECT_GT(va::length(decode), 0);
    EXPECT_TRUE(va::freeChannel(decode));
    // Without an output, only decode channels open.
    EXPECT_EQ(va::openFile(fixture("tone.mp3")), 0u);
}

namespace {

// Thread ids of the audio threads SDL runs for open output devices in this process.
std::vector<std::string> sdlAudioThreadIds()
{
    std::vector<std::string> ids;
    // Linux lists one folder per thread of the process here.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // The comm file holds the thread's name. A thread that ends during the walk leaves the
        // name empty, and it is then passed over.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Looking backwards from position 0 makes this a prefix test, so whatever follows
        // "SDLAudio" in the name does not matter.
        if (name.rfind("SDLAudio", 0) == 0)
            ids.push_back(task.path().filename());
    }
    return ids;
}

int sdlAudioThreads() { return static_cast<int>(sdlAudioThreadIds().size()); }

} // namespace

// The device runs only while something plays (and briefly after): an idle player has no audio
// thread, and playing from idle opens the device again without losing the channel's place.
TEST(Output, DeviceRunsOnlyWhileSomethingPlays)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    // Polled because the device may linger for a moment after the output opens.
    EXPECT_TRUE(waitFor([] { return sdlAudioThreads() == 0; })) << "idle output keeps a device";

    const va::Handle h = va::openFile(fixture("tone.wav"));
    ASSERT_NE(h, 0u);
    std::atomic<int> ends { 0 };
    va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; });
    ASSERT_TRUE(va::play(h));
    EXPECT_TRUE(waitFor([] { return sdlAudioThreads() == 1; }));
    ASSERT_TRUE(waitFor([&] { return va::position(h) > 0; }));

    ASSERT_TRUE(va::pause(h));
    EXPECT_TRUE(waitFor([] { return sdlAudioThreads() == 0; })) << "paused output keeps a device";
    // Read once the device is gone, so the place has to be kept by the channel itself.
    const std::int64_t pausedAt = va::position(h);

    ASSERT_TRUE(va::play(h)); // resumes where it paused
    EXPECT_TRUE(waitFor([] { return sdlAudioThreads() == 1; }));
    EXPECT_TRUE(waitFor([&] { return va::position(h) > pausedAt; }));
    // The end sync set before the pause still runs after the device was closed and opened again.
    EXPECT_TRUE(waitFor([&] { return ends.load() == 1; }));
    EXPECT_TRUE(waitFor([] { return sdlAudioThreads() == 0; }));
    EXPECT_EQ(ends.load(), 1);

    // A stop followed at once by another play keeps the running device.
    ASSERT_TRUE(va::play(h, true));
    ASSERT_TRUE(waitFor([] { return sdlAudioThreads() == 1; }));
    // The ids are kept and not just their number: a device that was closed and reopened would
    // again have one thread, but a different one.
    const auto running = sdlAudioThreadIds();
    ASSERT_TRUE(va::stop(h));
    ASSERT_TRUE(va::play(h, true));
    EXPECT_EQ(sdlAudioThreadIds(), running);
    EXPECT_TRUE(va::freeChannel(h));
    va::closeOutput();
    // No waiting here: the device thread must be gone by the time closeOutput returns.
    EXPECT_EQ(sdlAudioThreads(), 0);
}
