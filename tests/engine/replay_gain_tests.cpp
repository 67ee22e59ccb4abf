// ReplayGain: the factor a file's gain and peak tags give, and that factor applied by the mixer
// on top of the volume, heard through SDL's disk output.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "engine_test_util.h"
#include "tag_writer.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

using namespace enginetest;
namespace va = vornaudio;

namespace {

// Gathers four tag values into one set, gain before peak and track before album. An empty optional
// stands for a tag the file does not have.
va::TagFields gains(std::optional<double> trackGain, std::optional<double> trackPeak,
    std::optional<double> albumGain, std::optional<double> albumPeak)
{
    va::TagFields t;
    t.trackGain = trackGain;
    t.trackPeak = trackPeak;
    t.albumGain = albumGain;
    t.albumPeak = albumPeak;
    return t;
}

} // namespace

// The table covers which gain is picked, what limits it and when the tags do not count. The factor
// follows 10^(dB / 20), so -6.02 dB is about 0.5 and 6.02 dB about 2.
TEST(ReplayGain, FactorFollowsTheModeFallsBackAndNeverPassesFullScale)
{
    const std::optional<double> none;
    struct Case {
        const char* what;
        va::TagFields tags;
        va::ReplayGainMode mode;
        double preamp;
        double factor;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Where both gains are given they differ, so picking the wrong one changes the result. A peak
    // limits the factor to 1 / peak: 1 / 0.8 = 1.25 cuts the 2.0 of 6.02 dB, while 1 / 0.25 = 4
    // leaves it alone. The preamp of 6 on an untagged file has no effect, and 40 dB, a factor of
    // 100, stops at 4.
    const Case cases[] = {
        { "off ignores the tags", gains(-6.02, 0.5, -3, 0.5), va::ReplayGainMode::Off, 0, 1.0 },
        { "untagged plays unchanged", gains(none, none, none, none), va::ReplayGainMode::Track, 6, 1.0 },
        { "track gain", gains(-6.02, 0.5, 3, 0.5), va::ReplayGainMode::Track, 0, 0.5 },
        { "album gain", gains(-6.02, 0.5, -12.04, 0.5), va::ReplayGainMode::Album, 0, 0.25 },
        { "album falls back to track", gains(-6.02, none, none, none), va::ReplayGainMode::Album, 0, 0.5 },
        { "track falls back to album", gains(none, none, -6.02, none), va::ReplayGainMode::Track, 0, 0.5 },
        { "preamp adds", gains(-12.04, none, none, none), va::ReplayGainMode::Track, 6.02, 0.5 },
        { "peak limits a louder factor", gains(6.02, 0.8, none, none), va::ReplayGainMode::Track, 0, 1.25 },
        { "a quiet peak lets it rise", gains(6.02, 0.25, none, none), va::ReplayGainMode::Track, 0, 2.0 },
        { "at most 4", gains(40, none, none, none), va::ReplayGainMode::Track, 0, 4.0 },
        { "a bad preamp counts as 0", gains(-6.02, none, none, none), va::ReplayGainMode::Track, nan, 0.5 },
    };
    // The tolerance takes up the rounding in the decibel values; -6.02 dB is really 0.50003.
    for (const Case& c : cases)
        EXPECT_NEAR(va::replayGainFactor(c.tags, c.mode, c.preamp), c.factor, 0.001) << c.what;
}

TEST(ReplayGain, GainScalesTheOutputOnTopOfTheVolumeAndClipsAtFullScale)
{
    const std::filesystem::path dir = tempDir();
    const std::string tagged = (dir / "half.flac").string();
    tagfixture::TagSet set;
    // The tag holds a gain but no peak, so nothing holds the factor back in the clipping case
    // below.
    set.extra = { { "REPLAYGAIN_TRACK_GAIN", "-6.02 dB" } };
    ASSERT_TRUE(tagfixture::writeTaggedCopy(tagfixture::Style::FlacVorbis, tagged, set));

    // The tone's amplitude is 0.5 of full scale (16384).
    struct Case {
        const char* what;
        bool tagged;
        int volume;
        double preamp; // dB; the gain comes from the file's tag
        int peak;
    };
    // The last case adds 18.06 to -6.02 for 12.04 dB, a factor of 4. The tone would then reach
    // twice full scale, and the mixer has to cut it at 32767.
    const Case cases[] = {
        { "untagged copy", false, 10000, 0, 16384 },
        { "-6.02 dB tag: half the amplitude", true, 10000, 0, 8192 },
        { "on top of the volume", true, 5000, 0, 4096 },
        { "louder than full scale is clipped", true, 10000, 18.06, 32767 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskOutput out;
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(va::setOption(va::Option::StreamVolume, c.volume));
        const va::Handle h = va::openFile(c.tagged ? tagged : fixture("tone.flac").string());
        ASSERT_NE(h, 0u);
        // Opening a tagged file applies nothing by itself: the gain starts at 1 and the caller
        // works out and sets the factor.
        EXPECT_DOUBLE_EQ(va::gain(h), 1.0);
        // Tags are read through the open channel. For the untagged copy the factor comes out as 1,
        // so every case takes the same path.
        const double factor
            = va::replayGainFactor(va::readTags(h), va::ReplayGainMode::Track, c.preamp);
        ASSERT_TRUE(va::setGain(h, factor));
        EXPECT_EQ(playToEnd(h), 1);
        va::closeOutput();
        const Analysis a = analyse(out.samples());
        EXPECT_NEAR(a.peakLeft, c.peak, c.peak * 0.02 + 40);
        EXPECT_NEAR(a.peakRight, c.peak, c.peak * 0.02 + 40);
        // Gain changes the height of the sound but must not change its length.
        EXPECT_NEAR(a.soundSeconds(), 3.0, 0.06);
    }
    va::setOption(va::Option::StreamVolume, 10000);
}

TEST(ReplayGain, BadFactorsAndHandlesAreRefused)
{
    ASSERT_TRUE(va::openOutput(0));
    const va::Handle h = va::openFile(fixture("tone.wav").string());
    ASSERT_NE(h, 0u);
    // Negative and non-finite factors are refused outright, and the check after them shows that
    // the old gain survived.
    EXPECT_FALSE(va::setGain(h, -0.5));
    EXPECT_FALSE(va::setGain(h, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(va::setGain(h, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_DOUBLE_EQ(va::gain(h), 1.0);
    // Too large a factor is accepted but held at 4, the same limit that replayGainFactor keeps.
    EXPECT_TRUE(va::setGain(h, 100.0));
    EXPECT_DOUBLE_EQ(va::gain(h), 4.0);
    EXPECT_FALSE(va::setGain(0, 0.5));
    // An unknown handle answers -1, which no channel can have as its gain since negative values
    // are refused.
    EXPECT_EQ(va::gain(0), -1.0);
    va::freeChannel(h);
    // The handle was good until the line before, so this tests a stale one, where 0 tested one
    // that was not a channel.
    EXPECT_FALSE(va::setGain(h, 0.5));
    va::closeOutput();
}
