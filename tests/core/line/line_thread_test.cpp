// The line's steps in the display tick on the main thread while the physics
// tick runs on a real multimedia-timer thread, both under the drive lock
// (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "components/MMTimer.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/line/signals.h"
#include "simulator/core/train/physics_tick.h"
#include "tests/support/physics_fixtures.h"

namespace {

using rvtest::ProgramWideSnapshot;

TEST(LineThread, ARedSignalBrakesTheTrainWhileThePhysicsTickRuns) {
    ProgramWideSnapshot restore;
    rv::CabPanel panel;
    rv::StringData strings;
    rv::DisplayValues values;
    rv::DistanceMarkers markers;
    {
        std::lock_guard<std::mutex> lock(rv::driveMutex());
        rv::VehicleData& v = rv::vehicleData();
        v = *rvtest::electricTrain();
        v.ATS_Type = 0;
        v.ATS_Alert = 0;
        v.ATS_Time = 1;
        rv::RouteData& r = rv::routeData();
        r = *rvtest::testLine();
        r.FrameRate = 1;  // the preceding train hardly moves
        // Two block signals: the first is red while the preceding train stands between them.
        r.SignalTable[0] = {};
        r.SignalTable[0].Type = 3;
        r.SignalTable[0].ViewStart = 100;
        r.SignalTable[0].ViewEnd = 300;
        r.SignalTable[0].AtsPoint = 200;
        r.SignalTable[0].CheckPoint = 290;
        r.SignalTable[1] = r.SignalTable[0];
        r.SignalTable[1].ViewStart = 400;
        r.SignalTable[1].ViewEnd = 600;
        r.SignalCount = 2;
        rv::DriveState& s = rv::drive();
        s = rvtest::readyToRun();
        s.FramePos = 195;
        s.Speed = rvtest::fx(6);
        s.PowerHandle = s.PowerNotch = 1;
        s.PrecedingFrame = 450;
        s.SignalShown = s.SignalDrawn = s.SignalNumber = s.SignalInView = rv::kNone;
        s.AtsLimit = rv::kNone;
        rv::physicsLink().VideoFrameCount = 900;
    }
    rv::DriveContext c{rv::drive(), rv::vehicleData(), rv::routeData(), strings, panel};
    c.Markers = &markers;
    for (rv::PanelControl& lamp : panel.PanelLamps) lamp.Exists = true;

    rv::TMMTimer timer;
    timer.SetDelay(1);
    timer.SetEventType(rv::PERIODIC);
    timer.OnTimer = [](QObject*) { rv::physicsTimerTick(); };
    ASSERT_TRUE(timer.Start());
    // A display tick for every third physics tick, as their timers run.
    bool stopped = false;
    std::int32_t lastTick = -3;
    for (int round = 0; round < 200000 && !stopped; ++round) {
        {
            std::lock_guard<std::mutex> lock(rv::driveMutex());
            const rv::DriveState& s = rv::drive();
            if (s.TickCount - lastTick >= 3) {
                lastTick = s.TickCount;
                rv::displayTick(c, values);
            }
            stopped = s.SafetyEmergency && rv::atStandstill(s.Speed);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(timer.Stop());

    std::lock_guard<std::mutex> lock(rv::driveMutex());
    const rv::DriveState& s = rv::drive();
    EXPECT_TRUE(stopped) << "frame " << s.FramePos << " speed " << s.Speed << " preceding " << s.PrecedingFrame << " ticks " << s.TickCount << " timer " << s.TimerTicks;
    EXPECT_TRUE(s.AtsAlarm);
    EXPECT_EQ(s.AtsLimit, rv::kAtsRedPassed);
    EXPECT_GT(s.FramePos, 200);
    EXPECT_LT(s.FramePos, 300) << "stopped before the red signal";
    EXPECT_EQ(rv::routeData().SignalTable[0].Aspect, 9) << "the red picture in view";
    EXPECT_TRUE(panel.PanelLamps[rv::LampAts].Visible);
}

}  // namespace
