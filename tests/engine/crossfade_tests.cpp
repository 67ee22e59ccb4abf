// Crossfades between two channels, heard through SDL's disk output: two sines of different
// frequencies, so that each side's gain can be read from the output at any moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "engine_test_util.h"
#include "tone_signal.h"
#include "vornaudio/engine.h"

using namespace enginetest;
namespace va = vornaudio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Frequencies with whole periods in a 50 ms window, so each is measured apart from the others.
constexpr double kOutgoingHz = 440;
constexpr double kIncomingHz = 1000;
constexpr double kThirdHz = 700;
constexpr std::size_t kWindow = 2205; // 50 ms
constexpr std::size_t kHop = 441; // 10 ms
constexpr double kAmplitude = 0.5;
// A side counts as heard above 1% of its amplitude.
constexpr double kHeard = 0.01 * kAmplitude;

struct Tones {
    fs::path outgoing, incoming, third;
};
const Tones& tones()
{
    static const Tones t = [] {
        const fs::path dir = tempDir();
        return Tones { writeSineWav(dir / "out.wav", kOutgoingHz, 4.0, kAmplitude),
            writeSineWav(dir / "in.wav", kIncomingHz, 4.0, kAmplitude),
            writeSineWav(dir / "third.wav", kThirdHz, 2.0, kAmplitude) };
    }();
    return t;
}

// Frame of the first and the last 10 ms step whose window holds hz. Only windows within the
// sound count: one that holds the sound's first or last frame smears every tone into the others.
struct Heard {
    std::size_t first = 0;
    std::size_t last = 0;
    bool any = false;
};
Heard whereHeard(const std::vector<std::int16_t>& samples, double hz)
{
    Heard h;
    const Analysis a = analyse(samples);
    for (std::size_t at = a.firstSound; at + kWindow <= a.lastSound; at += kHop) {
        if (toneAmplitude(samples, hz, at, kWindow) > kHeard) {
            if (!h.any)
                h.first = at;
            h.any = true;
            h.last = at;
        }
    }
    return h;
}

struct Crossfade {
    va::Handle outgoing = 0;
    va::Handle incoming = 0;
    std::atomic<int> outgoingEnds { 0 };
    std::atomic<int> incomingEnds { 0 };
};

// Opens the outgoing and incoming tones, plays the outgoing one, links the incoming one with an
// overlap once it plays (as a player links the entry it opened ahead) and waits until the
// crossfade has begun (the outgoing one's End).
void startCrossfade(Crossfade& x, int overlapMs)
{
    x.outgoing = va::openFile(tones().outgoing.string());
    x.incoming = va::openFile(tones().incoming.string());
    ASSERT_NE(x.outgoing, 0u);
    ASSERT_NE(x.incoming, 0u);
    va::setSync(x.outgoing, va::SyncType::End, [&x](va::Handle) { ++x.outgoingEnds; });
    va::setSync(x.incoming, va::SyncType::End, [&x](va::Handle) { ++x.incomingEnds; });
    ASSERT_TRUE(va::play(x.outgoing));
    ASSERT_TRUE(
        waitFor([&] { return va::bytesToSeconds(x.outgoing, va::position(x.outgoing)) >= 0.2; }));
    ASSERT_TRUE(va::setFollower(x.outgoing, x.incoming, overlapMs));
    ASSERT_TRUE(waitFor([&] { return x.outgoingEnds.load() > 0; }));
}

} // namespace

