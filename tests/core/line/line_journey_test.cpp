// Journeys on the demo data through the drive session, tick by tick with no
// window: route 2's train (track alarm in mode 0, 5 s from the bell to the
// emergency brake) runs up behind the preceding train and meets a red signal,
// once with no answer to the bell and once acknowledging it and braking; and
// a preceding train standing on a block boundary in front of a cab signal.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "simulator/core/line/signals.h"
#include "tests/support/headless_drive.h"
#include "tests/support/physics_fixtures.h"
#include "tests/support/demo_data_set.h"

namespace {

using namespace rvtest::demo;
using rvtest::HeadlessDrive;
using rv::kFixedScale;

// The row of the next typed signal after `row`, or the count.
int nextTyped(const rv::RouteData& r, int row) {
    int n = row + 1;
    while (n < r.SignalCount && r.SignalTable[n].Type == 0) ++n;
    return n;
}

struct Route2 {
    HeadlessDrive d{1};
    const rv::VehicleData& v = d.vehicle();
    const rv::RouteData& r = d.route();
    rv::DriveState& s = d.state();

    // Doors shut, the starting signal cleared at the departure time, then
    // wait at the platform until `ready`; the handle stays in emergency.
    void waitAtTheStart(const std::function<bool()>& ready) {
        d.start();
        d.typeKey('d');
        d.endSound(v.Sounds.Sound_DoorClose);
        ASSERT_TRUE(d.advanceUntil([&] { return !s.DoorsOpen; }, 3000));
        std::int32_t departure = 0;
        for (int i = 0; i < r.SignalCount; ++i)
            if (r.SignalTable[i].FixedKind == 1) departure = std::max(departure, r.SignalTable[i].Time);
        ASSERT_TRUE(d.advanceUntil([&] { return s.TickCount > departure && ready(); }, 180000));
        ASSERT_FALSE(s.AtsAlarm);
    }
    // Off at the departure time under power notch 3.
    void depart() {
        waitAtTheStart([] { return true; });
        release();
        power(3);
    }
    // One handle: 'z' steps toward power, 'a' toward braking.
    void power(int notch) {
        for (int i = 0; i < 20 && s.PowerHandle < notch; ++i) d.typeKey('z');
        ASSERT_EQ(s.PowerHandle, notch);
    }
    void brake(int notch) {
        for (int i = 0; i < 20 && (s.PowerHandle > 0 || s.BrakeHandle > -notch); ++i) d.typeKey('a');
        ASSERT_EQ(s.BrakeHandle, -notch);
    }
    void coast() {
        for (int i = 0; i < 20 && s.PowerHandle > 0; ++i) d.typeKey('a');
        ASSERT_EQ(s.PowerHandle, 0);
    }
    void release() {
        for (int i = 0; i < 20 && s.BrakeHandle < 0; ++i) d.typeKey('z');
        ASSERT_EQ(s.BrakeHandle, 0);
    }
    bool moving() const { return !rv::atStandstill(s.Speed); }
};

TEST(LineJourney, RedSignalBehindThePrecedingTrainWithoutAcknowledgementEndsInTheEmergencyBrake) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Route2 t;
    HeadlessDrive& d = t.d;
    const rv::SoundNumbers& n = t.v.Sounds;
    ASSERT_EQ(t.v.ATS_Type, 0);
    ASSERT_EQ(t.v.ATS_Alert, 0);
    ASSERT_NO_FATAL_FAILURE(t.depart());

