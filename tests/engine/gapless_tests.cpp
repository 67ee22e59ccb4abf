// Gapless joins: a follower channel starts in the output block in which the current one runs
// out, heard through SDL's disk output and compared with the same signal in one piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include "engine_test_util.h"
#include "vornaudio/engine.h"

using namespace enginetest;
namespace va = vornaudio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A continuous tone (a period that is no whole number of samples, so every cut falls between
// zero crossings unless placed on one) in one piece and cut in two at `cut`, each as WAV, then
// encoded with `codec` (ffmpeg options) into files of extension `ext`.
struct CutTone {
    fs::path whole, first, second;
};
CutTone makeCutTone(const std::string& ext, const std::string& codec, double hz, int cut,
    int rate = 44100, int channels = 2, int secondRate = 44100, int secondChannels = 2)
{
    const fs::path dir = tempDir();
    const std::string tone = "sine=frequency=" + std::to_string(hz) + ":sample_rate="
        + std::to_string(rate) + ":duration=1.2";
    const fs::path wav = dir / "tone.wav";
    shellSucceeds("ffmpeg -nostdin -loglevel error -y -f lavfi -i '" + tone + "' -ac "
        + std::to_string(channels) + " -c:a pcm_s16le " + quoted(wav));
    CutTone t { dir / ("whole." + ext), dir / ("first." + ext), dir / ("second." + ext) };
    shellSucceeds("ffmpeg -nostdin -loglevel error -y -i " + quoted(wav) + " " + codec + " "
        + quoted(t.whole));
    shellSucceeds("ffmpeg -nostdin -loglevel error -y -i " + quoted(wav) + " -af atrim=end_sample="
        + std::to_string(cut) + " " + codec + " " + quoted(t.first));
    shellSucceeds("ffmpeg -nostdin -loglevel error -y -i " + quoted(wav) + " -af atrim=start_sample="
        + std::to_string(cut) + ",asetpts=N/SR/TB -ar " + std::to_string(secondRate) + " -ac "
        + std::to_string(secondChannels) + " " + codec + " " + quoted(t.second));
    return t;
}

struct Joined {
    std::vector<std::int16_t> samples;
    int firstEnds = 0;
    bool secondStarted = false;
};

// Plays `first` with `second` as its follower to the end of both, through a disk output.
Joined playJoined(const fs::path& first, const fs::path& second)
{
    Joined j;
    DiskOutput out;
    EXPECT_TRUE(out.open());
    const va::Handle a = va::openFile(first.string());
    const va::Handle b = va::openFile(second.string());
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    std::atomic<int> firstEnds { 0 };
    std::atomic<bool> secondPlayingAtFirstEnd { false };
    std::atomic<int> secondEnds { 0 };
    va::setSync(a, va::SyncType::End, [&](va::Handle) {
        secondPlayingAtFirstEnd = va::state(b) == va::State::Playing;
        ++firstEnds;
    });
    va::setSync(b, va::SyncType::End, [&](va::Handle) { ++secondEnds; });
    EXPECT_TRUE(va::setFollower(a, b));
    EXPECT_TRUE(va::play(a, true));
    EXPECT_TRUE(waitFor([&] { return secondEnds.load() > 0; }));
    std::this_thread::sleep_for(100ms);
    j.firstEnds = firstEnds.load();
    j.secondStarted = secondPlayingAtFirstEnd.load();
    va::freeChannel(a);
    va::freeChannel(b);
    va::closeOutput();
    j.samples = out.samples();
    return j;
}

// Where `reference` starts in `played`: the offset (in frames) that matches the reference's
// first 2048 frames best, searched near the first sound.
long alignment(const std::vector<std::int16_t>& played, const std::vector<std::int16_t>& reference)
{
    const long guess = static_cast<long>(analyse(played).firstSound)
        - static_cast<long>(analyse(reference).firstSound);
    long best = guess;
    long bestError = -1;
    for (long offset = guess - 64; offset <= guess + 64; ++offset) {
        long error = 0;
        for (long i = 0; i < 2048; ++i) {
            const long at = i + offset;
            if (at < 0 || 2 * at + 1 >= static_cast<long>(played.size()))
                continue;
            error += std::abs(played[2 * at] - reference[2 * i]);
        }
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best = offset;
        }
    }
    return best;
}

struct Comparison {
    long missing = 0; // frames of the reference that the output lacks (negative: extra)
    int worst = 0; // largest sample difference
    long worstAt = -1; // reference frame of it
};

