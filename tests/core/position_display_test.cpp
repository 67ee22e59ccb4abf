/*
 * Checks the arithmetic behind a player's position display: the caption with its times, the value
 * that a click on a bar stands for, and the fall of a level meter's peak. The functions take plain
 * numbers and give back plain results, so no window or sound output is set up. Tables drive the
 * first two tests, while the meter test also feeds each result back in as the next input.
 */
#include "core/position_display.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(PositionDisplay, TimeCaptionInBothViews)
{
    struct Case {
        const char* name;
        qint64 elapsed;
        qint64 length;
        bool showElapsed;
        const char* expected;
    };
    // Both times share one form, picked by the length: 3600 s still reads 60:00, 3723 s reads
    // 01:02:03. In the elapsed view a position above an hour forces the long form too. 3723 - 600
    // = 3123 s left, shown as 00:52:03.
    const Case cases[] = {
        { "elapsed, short form", 65, 210, true, "Vorn Player  -  01:05 / 03:30" },
        { "remaining, short form", 65, 210, false, "Vorn Player  -  02:25 / 03:30" },
        { "exactly an hour stays short", 10, 3600, true, "Vorn Player  -  00:10 / 60:00" },
        { "exactly an hour stays short, remaining", 10, 3600, false, "Vorn Player  -  59:50 / 60:00" },
        { "an hour and a second is long", 600, 3723, true, "Vorn Player  -  00:10:00 / 01:02:03" },
        { "long form when remaining", 600, 3723, false, "Vorn Player  -  00:52:03 / 01:02:03" },
        { "elapsed past an hour of a short length", 3601, 200, true, "Vorn Player  -  01:00:01 / 00:03:20" },
        { "remaining looks only at the length", 3601, 200, false, "Vorn Player  -  00:00 / 03:20" },
        { "remaining below zero shows 00:00", 215, 210, false, "Vorn Player  -  00:00 / 03:30" },
        { "no known length: elapsed alone", 133, -1, true, "Vorn Player  -  02:13" },
        { "no known length in the remaining view too", 133, -1, false, "Vorn Player  -  02:13" },
        { "a stream past an hour", 3725, -1, false, "Vorn Player  -  01:02:05" },
        { "length 0 counts as unknown", 5, 0, true, "Vorn Player  -  00:05" },
        { "over a day", 90061, 100000, true, "Vorn Player  -  25:01:01 / 27:46:40" },
        { "start of a track", 0, 59, true, "Vorn Player  -  00:00 / 00:59" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timeCaption(c.elapsed, c.length, c.showElapsed), QString::fromUtf8(c.expected));
    }
}

TEST(PositionDisplay, ClickValueLeavesTheBorderOutAndStaysInRange)
{
    struct Case {
        const char* name;
        int maximum, width, x, expected;
    };
    // The results fit x * maximum / (width - 4): 200 * 300 / 196 = 306, then limited to 300. A
    // width of 4 makes the divisor 0, which is answered with -1.
    const Case cases[] = {
        { "right end of a 200-pixel bar of 300 s: 306 limited to 300", 300, 200, 200, 300 },
        { "left end", 300, 200, 0, 0 },
        { "middle of the volume range", 10000, 200, 98, 5000 },
        { "ties round to even (2.5 -> 2)", 5, 6, 1, 2 },
        { "ties round to even (7.5 -> 8)", 15, 6, 1, 8 },
        { "a negative x gives 0", 300, 200, -3, 0 },
        { "a bar too narrow to scale", 300, 4, 2, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(barClickValue(c.maximum, c.width, c.x), c.expected);
    }
}

TEST(PositionDisplay, MeterPeaksFallBy1500AndRiseAtOnce)
{
    EXPECT_EQ(nextMeterPeak(0, 20000), 20000);
    EXPECT_EQ(nextMeterPeak(20000, 100), 18500);
    EXPECT_EQ(nextMeterPeak(20000, 19000), 19000);
    EXPECT_EQ(nextMeterPeak(1000, -1), 0);
    // 21 falls of 1500 leave 1268 of 32768 and the 22nd stops at 0, so the constant must be 22.
    int peak = 32768;
    int ticks = 0;
    while (peak > 0) {
        peak = nextMeterPeak(peak, -1);
        ++ticks;
    }
    EXPECT_EQ(ticks, kMeterFallTicks);
}

} // namespace
} // namespace vorn
