// Pause, resume, seek and freeing a playing channel with the fade option set, heard through
// SDL's disk output: a full-scale sine never steps from one sample to the next by more than its
// own slope and the fade's. Without fades each of them cuts the wave, as it always did.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "engine_test_util.h"
#include "tone_signal.h"
#include "vornaudio/engine.h"

using namespace enginetest;
namespace va = vornaudio;
using namespace std::chrono_literals;

TEST(Fades, PauseResumeSeekAndFreeStepNoMoreThanTheFadeAllows)
{
    struct Case {
        const char* what;
        int fadeMs;
    };
    const Case cases[] = {
        { "20 ms fades", 20 },
        { "3 ms fades", 3 },
        { "no fades", 0 },
    };
    // A low tone: its own steps are small, so a cut of the wave stands out.
    constexpr double kHz = 50;
    const double ownStep = 2 * std::numbers::pi * kHz / 44100 * 32767;
    const auto sine = writeSineWav(tempDir() / "sine.wav", kHz, 4.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskOutput out;
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(va::setOption(va::Option::FadeMs, c.fadeMs));
        const va::Handle h = va::openFile(sine.string());
        ASSERT_NE(h, 0u);
        auto seconds = [&] { return va::bytesToSeconds(h, va::position(h)); };
        auto playFor = [&](double s) {
            const double from = seconds();
            EXPECT_TRUE(waitFor([&] { return seconds() >= from + s; }));
        };
        ASSERT_TRUE(va::play(h));
        playFor(0.3);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(va::pause(h));
            EXPECT_EQ(va::state(h), va::State::Paused) << "reported at once, fade or not";
            std::this_thread::sleep_for(150ms); // a pause the listener hears
            ASSERT_TRUE(va::play(h));
            playFor(0.2);
        }
        // To the sine's negative peak: the jump is as large as a jump can be.
        ASSERT_TRUE(va::setPosition(h, va::secondsToBytes(h, 1.015)));
        EXPECT_NEAR(seconds(), 1.015, 0.03) << "the new position is reported at once";
        playFor(0.2);
        EXPECT_GT(seconds(), 1.2);
        EXPECT_TRUE(va::freeChannel(h));
        std::this_thread::sleep_for(200ms); // the freed channel's tail sounds meanwhile
        va::closeOutput();

        const auto samples = out.samples();
        const Analysis a = analyse(samples);
        ASSERT_GT(a.soundSeconds(), 1.0);
        const int step = largestStep(samples, 0, samples.size() / 2);
        if (c.fadeMs > 0) {
            const double fadeSlope = 32767.0 / (c.fadeMs * 44.1);
            EXPECT_LE(step, ownStep + fadeSlope + 2);
        } else {
            EXPECT_GT(step, 8 * ownStep) << "without fades the wave is cut";
        }
    }
    va::setOption(va::Option::FadeMs, 0);
}