    // The bell rings at the alarm point of a signal that the preceding train holds at red.
    ASSERT_TRUE(d.advanceUntil([&] { return t.s.AtsAlarm; }, 120000));
    ASSERT_NE(t.s.SignalInView, rv::kNone);
    const int red = t.s.SignalInView;
    const rv::SignalData& row = t.r.SignalTable[red];
    EXPECT_EQ(row.FixedKind, 0);
    EXPECT_EQ(rv::signalSet(t.s.SignalShown), rv::SignalSet::Red);
    EXPECT_EQ(t.s.AtsLimit, rv::kAtsRedPassed);
    EXPECT_LT(row.ViewEnd, t.s.PrecedingFrame);
    const int ahead = nextTyped(t.r, red);
    if (ahead < t.r.SignalCount) { EXPECT_GE(t.r.SignalTable[ahead].ViewEnd, t.s.PrecedingFrame); }
    EXPECT_EQ(d.panel().SignalImage.PictureIndex, t.s.SignalShown);
    ASSERT_TRUE(d.advanceUntil([&] { return d.playing(n.Sound_Ats1); }, 200));
    EXPECT_TRUE(d.panel().PanelLamps[rv::LampAts].Visible);
    EXPECT_TRUE(t.moving());

    // No acknowledgement: five seconds later the emergency brake stops the train.
    const std::int64_t bell = d.now();
    ASSERT_TRUE(d.advanceUntil([&] { return t.s.SafetyEmergency; }, 10000));
    EXPECT_GE(d.now() - bell, 5000);
    EXPECT_LE(d.now() - bell, 5300);
    EXPECT_TRUE(d.playing(n.Sound_EB));
    EXPECT_EQ(t.s.PowerHandle, 3) << "the driver did nothing";
    ASSERT_TRUE(d.advanceUntil([&] { return !t.moving(); }, 120000));
    EXPECT_TRUE(t.s.SafetyEmergency);
    EXPECT_TRUE(d.playing(n.Sound_Ats1)) << "the bell rings on";
    EXPECT_TRUE(d.failedDisplaySteps().empty());

    // Reset: the handle into the emergency position at standstill, then r.
    d.typeKey('0');
    d.typeKey('r');
    d.advance(200);
    EXPECT_FALSE(t.s.SafetyEmergency);
    EXPECT_FALSE(d.playing(n.Sound_Ats1));
    EXPECT_TRUE(d.end());
}

