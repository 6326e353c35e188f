// A whole run of the physics with no thread and no window: the physics tick
// every 1/30 s and the speed step of the display tick after every third
// physics tick, the handles worked in between as the input handlers do.
#include <gtest/gtest.h>

#include <cmath>

#include "simulator/core/distance_tables.h"
#include "simulator/core/physics_tick.h"
#include "simulator/core/position_advance.h"
#include "simulator/core/speed_integration.h"
#include "tests/support/physics_fixtures.h"

namespace {

using rv::Fixed;
using rvtest::fx;

constexpr std::int32_t kStartTime = 1080000;  // 10:00:00

struct Journey {
    std::unique_ptr<rv::VehicleData> vehicle = rvtest::electricTrain();
    std::unique_ptr<rv::RouteData> route = rvtest::testLine();
    rv::DriveState s = rvtest::readyToRun();
    rv::PhysicsLink link;
    int physicsTicks = 0;

    // What the test expects of distance and position, kept from what it sees.
    long double expectedDistance = 0;
    int rowBefore = 0;

    Journey() {
        rv::DistanceMarkers markers;
        rv::computeDistanceTables(*route, markers);
        link.VideoFrameCount = 5000;
        s.TickCount = kStartTime;
        s.PrecedingFrame = 400;
        s.NextStopDistance = 20000;
    }

    int rowOf(int frame) const {
        for (int i = 0; i < route->SpeedUnitCount; ++i)
            if (route->SpeedUnitTable[i].Start <= frame && frame < route->SpeedUnitTable[i].End) return i;
        return -1;
    }

    // One physics tick, checked against the clock, the distance kept by the
    // test and the frame the distance stands for.
    void physicsTick() {
        const Fixed speedBefore = s.Speed;
        rv::physicsTick(s, *vehicle, *route, link);
        ++physicsTicks;
        ASSERT_EQ(s.TickCount, kStartTime + physicsTicks);
        ASSERT_EQ(s.PrecedingFrame, 400 + physicsTicks / 2);  // 15 frames per second

        // Entering a row puts the distance at the row's start; every tick adds
        // the speed before the tick over 1/30 s (with 33333 for 100000 / 3).
        const int row = rowOf(s.FramePos);
        ASSERT_GE(row, 0);
        if (row != rowBefore) expectedDistance = row == 0 ? 0 : route->SpeedUnitTable[row - 1].Distance;
        rowBefore = row;
        expectedDistance += static_cast<long double>(speedBefore) * 33333 / 360000000;
        ASSERT_NEAR((double)s.Distance, (double)expectedDistance, 1e-6) << physicsTicks;
        ASSERT_NEAR((double)s.DistanceToStop, (double)(20000 - expectedDistance), 1e-6);

        // The frame and the distance are kept apart (whole km/h per frame
        // against the exact speed); they agree to within two frames of the
        // filming profile.
        const rv::SpeedUnitData& r = route->SpeedUnitTable[row];
        const long double atFrame = (row == 0 ? 0 : route->SpeedUnitTable[row - 1].Distance) +
                                    rv::partRowDistance(r, s.FramePos);
        const long double frameLength = rv::wholeRowDistance(r) / (long double)(r.End - r.Start);
        ASSERT_LT(std::fabs((double)(s.Distance - atFrame)), (double)(2 * frameLength))
            << "tick " << physicsTicks << " frame " << s.FramePos;
    }

    // Three physics ticks, then the speed step of the display tick.
    void displayTick() {
        for (int i = 0; i < 3; ++i) {
            physicsTick();
            if (::testing::Test::HasFatalFailure()) return;
        }
        rv::integrateSpeed(s, *vehicle);
    }
};

TEST(Journey, PowerThenServiceBrakeToAStop) {
    Journey j;
    // The driver takes power notch 4 before the first tick.
    j.s.PowerHandle = 4;
    j.s.PowerDelayArmed = true;

    // Power delay 5: no force in ticks 1..5; the speed step at rest leaves 0.
    j.displayTick();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(j.s.Speed, 0);
    EXPECT_EQ(j.s.ForceMain, 0);
    j.physicsTick();
    j.physicsTick();
    EXPECT_EQ(j.s.PowerNotch, 4);
    EXPECT_EQ(j.s.ForceMain, 0);  // the notch came after the traction of tick 5
    j.physicsTick();
    EXPECT_EQ(j.s.ForceMain, 333333333);  // 3.0 km/h/s on 40 t at rest
    rv::integrateSpeed(j.s, *j.vehicle);
    EXPECT_EQ(j.s.Speed, 3000);  // 33333.33 N over 0.1 s on 40 t: 0.3 km/h
    EXPECT_EQ(j.s.WheelState, "Normal");
    j.physicsTick();
    EXPECT_EQ(j.s.ForceMain, 332916667);  // a = 3.0 - 0.3 x 0.5 / 40
    EXPECT_EQ(j.s.FramePos, 0);           // 0.3 km/h rounds to 0: no frame

    // Power until 40 km/h.
    int guard = 0;
    while (j.s.Speed < fx(40) && ++guard < 1000) {
        j.displayTick();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    ASSERT_LT(guard, 1000);
    EXPECT_GT(j.s.FramePos, 0);
    const int poweredTicks = j.physicsTicks;

    // Power off and service brake 4 (220 kPa target on 8 notches of 440 kPa).
    j.s.PowerHandle = 0;
    j.s.PowerDelayArmed = true;
    j.s.BrakeHandle = -4;
    j.s.BrakeDelayArmed = j.s.SapDelayArmed = true;
    // The train has stopped once the stop clamp has set the speed to 0 and the
    // resistance of the same step has left it just below.
    int stillTicks = 0;
    int stopFrame = -1;
    guard = 0;
    while (stillTicks < 30 && ++guard < 3000) {
        j.displayTick();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (stillTicks == 0 && j.s.Speed > 0) continue;
        if (stillTicks == 0) {
            EXPECT_LT(j.s.Speed, 0);
            EXPECT_GT(j.s.Speed, -1000);
            stopFrame = j.s.FramePos;
        }
        ++stillTicks;
        // Standing: the frame stays, the speed dithers below 0.2 km/h and
        // the distance with it, by less than 2 mm a tick.
        EXPECT_EQ(j.s.FramePos, stopFrame);
        EXPECT_LT(std::llabs(j.s.Speed), 2000);
        EXPECT_LT(std::fabs((double)j.s.TickDistance), (double)rv::tickDistance(2000));
    }
    ASSERT_EQ(stillTicks, 30);
    EXPECT_EQ(j.s.PowerNotch, 0);
    EXPECT_EQ(j.s.BrakeNotch, -4);
    EXPECT_EQ(j.s.ForceShown, 0);
    // The cylinder rose by 2 kPa per tick and settled 10 kPa below its
    // target, drawing 0.3 kPa of main-reservoir air for each of 105 rises.
    EXPECT_EQ(j.s.PressBC, fx(210));
    EXPECT_EQ(j.s.PressMR, fx(780) - 105 * 3000);
    // The train ran past the end of the first filming row.
    EXPECT_GT(stopFrame, 300);
    EXPECT_GT(j.physicsTicks, poweredTicks);
}

}  // namespace
