/*
 * Checks the drive state record: which fixed-point speeds count as standing still, what a fresh
 * record holds, and the one program-wide record reached through drive() and guarded by
 * driveMutex(). Tests that change the shared record assign a default DriveState at the end, so
 * later tests start from the same values.
 */
#include "simulator/core/drive_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(DriveState, StandstillIsSpeedRoundingToZero) {
    // At ten thousand to one unit, speeds up to 5000 either way round to zero and count as
    // standing still; 5001 is moving, and both int64 extremes must read as moving.
    const struct { rv::Fixed speed; bool still; } cases[] = {
        {0, true}, {5000, true}, {-5000, true}, {4999, true},
        {5001, false}, {6000, false}, {-6000, false}, {15000, false},
        {INT64_MIN, false}, {INT64_MAX, false},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::atStandstill(c.speed), c.still) << c.speed;
}

TEST(DriveState, StartsEmptyAndSentinelsAreNoValidIndex) {
    const rv::DriveState s;
    EXPECT_EQ(s.Speed, 0);
    EXPECT_EQ(s.Distance, 0.0L);
    EXPECT_TRUE(s.WheelState.empty());
    EXPECT_FALSE(s.StopShown[100]);
    for (auto slot : s.KankoQueue) EXPECT_EQ(slot, rv::kNoKanko);
    // Signal pictures are 0..21, station flags 0..100: no sentinel can index them.
    for (auto sentinel : {rv::kNone, rv::kAtsRedPassed, rv::kTimeZone0, rv::kTimeZone1, rv::kForceRedraw})
        EXPECT_GE(static_cast<std::size_t>(sentinel), rv::kStopShownEntries);
}

TEST(DriveState, ProgramWideInstanceKeepsValuesAcrossUses) {
    {
        std::lock_guard lock(rv::driveMutex());
        rv::drive().ControllerMode = 2;
    }
    std::lock_guard lock(rv::driveMutex());
    EXPECT_EQ(rv::drive().ControllerMode, 2);
    EXPECT_EQ(&rv::drive(), &rv::drive());
    rv::drive() = rv::DriveState{};
}

TEST(DriveStateThread, TimerAndMainThreadWritesAreSerialised) {
    rv::drive() = rv::DriveState{};
    // Each pass takes the lock before both writes, so two threads of 2000 passes must total
    // exactly 4000.
    auto work = [] {
        for (int i = 0; i < 2000; ++i) {
            std::lock_guard lock(rv::driveMutex());
            rv::drive().TickCount += 1;
            rv::drive().Distance += 1.0L;
        }
    };
    std::thread timer(work);
    work();
    timer.join();
    std::lock_guard lock(rv::driveMutex());
    EXPECT_EQ(rv::drive().TickCount, 4000);
    EXPECT_EQ(rv::drive().Distance, 4000.0L);
    rv::drive() = rv::DriveState{};
}

}  // namespace