TEST(LineJourney, AcknowledgedAndBrakedTheTrainStopsShortOfTheRedSignal) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Route2 t;
    HeadlessDrive& d = t.d;
    const rv::SoundNumbers& n = t.v.Sounds;
    const rv::CabPanel& panel = d.panel();
    ASSERT_NO_FATAL_FAILURE(t.depart());
    bool emergency = false;
    auto drive = [&](const std::function<bool()>& done, std::int64_t maxMs) {
        return d.advanceUntil(
            [&] {
                emergency = emergency || t.s.SafetyEmergency;
                return done();
            },
            maxMs);
    };

    // A yellow signal: the driver slows down to 15 km/h and drifts on.
    ASSERT_TRUE(drive([&] { return rv::signalSet(t.s.SignalShown) == rv::SignalSet::Yellow; }, 120000));
    t.brake(3);
    ASSERT_TRUE(drive([&] { return t.s.Speed <= 15 * kFixedScale; }, 20000));
    t.release();

    // The next signal is red: the bell rings at its alarm point.
    ASSERT_TRUE(drive([&] { return t.s.AtsAlarm; }, 60000));
    ASSERT_NE(t.s.SignalInView, rv::kNone);
    const int red = t.s.SignalInView;
    const rv::SignalData& row = t.r.SignalTable[red];
    EXPECT_EQ(rv::signalSet(t.s.SignalShown), rv::SignalSet::Red);
    EXPECT_LT(row.ViewEnd, t.s.PrecedingFrame) << "the preceding train holds the block";
    const int ahead = nextTyped(t.r, red);
    if (ahead < t.r.SignalCount) { EXPECT_GE(t.r.SignalTable[ahead].ViewEnd, t.s.PrecedingFrame); }
    EXPECT_EQ(t.s.AtsLimit, rv::kAtsRedPassed);
    EXPECT_LT(t.s.FramePos, row.CheckPoint);
    EXPECT_TRUE(panel.PanelLamps[rv::LampAts].Visible);
    EXPECT_TRUE(d.playing(n.Sound_Ats1));

    // The driver brakes with the highest service notch and acknowledges.
    t.brake(t.v.Brake - 1);
    d.typeKey(' ');
    const int ticks = d.displayTicks();
    EXPECT_FALSE(t.s.AtsAlarm);
    EXPECT_TRUE(t.s.AtsHandled);
    ASSERT_TRUE(drive([&] { return d.displayTicks() > ticks; }, 200));
    EXPECT_FALSE(d.playing(n.Sound_Ats1)) << "the bell stops";
    EXPECT_TRUE(d.playing(n.Sound_Ats2)) << "the chime loops";
    EXPECT_FALSE(panel.PanelLamps[rv::LampAts].Visible);

    // The train comes to rest in front of the red signal, short of its speed-check point.
    ASSERT_TRUE(drive([&] { return !t.moving(); }, 60000));
    d.advance(2000);
    EXPECT_FALSE(t.moving());
    EXPECT_FALSE(emergency) << "no emergency brake on the way";
    EXPECT_LT(t.s.FramePos, row.CheckPoint);
    EXPECT_EQ(t.s.SignalInView, red);
    EXPECT_EQ(rv::signalSet(t.s.SignalShown), rv::SignalSet::Red);
    EXPECT_EQ(panel.SignalImage.PictureIndex, t.s.SignalShown);
    EXPECT_EQ(t.s.AtsLimit, rv::kAtsRedPassed);
    EXPECT_FALSE(t.s.AtsAlarm);
    EXPECT_EQ(t.s.BrakeHandle, -(t.v.Brake - 1));
    // At a standstill the space key silences the chime.
    d.typeKey(' ');
    EXPECT_FALSE(d.playing(n.Sound_Ats2));

    // The preceding train moves on, the signal clears, and the train passes it quietly.
    ASSERT_TRUE(drive([&] { return rv::signalSet(t.s.SignalShown) != rv::SignalSet::Red; }, 120000));
    EXPECT_FALSE(t.moving());
    t.release();
    t.power(2);
    bool alarm = false;
    ASSERT_TRUE(drive(
        [&] {
            alarm = alarm || t.s.AtsAlarm;
            return t.s.FramePos > row.ViewEnd + 10;
        },
        60000));
    EXPECT_FALSE(alarm);
    EXPECT_FALSE(emergency);
    EXPECT_EQ(t.s.AtsLimit, rv::kNone);
    EXPECT_TRUE(d.failedDisplaySteps().empty());
    EXPECT_TRUE(d.end());
}

// Starts of the channel's sound since the calls were last cleared.
int startsOf(HeadlessDrive& d, std::int32_t channel) {
    const int id = d.script().idOf(d.channel(channel)->SoundBuffer.get());
    int n = 0;
    for (const std::string& call : d.script().calls()) {
        int at = 0;
        if (std::sscanf(call.c_str(), "Play #%d", &at) == 1 && at == id) ++n;
    }
    return n;
}

