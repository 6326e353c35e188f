// The line's steps in the display tick on the main thread while the physics
// tick runs on a real multimedia-timer thread, both under the drive lock
// (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "components/MMTimer.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/line/signals.h"
#include "simulator/core/train/physics_tick.h"
#include "tests/support/physics_fixtures.h"
#include "tests/support/wait_until.h"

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

    // The physics tick runs on the timer's thread, three ticks for each display
    // tick as their timers run: the test lets three through, waits until they
    // have run, then runs the display tick. So the threads meet at the same
    // points of the drive however slowly either of them runs.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        int permits = 0;
        int ran = 0;
        bool open = false;  // every tick goes through, unrun: the test ends
    } gate;
    rv::TMMTimer timer;
    timer.SetDelay(1);
    timer.SetEventType(rv::PERIODIC);
    timer.OnTimer = [&gate](QObject*) {
        {
            std::unique_lock l(gate.m);
            gate.cv.wait(l, [&] { return gate.permits > 0 || gate.open; });
            if (gate.open) return;
            --gate.permits;
        }
        rv::physicsTimerTick();
        std::lock_guard l(gate.m);
        ++gate.ran;
    };
    // Opens the gate before the timer stops, also when an assertion ends the test.
    struct OpenAtEnd {
        Gate& gate;
        ~OpenAtEnd() {
            {
                std::lock_guard l(gate.m);
                gate.open = true;
            }
            gate.cv.notify_all();
        }
    } openAtEnd{gate};
    ASSERT_TRUE(timer.Start());
    bool stopped = false;
    for (int round = 0; round < 3000 && !stopped; ++round) {
        {
            std::lock_guard<std::mutex> lock(rv::driveMutex());
            rv::displayTick(c, values);
            const rv::DriveState& s = rv::drive();
            stopped = s.SafetyEmergency && rv::atStandstill(s.Speed);
        }
        if (stopped) break;
        int ran;
        {
            std::lock_guard l(gate.m);
            ran = gate.ran;
            gate.permits = 3;
        }
        gate.cv.notify_all();
        ASSERT_TRUE(rvtest::waitUntil([&] {
            std::lock_guard l(gate.m);
            return gate.ran == ran + 3;
        })) << "the timer's thread ran no physics tick";
    }
    {
        std::lock_guard l(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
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
