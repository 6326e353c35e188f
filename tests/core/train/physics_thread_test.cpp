// The physics tick on a real multimedia-timer thread while the main thread
// works the handles and runs the speed step, both under the drive lock (also
// run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "components/MMTimer.h"
#include "simulator/core/train/physics_tick.h"
#include "simulator/core/train/speed_integration.h"
#include "tests/support/physics_fixtures.h"

namespace {

using rvtest::ProgramWideSnapshot;

TEST(PhysicsThread, TimerTicksWhileTheMainThreadWorksTheHandles) {
    ProgramWideSnapshot restore;
    std::atomic<int> gearChanges{0};
    {
        std::lock_guard<std::mutex> lock(rv::driveMutex());
        rv::vehicleData() = *rvtest::dieselRailcar();
        rv::vehicleData().Gear_Type = 1;  // the main thread starts the changes
        rv::vehicleData().PowerDelay = 1;
        rv::routeData() = *rvtest::testLine();
        rv::drive() = rvtest::readyToRun();
        rv::physicsLink().VideoFrameCount = 100000;
        rv::physicsLink().GearChangeDone = [&gearChanges] { ++gearChanges; };
    }

    rv::TMMTimer timer;
    timer.SetDelay(1);
    timer.SetEventType(rv::PERIODIC);
    timer.OnTimer = [](QObject*) { rv::physicsTimerTick(); };
    ASSERT_TRUE(timer.Start());

    // Work the handles until the timer has run enough ticks, one handler at a
    // time under the lock, as the input handlers and the display tick do.
    constexpr int kTicksWanted = 300;
    int round = 0;
    int ticksSeen = 0;
    while (ticksSeen < kTicksWanted && round < 100000) {
        {
            std::lock_guard<std::mutex> lock(rv::driveMutex());
            rv::DriveState& s = rv::drive();
            s.PowerHandle = round % 10 < 5 ? 4 : 0;
            s.PowerDelayArmed = true;
            s.BrakeHandle = round % 10 < 5 ? 0 : -3;
            s.BrakeDelayArmed = s.SapDelayArmed = true;
            if (round % 50 == 0 && !s.GearShifting && s.PowerNotch == 0) {
                s.GearTarget = 1 - s.GearTarget;
                s.GearShifting = true;
            }
            rv::integrateSpeed(s, rv::vehicleData());
            ticksSeen = s.TickCount;
        }
        ++round;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ASSERT_TRUE(timer.Stop());
    EXPECT_GE(ticksSeen, kTicksWanted);

    std::lock_guard<std::mutex> lock(rv::driveMutex());
    const rv::DriveState& s = rv::drive();
    // The handles reached the effective notches across the threads.
    EXPECT_TRUE(s.PowerNotch == 0 || s.PowerNotch == 4) << s.PowerNotch;
    EXPECT_TRUE(s.BrakeNotch == 0 || s.BrakeNotch == -3) << s.BrakeNotch;
    EXPECT_GE(s.FramePos, 0);
}

}  // namespace
