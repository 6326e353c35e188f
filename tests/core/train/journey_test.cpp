// A whole run of the physics with no thread and no window: the physics tick
// every 1/30 s and the speed step of the display tick after every third
// physics tick, the handles worked in between as the input handlers do.
#include <gtest/gtest.h>

#include <cmath>

#include "simulator/core/train/distance_tables.h"
#include "simulator/core/files/route_file.h"
#include "simulator/core/files/vehicle_file.h"
#include "simulator/core/train/physics_tick.h"
#include "simulator/core/train/position_advance.h"
#include "simulator/core/train/speed_integration.h"
#include "tests/support/fake_pictures.h"
#include "tests/support/physics_fixtures.h"
#include "tests/support/test_data.h"

namespace {

using rv::Fixed;
using rvtest::fx;

struct Journey {
    std::unique_ptr<rv::VehicleData> vehicle;
    std::unique_ptr<rv::RouteData> route;
    rv::DriveState s;
    rv::PhysicsLink link;
    int physicsTicks = 0;

    // What the test expects, kept from what it sees.
    std::int32_t startTime = 0;
    std::int32_t precedingStart = 0;
    long double expectedDistance = 0;
    long double frameOffset = 0;  // until the first row change
    int rowBefore = 0;

    Journey(std::unique_ptr<rv::VehicleData> v, std::unique_ptr<rv::RouteData> r, const rv::DriveState& state)
        : vehicle(std::move(v)), route(std::move(r)), s(state) {
        rv::DistanceMarkers markers;
        rv::computeDistanceTables(*route, markers);
        link.VideoFrameCount = 900;
        startTime = s.TickCount;
        precedingStart = s.PrecedingFrame;
        expectedDistance = s.Distance;
        rowBefore = s.SpeedUnitIndex;
        // A drive that starts inside a row counts its distance from 0 there.
        frameOffset = distanceAtFrame(rowOf(s.FramePos)) - s.Distance;
    }

    int rowOf(int frame) const {
        for (int i = 0; i < route->SpeedUnitCount; ++i)
            if (route->SpeedUnitTable[i].Start <= frame && frame < route->SpeedUnitTable[i].End) return i;
        return -1;
    }

    long double distanceAtFrame(int row) const {
        const rv::SpeedUnitData& r = route->SpeedUnitTable[row];
        return (row == 0 ? 0 : route->SpeedUnitTable[row - 1].Distance) + rv::partRowDistance(r, s.FramePos);
    }

