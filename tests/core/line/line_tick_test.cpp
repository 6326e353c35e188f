// The line's steps inside the display tick: their order and the error guard.
#include <gtest/gtest.h>

#include <string>

#include "simulator/core/display_tick.h"
#include "tests/core/line/line_fixture.h"

namespace {

using namespace rv;

// Searches the display tick's step table by its What name and gives the step's position, or -1
// when no step has that name, so a test can compare displayTick's return value with a named step.
int stepIndex(const std::string& what) {
    const auto& steps = displaySteps();
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (what == steps[i].What) return static_cast<int>(i);
    return -1;
}

class LineTick : public rvtest::LineSoundTest {};

TEST_F(LineTick, ASpeedCheckAlarmRingsOnTheNextTick) {
    f.v->ATS_Type = 0;
    f.v->Tons = rvtest::fx(40);
    f.r->SpeedCheckTable[0] = {50, 0, 0, 100, 0, 0};
    f.r->SpeedCheckCount = 1;
    f.s.FramePos = 103;
    f.speed(60);
    f.s.BrakeHandle = -3;
    // A full tick returns -1. On the first tick the check raises AtsAlarm but bell status 1 is
    // still 0, so the alarm step must come before the speed-check step. The second tick then rings
    // it as status 5.
    ASSERT_EQ(displayTick(f.c, f.d), -1);
    EXPECT_TRUE(f.s.AtsAlarm);
    EXPECT_EQ(status(1), 0u) << "the alarm step ran before the check";
    ASSERT_EQ(displayTick(f.c, f.d), -1);
    EXPECT_EQ(status(1), 5u) << "the bell";
}

TEST_F(LineTick, ABadBrakeRateEndsTheTickAtTheSpeedLimits) {
    f.v->BrakeRate = 0;
    f.v->Tons = rvtest::fx(40);
    f.r->SpeedLimitTable[0] = {60, 2, 0, 5000, 6000, 100000};
    f.r->SpeedLimitCount = 1;
    f.s.Distance = 90000;
    f.signal(3, 0, 200);
    f.s.FramePos = 50;
    // With BrakeRate 0 the speed-limit step fails, and displayTick returns that step's index.
    // SignalShown 12, the green of type 3, proves that the signal steps before it had already run.
    EXPECT_EQ(displayTick(f.c, f.d), stepIndex("speed-limit boards, speed checks"));
    EXPECT_EQ(f.s.SignalShown, 12) << "the steps before it ran";
}

}  // namespace