Comparison compare(const std::vector<std::int16_t>& played, const std::vector<std::int16_t>& reference)
{
    Comparison c;
    const long offset = alignment(played, reference);
    const long frames = static_cast<long>(reference.size() / 2);
    for (long i = 0; i < frames * 2; ++i) {
        const long at = i + offset * 2;
        const int p = at >= 0 && at < static_cast<long>(played.size()) ? played[at] : 0;
        const int d = std::abs(p - reference[i]);
        if (d > c.worst) {
            c.worst = d;
            c.worstAt = i / 2;
        }
    }
    const Analysis a = analyse(played);
    const Analysis r = analyse(reference);
    c.missing = static_cast<long>(r.lastSound - r.firstSound) - static_cast<long>(a.lastSound - a.firstSound);
    return c;
}

// Writes iTunes' gapless note (priming, padding and length in hexadecimal) into an MP4 file.
bool writeItunesGaplessNote(const fs::path& file, unsigned priming, long frames)
{
    TagLib::MP4::File mp4(file.c_str());
    if (!mp4.isValid())
        return false;
    char note[128];
    std::snprintf(note, sizeof note, " 00000000 %08X %08X %016lX 00000000 00000000", priming,
        static_cast<unsigned>(1024 - (priming + frames) % 1024) % 1024, frames);
    mp4.tag()->setItem("----:com.apple.iTunes:iTunSMPB", TagLib::StringList(TagLib::String(note)));
    return mp4.save();
}