TEST(LineJourney, APrecedingTrainHeldOnABlockBoundaryKeepsTheSignalBehindItRedWithoutAChime) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(2, true);  // the cab-signal railcar on route 3
    const rv::RouteData& r = d.route();
    rv::DriveState& s = d.state();
    const rv::CabPanel& panel = d.panel();
    ASSERT_EQ(d.vehicle().ATS_Type, 2);
    const std::int32_t chime = d.vehicle().Sounds.Sound_Atc;

    // At the start the departure signal is in view; past its fixed time it
    // follows the blocks.
    d.start();
    d.advance(200);
    ASSERT_NE(s.SignalInView, rv::kNone);
    const int home = s.SignalInView;
    const rv::SignalData& row = r.SignalTable[home];
    ASSERT_EQ(row.FixedKind, 1);
    ASSERT_TRUE(d.advanceUntil([&] { return s.TickCount > row.Time; }, 60000));
    const int ahead = nextTyped(r, home);
    ASSERT_LT(ahead, r.SignalCount);
    const std::int32_t boundary = r.SignalTable[ahead].ViewEnd;

    // The preceding train comes up to the view end of the signal ahead from
    // inside the block, stands on it for two seconds, then moves on.
    s.PrecedingFrame = boundary - 2;
    d.advance(200);
    ASSERT_EQ(rv::signalSet(s.SignalShown), rv::SignalSet::Red);
    d.script().clearCalls();
    std::vector<rv::SignalSet> shown;  // the signal's set on every display tick
    int heldTicks = 0;
    int seen = d.displayTicks();
    bool hold = true;
    auto watch = [&] {
        if (hold && s.PrecedingFrame > boundary) s.PrecedingFrame = boundary;
        if (d.displayTicks() == seen) return;
        seen = d.displayTicks();
        shown.push_back(rv::signalSet(s.SignalShown));
        if (s.PrecedingFrame == boundary) ++heldTicks;
        EXPECT_FALSE(panel.PanelLamps[rv::LampG].Visible) << "preceding train at " << s.PrecedingFrame;
    };
    d.advanceUntil([&] { watch(); return false; }, 2000);
    EXPECT_GE(heldTicks, 15) << "standing on the boundary";
    for (rv::SignalSet set : shown) EXPECT_EQ(set, rv::SignalSet::Red);
    EXPECT_TRUE(panel.PanelLamps[rv::LampR].Visible);
    EXPECT_EQ(startsOf(d, chime), 0) << "no change, no chime";

    // Once it has left the boundary the signal shows yellow, with one chime.
    hold = false;
    shown.clear();
    ASSERT_TRUE(d.advanceUntil([&] { watch(); return s.PrecedingFrame > boundary + 1; }, 3000));
    d.advance(200);
    EXPECT_EQ(rv::signalSet(s.SignalShown), rv::SignalSet::Yellow);
    EXPECT_TRUE(panel.PanelLamps[rv::LampY].Visible);
    for (rv::SignalSet set : shown) EXPECT_NE(set, rv::SignalSet::Green);
    EXPECT_EQ(startsOf(d, chime), 1);
    EXPECT_EQ(s.SignalInView, home);
    EXPECT_TRUE(d.failedDisplaySteps().empty());
    EXPECT_TRUE(d.end());
}

TEST(LineJourney, ASpeedCheckTripsAboveItsSpeedAndNotAtIt) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    struct Case {
        long double kmh;
        bool alarm;
    };
    for (const Case& k : {Case{50, false}, Case{55, true}}) {
        SCOPED_TRACE(static_cast<double>(k.kmh));
        Route2 t;
        HeadlessDrive& d = t.d;
        ASSERT_EQ(t.r.SpeedCheckCount, 1);
        const rv::SpeedLimitData& check = t.r.SpeedCheckTable[0];
        ASSERT_EQ(check.Limit, 50);
        ASSERT_NO_FATAL_FAILURE(t.depart());
        ASSERT_TRUE(d.advanceUntil([&] { return t.s.FramePos >= check.Start - 40; }, 60000));
        t.coast();
        ASSERT_TRUE(d.advanceUntil([&] { return t.s.FramePos >= check.Start - 12 && t.s.PowerNotch == 0; }, 10000));
        ASSERT_FALSE(t.s.AtsAlarm);
        // The driver comes through at the check's speed, or above it, coasting.
        t.s.Speed = rvtest::fx(k.kmh);
        bool alarm = false;
        ASSERT_TRUE(d.advanceUntil(
            [&] {
                alarm = alarm || t.s.AtsAlarm;
                return t.s.FramePos > check.Start + 10;
            },
            10000));
        EXPECT_EQ(alarm, k.alarm);
        d.advance(200);
        EXPECT_EQ(d.playing(t.v.Sounds.Sound_Ats1), k.alarm) << "the bell, from the next tick on";
        EXPECT_TRUE(d.end());
    }
}

}  // namespace