TEST(Crossfade, OverlapsForItsLengthAndKeepsTheSummedPower)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    va::setOption(va::Option::FadeMs, 20);
    Crossfade x;
    startCrossfade(x, 2000);
    // The outgoing channel has ended for its caller, the incoming one plays.
    EXPECT_EQ(va::state(x.outgoing), va::State::Stopped);
    EXPECT_EQ(va::state(x.incoming), va::State::Playing);
    const double outgoingAt = va::bytesToSeconds(x.outgoing, va::position(x.outgoing));
    EXPECT_NEAR(outgoingAt, 2.0, 0.1) << "the crossfade began at the overlap before the end";
    // Freed at once, as a player frees an ended channel: its fading tail still sounds.
    EXPECT_TRUE(va::freeChannel(x.outgoing));
    ASSERT_TRUE(waitFor([&] { return x.incomingEnds.load() > 0; }));
    EXPECT_EQ(x.outgoingEnds.load(), 1);
    va::freeChannel(x.incoming);
    va::closeOutput();
    va::setOption(va::Option::FadeMs, 0);

    const auto samples = out.samples();
    const Analysis a = analyse(samples);
    EXPECT_NEAR(a.soundSeconds(), 6.0, 0.06) << "4 s + 4 s, overlapping by 2 s";
    const Heard outgoing = whereHeard(samples, kOutgoingHz);
    const Heard incoming = whereHeard(samples, kIncomingHz);
    ASSERT_TRUE(outgoing.any && incoming.any);
    // Each side is heard within a window's length of where its gain passes 1%.
    const double overlap = (static_cast<double>(outgoing.last) - incoming.first) / 44100.0;
    EXPECT_NEAR(overlap, 2.0, 0.08);
    // The sum of both sides' power, over every window within the sound, is that of one tone.
    double lowest = 0;
    double highest = -100;
    for (std::size_t at = a.firstSound + kWindow; at + 2 * kWindow < a.lastSound; at += kHop) {
        const double o = toneAmplitude(samples, kOutgoingHz, at, kWindow);
        const double i = toneAmplitude(samples, kIncomingHz, at, kWindow);
        const double db = 10 * std::log10((o * o + i * i) / (kAmplitude * kAmplitude));
        lowest = std::min(lowest, db);
        highest = std::max(highest, db);
    }
    EXPECT_GT(lowest, -1.0);
    EXPECT_LT(highest, 1.0);
}

TEST(Crossfade, AChangeDuringTheFadeLeavesNoChannelSounding)
{
    enum class Change { PauseIncoming, SkipToAThird, StopIncoming };
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        { "the incoming channel paused", Change::PauseIncoming },
        { "a skip fade to a third channel", Change::SkipToAThird },
        { "the incoming channel stopped and freed", Change::StopIncoming },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskOutput out;
        ASSERT_TRUE(out.open());
        va::setOption(va::Option::FadeMs, 20);
        Crossfade x;
        startCrossfade(x, 3000);
        EXPECT_TRUE(va::freeChannel(x.outgoing));
        // A second into the three-second overlap.
        ASSERT_TRUE(waitFor(
            [&] { return va::bytesToSeconds(x.incoming, va::position(x.incoming)) >= 1.0; }));
        va::Handle third = 0;
        std::atomic<int> thirdEnds { 0 };
        switch (c.change) {
        case Change::PauseIncoming:
            ASSERT_TRUE(va::pause(x.incoming));
            std::this_thread::sleep_for(300ms);
            break;
        case Change::SkipToAThird:
            third = va::openFile(tones().third.string());
            ASSERT_NE(third, 0u);
            va::setSync(third, va::SyncType::End, [&](va::Handle) { ++thirdEnds; });
            ASSERT_TRUE(va::fadeOut(x.incoming, 300));
            EXPECT_EQ(va::state(x.incoming), va::State::Stopped);
            EXPECT_TRUE(va::freeChannel(x.incoming));
            x.incoming = 0;
            ASSERT_TRUE(va::fadeIn(third, 300));
            ASSERT_TRUE(waitFor([&] { return thirdEnds.load() > 0; }));
            break;
        case Change::StopIncoming:
            ASSERT_TRUE(va::stop(x.incoming));
            EXPECT_TRUE(va::freeChannel(x.incoming));
            x.incoming = 0;
            std::this_thread::sleep_for(300ms);
            break;
        }
        if (x.incoming)
            va::freeChannel(x.incoming);
        if (third)
            va::freeChannel(third);
        va::closeOutput();

        const auto samples = out.samples();
        const Heard outgoing = whereHeard(samples, kOutgoingHz);
        const Heard incoming = whereHeard(samples, kIncomingHz);
        ASSERT_TRUE(outgoing.any && incoming.any);
        // The outgoing side would have sounded 2 s more to the overlap's end; it stops with the
        // incoming one, within the fade and a window.
        const double outgoingAfter = (static_cast<double>(outgoing.last) - incoming.last) / 44100.0;
        const double fade = c.change == Change::SkipToAThird ? 0.3 : 0.02;
        EXPECT_LT(outgoingAfter, fade + 0.06) << "the outgoing channel played on alone";
        if (third) {
            const Heard heard = whereHeard(samples, kThirdHz);
            ASSERT_TRUE(heard.any);
            // Only the third tone in its last second: nothing of the other two sounds on.
            EXPECT_GT(heard.first + 44100, incoming.last);
            EXPECT_NEAR((static_cast<double>(heard.last) - heard.first) / 44100.0, 2.0, 0.1);
        }
    }
    va::setOption(va::Option::FadeMs, 0);
}

