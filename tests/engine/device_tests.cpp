// Output devices: enumeration, opening, re-opening on another device.
#include <atomic>
#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "vornaudio/engine.h"

using namespace enginetest;
namespace va = vornaudio;

TEST(Devices, EnumerationStartsAtOneAndEnds)
{
    EXPECT_FALSE(va::deviceName(0).has_value()); // the no-sound device is never offered
    EXPECT_FALSE(va::deviceName(-1).has_value());
    ASSERT_TRUE(va::deviceName(1).has_value());
    EXPECT_FALSE(va::deviceName(1)->empty());
    // Device 1 was asserted above, so counting starts there and stops at the first number without
    // a name: with names for 1, 2 and 3 the loop ends at 3.
    int count = 1;
    while (va::deviceName(count + 1))
        ++count;
    EXPECT_LT(count, 64);
}

TEST(Devices, TheOutputOpensOnceAndReopensOnEveryListedDevice)
{
    int count = 1;
    while (va::deviceName(count + 1))
        ++count;
    DiskOutput out;
    ASSERT_TRUE(out.open(1));
    EXPECT_TRUE(va::outputIsOpen());
    EXPECT_FALSE(va::openOutput(1)); // already open
    va::closeOutput();
    va::closeOutput(); // twice is harmless
    EXPECT_FALSE(va::outputIsOpen());
    // Names run from 1 to count, so count + 1 is the first number without one. The refused call
    // must leave the output closed.
    EXPECT_FALSE(va::openOutput(count + 1)); // past the last device
    EXPECT_FALSE(va::outputIsOpen());
    for (int device = 1; device <= count; ++device) {
        SCOPED_TRACE(device);
        // This open can succeed because the output was closed before the loop and again at the end
        // of each turn.
        ASSERT_TRUE(out.open(device));
        const va::Handle h = va::openFile(fixture("tone.wav"));
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(va::play(h));
        EXPECT_TRUE(waitFor([&] { return va::position(h) > 0; }));
        va::closeOutput();
        EXPECT_EQ(va::state(h), va::State::Stopped);
        EXPECT_FALSE(va::freeChannel(h)); // went with the output
    }
}

TEST(Devices, DeviceZeroPlaysSilentlyInRealTime)
{
    ASSERT_TRUE(va::openOutput(0));
    const va::Handle h = va::openFile(fixture("tone.wav"));
    ASSERT_NE(h, 0u);
    std::atomic<bool> ended { false };
    va::setSync(h, va::SyncType::End, [&](va::Handle) { ended = true; });
    // The clock starts before play(), so it covers the whole file of about 3 s. A silent device
    // that consumed data faster than real time would finish well under 2.9 s.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(va::play(h));
    ASSERT_TRUE(waitFor([&] { return ended.load(); }));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.9);
    va::closeOutput();
}