// The longest run of silent frames between the first and the last sound: a tone has at most
// a frame or two near each zero crossing; a gap at a join has many.
long longestSilence(const std::vector<std::int16_t>& samples)
{
    const Analysis a = analyse(samples);
    long run = 0;
    long longest = 0;
    for (std::size_t i = a.firstSound; i < a.lastSound; ++i) {
        const bool silent = std::abs(samples[2 * i]) <= 64 && std::abs(samples[2 * i + 1]) <= 64;
        run = silent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

TEST(Gapless, JoinedFilesSoundLikeTheUncutFile)
{
    struct Case {
        const char* what;
        const char* ext;
        const char* codec;
        double hz;
        int cut;
        bool lossless;
        int rate = 44100; // of the encoded files
    };
    const Case cases[] = {
        { "wav, arbitrary sample", "wav", "-c:a pcm_s16le", 1000.3, 20003, true },
        { "wav, zero crossing", "wav", "-c:a pcm_s16le", 441, 20000, true },
        { "flac, arbitrary sample", "flac", "-c:a flac", 1000.3, 20003, true },
        { "flac, zero crossing", "flac", "-c:a flac", 441, 20000, true },
        // LAME's header gives the encoder delay and padding; without their removal the join
        // has over a thousand frames of silence and decoder start-up in it.
        { "mp3 with a LAME header", "mp3", "-c:a libmp3lame -b:a 192k", 1000.3, 20003, false },
        { "mp3 with a LAME header, zero crossing", "mp3", "-c:a libmp3lame -b:a 192k", 441, 20000, false },
        { "ogg vorbis", "ogg", "-c:a libvorbis -q:a 6", 1000.3, 20003, false },
        { "ogg vorbis, zero crossing", "ogg", "-c:a libvorbis -q:a 6", 441, 20000, false },
        // Opus carries 48000 Hz; its pre-skip is removed at the start, its end trimmed by the
        // last page's position.
        { "opus", "opus", "-c:a libopus -b:a 128k", 1000.3, 20003, false, 48000 },
        // No edit list: iTunes' iTunSMPB note gives the priming and the length; the padding
        // after it is cut.
        { "aac in mp4, iTunSMPB", "m4a", "-c:a aac -b:a 192k -use_editlist 0", 1000.3, 20003, false },
    };
    constexpr long kToneFrames = 52920; // 1.2 s
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CutTone tone = makeCutTone(c.ext, c.codec, c.hz, c.cut, c.rate, 2, c.rate);
        if (std::string(c.ext) == "m4a") {
            // FFmpeg's AAC encoder primes with 1024 frames.
            ASSERT_TRUE(writeItunesGaplessNote(tone.first, 1024, c.cut));
            ASSERT_TRUE(writeItunesGaplessNote(tone.second, 1024, kToneFrames - c.cut));
            ASSERT_TRUE(writeItunesGaplessNote(tone.whole, 1024, kToneFrames));
        }
        const Joined joined = playJoined(tone.first, tone.second);
        EXPECT_EQ(joined.firstEnds, 1);
        EXPECT_TRUE(joined.secondStarted) << "the follower was not playing when the first ended";

        // Each piece decodes to exactly the frames it was cut to (encoder delay and padding
        // removed), and the output is the two, back to back, sample for sample. A lossless
        // pair is the uncut file itself; a lossy one differs from it only by the codec's error.
        std::vector<std::int16_t> reference = decodeWhole(tone.first);
        const auto second = decodeWhole(tone.second);
        const long frames = kToneFrames * c.rate / 44100;
        EXPECT_EQ(static_cast<long>(reference.size() / 2), c.cut);
        EXPECT_EQ(static_cast<long>(second.size() / 2), frames - c.cut);
        reference.insert(reference.end(), second.begin(), second.end());
        ASSERT_FALSE(reference.empty());
        const auto whole = decodeWhole(tone.whole);
        EXPECT_EQ(reference.size(), whole.size());
        if (c.lossless) {
            EXPECT_EQ(reference, whole);
        }

        if (c.rate != 44100) {
            // Converted to the output's rate: no silence at the join, nothing lost or added.
            const Analysis a = analyse(joined.samples);
            EXPECT_LE(longestSilence(joined.samples), 2);
            EXPECT_NEAR(a.soundSeconds(), 1.2, 0.001);
            continue;
        }
        const Comparison cmp = compare(joined.samples, reference);
        EXPECT_EQ(cmp.missing, 0) << "frames missing at the join (negative: extra)";
        EXPECT_EQ(cmp.worst, 0) << "at frame " << cmp.worstAt << " (the join is at " << c.cut << ")";
    }
}

TEST(Gapless, FollowerOfAnotherRateAndChannelCountJoinsWithoutSilence)
{
    // The second piece is 22050 Hz mono: the output converter takes it to 44100 Hz stereo.
    const CutTone tone = makeCutTone("flac", "-c:a flac", 441, 20000, 44100, 2, 22050, 1);
    const Joined joined = playJoined(tone.first, tone.second);
    EXPECT_EQ(joined.firstEnds, 1);
    const Analysis a = analyse(joined.samples);
    EXPECT_LE(longestSilence(joined.samples), 2);
    EXPECT_NEAR(a.soundSeconds(), 1.2, 0.005);
    // No step at the join: neighbouring frames of a 441 Hz tone at half scale differ by at most
    // about 1030; a click would jump further.
    int step = 0;
    for (std::size_t i = a.firstSound + 1; i < a.lastSound; ++i)
        step = std::max(step, std::abs(joined.samples[2 * i] - joined.samples[2 * i - 2]));
    EXPECT_LT(step, 1400);
}

TEST(Gapless, NoJoinOnceTheFollowerIsRemovedTouchedOrFreed)
{
    const fs::path first = fixture("tone.wav"); // 3 s
    const fs::path second = fixture("tone.flac");
    struct Case {
        const char* what;
        int change; // 0 remove the link, 1 start the follower, 2 pause it, 3 free it
    };
    const Case cases[] = {
        { "the link removed", 0 },
        { "the follower started by its owner", 1 },
        { "the follower paused by its owner", 2 },
        { "the follower freed", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(va::openOutput(0)); // no sound, real time
        const va::Handle a = va::openFile(first.string());
        va::Handle b = va::openFile(second.string());
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        std::atomic<int> ends { 0 };
        va::setSync(a, va::SyncType::End, [&](va::Handle) { ++ends; });
        ASSERT_TRUE(va::setFollower(a, b));
        ASSERT_TRUE(va::play(a, true));
        ASSERT_TRUE(va::setPosition(a, va::length(a) - va::secondsToBytes(a, 0.3)));
        switch (c.change) {
        case 0:
            EXPECT_TRUE(va::setFollower(a, 0));
            break;
        case 1:
            EXPECT_TRUE(va::play(b, true));
            break;
        case 2:
            EXPECT_TRUE(va::play(b, true));
            EXPECT_TRUE(va::pause(b));
            break;
        case 3:
            EXPECT_TRUE(va::freeChannel(b));
            b = 0;
            break;
        }
        const std::int64_t before = b ? va::position(b) : 0;
        EXPECT_TRUE(waitFor([&] { return ends.load() > 0; }));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(ends.load(), 1);
        const va::State expected[] = { va::State::Stopped, va::State::Playing, va::State::Paused };
        if (c.change != 3)
            EXPECT_EQ(va::state(b), expected[c.change]);
        if (c.change == 0 || c.change == 2)
            EXPECT_EQ(va::position(b), before) << "the follower moved";
        va::closeOutput();
    }
}

TEST(Gapless, BadLinksAreRefused)
{
    ASSERT_TRUE(va::openOutput(0));
    const va::Handle a = va::openFile(fixture("tone.wav").string());
    const va::Handle b = va::openFile(fixture("tone.flac").string());
    const va::Handle probe = va::openFile(fixture("tone.flac").string(), va::kDecodeOnly);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(probe, 0u);
    EXPECT_FALSE(va::setFollower(a, a));
    EXPECT_FALSE(va::setFollower(0, b));
    EXPECT_FALSE(va::setFollower(a, probe));
    EXPECT_FALSE(va::setFollower(probe, a));
    EXPECT_FALSE(va::setFollower(a, 0xdeadbeef));
    EXPECT_TRUE(va::setFollower(a, b));
    EXPECT_TRUE(va::freeChannel(b));
    EXPECT_FALSE(va::setFollower(a, b)) << "a freed follower";
    EXPECT_TRUE(va::freeChannel(a));
    va::freeChannel(probe);
    va::closeOutput();
}

// Gapless headers that claim more than the file holds: a LAME header with more delay and
// padding than the MP3 has samples, iTunSMPB notes that are garbage or claim a longer file.
// Each file opens or is refused, decodes a sane number of frames, and ends into its follower.
TEST(Gapless, HeadersClaimingTooMuchEndTheFileNormally)
{
    const fs::path dir = tempDir();
    const fs::path mp3 = dir / "tiny.mp3";
    ASSERT_TRUE(shellSucceeds("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                    "'sine=frequency=1000:sample_rate=44100:duration=0.05' -ac 2 -c:a libmp3lame "
                    "-b:a 128k " + quoted(mp3)));
    {
        // The encoder's delay and padding: 12 bits each, 21 bytes after the encoder name in
        // the information frame. Both set to 4095, more than the 4 frames hold.
        std::fstream f(mp3, std::ios::in | std::ios::out | std::ios::binary);
        std::string head(512, '\0');
        f.read(head.data(), static_cast<std::streamsize>(head.size()));
        const auto at = head.find("Lavc") != std::string::npos ? head.find("Lavc") : head.find("LAME");
        ASSERT_NE(at, std::string::npos);
        f.seekp(static_cast<std::streamoff>(at + 21));
        f.write("\xff\xff\xff", 3);
    }
    const CutTone aac = makeCutTone("m4a", "-c:a aac -b:a 128k -use_editlist 0", 1000.3, 20003);
    struct Case {
        const char* what;
        fs::path file;
        const char* note; // iTunSMPB written into it; nullptr: none
        long most; // frames it may decode to at most
    };
    const Case cases[] = {
        { "mp3: delay and padding past the data", mp3, nullptr, 4 * 1152 },
        { "m4a: a note that is no number", aac.whole, "abc", 54272 },
        { "m4a: a length of 0", aac.whole, " 00000000 00000400 00000000 0000000000000000", 54272 },
        { "m4a: a length past the data", aac.whole, " 00000000 00000400 00000000 00000000FFFFFFFF", 54272 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.note) {
            TagLib::MP4::File file(c.file.c_str());
            ASSERT_TRUE(file.isValid());
            file.tag()->setItem("----:com.apple.iTunes:iTunSMPB", TagLib::StringList(TagLib::String(c.note)));
            ASSERT_TRUE(file.save());
        }
        const auto samples = decodeWhole(c.file);
        EXPECT_LE(static_cast<long>(samples.size() / 2), c.most);
        ASSERT_TRUE(va::openOutput(0));
        const va::Handle h = va::openFile(c.file.string());
        const va::Handle next = va::openFile(fixture("tone.wav").string());
        ASSERT_NE(h, 0u);
        ASSERT_NE(next, 0u);
        EXPECT_LE(va::bytesToSeconds(h, va::length(h)), 1.25) << "a length nobody can play";
        std::atomic<int> ends { 0 };
        va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; });
        ASSERT_TRUE(va::setFollower(h, next));
        ASSERT_TRUE(va::play(h, true));
        EXPECT_TRUE(waitFor([&] { return ends.load() > 0; }));
        EXPECT_TRUE(waitFor([&] { return va::state(next) == va::State::Playing; }));
        va::closeOutput();
    }
}