    // One physics tick, checked against the clock, the preceding train, the
    // distance kept by the test and the frame the distance stands for.
    void physicsTick() {
        const Fixed speedBefore = s.Speed;
        rv::physicsTick(s, *vehicle, *route, link);
        ++physicsTicks;
        ASSERT_EQ(s.TickCount, startTime + physicsTicks);
        // 15 frames per second: one frame on every even clock count, gone
        // once past the video's last frame.
        const std::int32_t preceding = precedingStart + (startTime + physicsTicks) / 2 - startTime / 2;
        ASSERT_EQ(s.PrecedingFrame, preceding <= link.VideoFrameCount ? preceding : 0) << physicsTicks;

        // Entering a row puts the distance at the row's start; every tick adds
        // the speed before the tick over 1/30 s (with 33333 for 100000 / 3).
        const int row = rowOf(s.FramePos);
        ASSERT_GE(row, 0);
        if (row != rowBefore) {
            expectedDistance = row == 0 ? 0 : route->SpeedUnitTable[row - 1].Distance;
            frameOffset = 0;
        }
        rowBefore = row;
        expectedDistance += static_cast<long double>(speedBefore) * 33333 / 360000000;
        ASSERT_NEAR((double)s.Distance, (double)expectedDistance, 1e-6) << physicsTicks;
        ASSERT_NEAR((double)s.DistanceToStop, (double)(s.NextStopDistance - expectedDistance), 1e-6);

        // The frame and the distance are kept apart (whole km/h per frame
        // against the exact speed); they agree to within two frames of the
        // filming profile.
        const rv::SpeedUnitData& r = route->SpeedUnitTable[row];
        const long double frameLength = rv::wholeRowDistance(r) / (long double)(r.End - r.Start);
        ASSERT_LT(std::fabs((double)(s.Distance + frameOffset - distanceAtFrame(row))), (double)(2 * frameLength))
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

    // The driver moves a handle, as the input handlers do.
    void power(int notch) {
        s.PowerHandle = notch;
        s.PowerDelayArmed = true;
    }
    void brake(int notch) {
        s.BrakeHandle = notch;
        s.BrakeDelayArmed = s.SapDelayArmed = true;
    }

    // Display ticks under power until the speed is reached.
    void powerUpTo(Fixed speed, int notch) {
        power(notch);
        int guard = 0;
        while (s.Speed < speed && ++guard < 1000) {
            displayTick();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        ASSERT_LT(guard, 1000);
    }

    // Display ticks until the stop clamp has stopped the train, then 30 more
    // standing; the frame then stays and the speed dithers below `dither`.
    void brakeToAStop(Fixed dither) {
        int stillTicks = 0;
        int stopFrame = -1;
        int guard = 0;
        while (stillTicks < 30 && ++guard < 3000) {
            displayTick();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            if (stillTicks == 0 && s.Speed > 0) continue;
            if (stillTicks == 0) {
                // The clamp set 0 and the resistance left it just below.
                EXPECT_LT(s.Speed, 0);
                EXPECT_GT(s.Speed, -1000);
                stopFrame = s.FramePos;
            }
            ++stillTicks;
            EXPECT_EQ(s.FramePos, stopFrame);
            EXPECT_TRUE(rv::atStandstill(s.Speed)) << s.Speed;
            EXPECT_LT(std::llabs(s.Speed), dither);
            EXPECT_LT(std::fabs((double)s.TickDistance), (double)rv::tickDistance(dither));
        }
        ASSERT_EQ(stillTicks, 30);
    }
};

TEST(Journey, PowerThenServiceBrakeToAStop) {
    rv::DriveState start = rvtest::readyToRun();
    start.TickCount = 1080000;  // 10:00:00
    start.PrecedingFrame = 400;
    start.NextStopDistance = 20000;
    Journey j(rvtest::electricTrain(), rvtest::testLine(), start);
    // The driver takes power notch 4 before the first tick.
    j.power(4);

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
    j.powerUpTo(fx(40), 4);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_GT(j.s.FramePos, 0);
    const int poweredTicks = j.physicsTicks;

    // Power off and service brake 4 (220 kPa target on 8 notches of 440 kPa).
    j.power(0);
    j.brake(-4);
    j.brakeToAStop(fx(0.2));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(j.s.PowerNotch, 0);
    EXPECT_EQ(j.s.BrakeNotch, -4);
    EXPECT_EQ(j.s.ForceShown, 0);
    // The cylinder rose by 2 kPa per tick and settled 10 kPa below its
    // target, drawing 0.3 kPa of main-reservoir air for each of 105 rises.
    EXPECT_EQ(j.s.PressBC, fx(210));
    EXPECT_EQ(j.s.PressMR, fx(780) - 105 * 3000);
    // The train ran past the end of the first filming row.
    EXPECT_GT(j.s.FramePos, 300);
    EXPECT_GT(j.physicsTicks, poweredTicks);
}


// The drive state that the load leaves for a vehicle and route (the first
// drive of the program: brake and straight air pipes empty).
rv::DriveState loadedState(const rv::VehicleData& v, const rv::RouteData& r) {
    rv::DriveState s;
    s.DoorsOpen = s.DoorOpening = true;
    s.BrakeHandle = s.BrakeNotch = -v.Brake;
    s.Reverser = 1;
    s.PressBC = static_cast<Fixed>(v.EBPress) * 10000;
    s.PressMR = static_cast<Fixed>(v.HighAirPress) * 10000;
    s.NotStarted = true;
    s.AdhesionBase = 3450;
    s.LineVoltage = 15000000;
    s.PrecedingFrame = r.StartPos + r.PreTimeFrames;
    s.TickCount = r.StartTime;
    s.FramePos = r.StartPos;
    s.EngineRpm = 100;
    return s;
}

TEST(Journey, AutomaticAirBrakeTrainFromItsFiles) {
    auto vehicle = std::make_unique<rv::VehicleData>();
    auto route = std::make_unique<rv::RouteData>();
    rvtest::FakePictures pictures;
    for (const char* n : {"image\\stop.bmp", "image\\slope_up.bmp", "image\\slope_down.bmp", "image\\sign0.bmp",
                          "image\\limit45.bmp", "image\\sig_r.bmp", "image\\sig_g.bmp"})
        pictures.add(n);
    rv::readVehicleFile(rvtest::testData("core/vehicle_auto_air.dat"), *vehicle, pictures);
    rv::readRouteFile(rvtest::testData("core/route_full.dat"), *route, pictures, *vehicle);
    rv::settleVehicleBrakeSteps(*vehicle);
    ASSERT_EQ(vehicle->Brake, 4);
    const rv::DriveState start = loadedState(*vehicle, *route);
    EXPECT_EQ(start.FramePos, 100);
    EXPECT_EQ(start.PrecedingFrame, 400);
    Journey j(std::move(vehicle), std::move(route), start);

    // Doors shut, brake handle to release (brake delay 2). The pipe charges
    // by 1.6 kPa a tick from the third tick; the cylinder holds 440 kPa until
    // the pipe has passed it, then falls by 4 kPa a tick: empty in tick 388.
    j.s.DoorsOpen = false;
    j.brake(0);
    while (j.s.PressBC > 0 && j.physicsTicks < 1000) {
        if (j.physicsTicks % 3 == 2) {
            j.physicsTick();
            rv::integrateSpeed(j.s, *j.vehicle);
        } else {
            j.physicsTick();
        }
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(j.s.Speed, 0);
    }
    EXPECT_EQ(j.physicsTicks, 388);
    EXPECT_EQ(j.s.PressBP, fx(490));
    // The reservoir gave 0.15 kPa for each of the 306 charging ticks below 490.
    EXPECT_EQ(j.s.PressMR, fx(880) - 306 * 1500);

    // Full power (two handles, notch 5, delay 1) up to 40 km/h.
    j.powerUpTo(fx(40), 5);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(j.s.PressBC, 0);

    // Power off, brake handle to service: the pipe falls by 1.2 kPa a tick,
    // the cylinder follows it at 3 kPa a tick and passes 440 by one step.
    j.power(0);
    j.brake(-3);
    // Standing, the full cylinder swings the speed up to about 0.2 km/h; the
    // speed shown stays 0.
    j.brakeToAStop(fx(0.5));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(j.s.BrakeNotch, -3);
    EXPECT_EQ(j.s.PressBC, fx(441));
    EXPECT_EQ(j.s.PressSAP, 0);
    EXPECT_EQ(j.s.PressMR, fx(880) - 306 * 1500);  // service takes no reservoir air
    EXPECT_GT(j.s.FramePos, 300);  // it ran into the second filming row
}

}  // namespace