// The command-line player as the bench and the player use it: consecutive files crossfade,
// except tracks of one album (same album tag, same folder), which join gapless: there the
// output is the uncut tone sample for sample.
TEST(Crossfade, TracksOfOneAlbumJoinGaplessOthersOverlap)
{
    struct Case {
        const char* what;
        const char* firstAlbum;
        const char* secondAlbum;
        bool sameFolder;
        bool gapless;
    };
    const Case cases[] = {
        { "one album in one folder", "One", "One", true, true },
        { "two albums", "One", "Two", true, false },
        { "one album tag in two folders", "One", "One", false, false },
        { "no album tags", "", "", true, false },
    };
    constexpr double kHz = 441;
    constexpr std::size_t kCut = 3 * 44100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = tempDir();
        const fs::path otherDir = c.sameFolder ? dir : tempDir();
        const fs::path first = dir / "first.flac";
        const fs::path second = otherDir / "second.flac";
        auto encode = [](const fs::path& wav, const std::string& album, const fs::path& flac) {
            const std::string tag = album.empty() ? "" : " -metadata album=" + album;
            return runCommand("ffmpeg -nostdin -loglevel error -y -i " + quoted(wav) + tag
                       + " -c:a flac " + quoted(flac))
                       .status
                == 0;
        };
        ASSERT_TRUE(
            encode(writeSineWav(dir / "first.wav", kHz, 3.0, kAmplitude), c.firstAlbum, first));
        ASSERT_TRUE(encode(
            writeSineWav(dir / "second.wav", kHz, 3.0, kAmplitude, kCut), c.secondAlbum, second));
        const fs::path raw = tempDir() / "out.raw";
        const CommandRun run = runCommand("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(raw)
            + " " + VORN_OUT_DIR + "/vornaudio play --crossfade 2 " + quoted(first) + " "
            + quoted(second) + " 2>&1 </dev/null");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(
            run.out.find(c.gapless ? "joined: gapless" : "joined: crossfade"), std::string::npos)
            << run.out;
        std::vector<std::int16_t> samples;
        {
            std::ifstream in(raw, std::ios::binary);
            std::vector<char> bytes { std::istreambuf_iterator<char>(in), {} };
            samples.resize(bytes.size() / 2);
            std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        }
        const Analysis a = analyse(samples);
        if (!c.gapless) {
            EXPECT_NEAR(a.soundSeconds(), 4.0, 0.06) << "3 s + 3 s, overlapping by 2 s";
            continue;
        }
        EXPECT_NEAR(a.soundSeconds(), 6.0, 0.001);
        std::vector<std::int16_t> reference = decodeWhole(first);
        const auto rest = decodeWhole(second);
        reference.insert(reference.end(), rest.begin(), rest.end());
        const std::size_t offset = a.firstSound - analyse(reference).firstSound;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < reference.size(); ++i)
            differing
                += offset * 2 + i >= samples.size() || samples[offset * 2 + i] != reference[i];
        EXPECT_EQ(differing, 0u) << "the join is no longer the uncut tone";
    }
}
