/*
 * Table-driven tests of the line's train protection: the track alarm point and check point that
 * set or clear AtsLimit from a passed signal, the alarm loop with its bell, acknowledgement,
 * emergency delay and reset key, the cab signal speed check, the choice of a pattern target from
 * distance markers, the warning and braking curves, and the dispatch on ATS_Type in runProtection.
 * Most free tests build a new LineFixture per case so that no state leaks between cases. The
 * fixture classes keep one fixture over several ticks and reset DriveState, lamps or sound
 * channels themselves where a case needs a clean start. Sounds are checked by their reported
 * channel through status and starts.
 */
#include "simulator/core/line/train_protection.h"

#include <gtest/gtest.h>

#include "simulator/core/cab/key_controls.h"
#include "simulator/core/sound/channels.h"
#include "simulator/core/line/signals.h"
#include "tests/core/line/line_fixture.h"

namespace {

using namespace rv;
using rvtest::fx;
using rvtest::LineFixture;

// The expectations show that testAtsPoint sets kAtsRedPassed only with ATS type 0, alarm mode 0, a
// non-repeater signal, a red code or red picture, and a frame 1 to 9 past the point. For example,
// 1000 + 0 and 1000 + 10 both leave kNone.
TEST(ProtectionAtsPoint, ARedSignalPassedWithAlarmModeZero) {
    struct Case {
        const char* name;
        // field is written to row.Aspect, and past is how many frames FramePos lies beyond
        // row.AtsPoint.
        std::int32_t atsType, alert, type, field, past;
        bool red;
    };
    const Case cases[] = {
        {"code 0 out of view", 0, 0, 3, 0, 5, true},
        {"code 3 out of view reads like a red picture", 0, 0, 3, 3, 5, true},
        {"red picture of type 4", 0, 0, 4, 13, 5, true},
        {"green picture", 0, 0, 3, 12, 5, false},
        {"yellow code", 0, 0, 3, 2, 5, false},
        {"one frame past", 0, 0, 3, 0, 1, true},
        {"at the point", 0, 0, 3, 0, 0, false},
        {"nine frames past", 0, 0, 3, 0, 9, true},
        {"ten frames past", 0, 0, 3, 0, 10, false},
        {"a repeater", 0, 0, 0, 0, 5, false},
        {"alarm mode 1", 0, 1, 3, 0, 5, false},
        {"speed pattern", 1, 0, 3, 0, 5, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new fixture per case starts AtsLimit at kNone, which every non-red expectation relies
        // on.
        LineFixture f;
        f.v->ATS_Type = k.atsType;
        f.v->ATS_Alert = k.alert;
        SignalData row;
        row.Type = k.type;
        row.Aspect = k.field;
        row.AtsPoint = 1000;
        f.s.FramePos = 1000 + k.past;
        testAtsPoint(f.c, row);
        EXPECT_EQ(f.s.AtsLimit, k.red ? kAtsRedPassed : kNone);
    }
}

// Once the train is 1 to 29 frames past the check point, testCheckPoint clears the signal in view
// and sets AtsLimit from the picture. Mode 0 turns red into 0 and otherwise drops kAtsRedPassed.
// Mode 1 gives 25, 45 or 65, clears on green, drops to 0 on red, and keeps the limit for pictures
// 1, 2 or none.
TEST(ProtectionCheckPoint, RestrictionOfTheSignalJustPassed) {
    struct Case {
        const char* name;
        std::int32_t alert, shown, before, past, after;
    };
    const Case cases[] = {
        {"mode 0, green", 0, 12, kAtsRedPassed, 5, kNone},
        {"mode 0, picture 0 is no red here", 0, 0, kAtsRedPassed, 5, kNone},
        {"mode 0, red", 0, 9, kAtsRedPassed, 5, 0},
        {"mode 1, double yellow", 1, 14, kNone, 5, 25},
        {"mode 1, yellow", 1, 10, kNone, 5, 45},
        {"mode 1, yellow-green", 1, 11, kNone, 5, 65},
        {"mode 1, green", 1, 16, 45, 5, kNone},
        {"mode 1, picture 2 keeps the limit", 1, 2, 45, 5, 45},
        {"mode 1, picture 1 keeps the limit", 1, 1, 45, 5, 45},
        {"mode 1, red", 1, 17, 45, 5, 0},
        {"mode 1, nothing in view", 1, kNone, 45, 5, 45},
        {"29 frames past", 1, 9, 45, 29, 0},
        {"30 frames past", 1, 9, 45, 30, 45},
        {"at the point", 1, 9, 45, 0, 45},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LineFixture f;
        f.v->ATS_Alert = k.alert;
        f.s.AtsLimit = k.before;
        f.s.SignalShown = f.s.SignalDrawn = k.shown;
        f.s.SignalNumber = 7;
        SignalData row;
        row.CheckPoint = 2000;
        f.s.FramePos = 2000 + k.past;
        testCheckPoint(f.c, row);
        EXPECT_EQ(f.s.AtsLimit, k.after);
        // Outside the window (0 or 30 frames past) nothing is touched: the signal stays in view
        // and the limit stays at 45.
        const bool fired = k.past > 0 && k.past < 30;
        EXPECT_EQ(f.s.SignalShown, fired ? kNone : k.shown);
        EXPECT_EQ(f.s.SignalDrawn, fired ? kNone : k.shown);
        EXPECT_EQ(f.s.SignalNumber, fired ? kNone : 7);
    }
}

// The track alarm with its sounds, and the driver's space and r keys.
class ProtectionAts : public rvtest::LineSoundTest {
protected:
    // ATS_Type 0 selects the track alarm form that runAts works.
    ProtectionAts() { f.v->ATS_Type = 0; }
    void tick() { runAts(f.c); }
    // Each key press builds its own control context and key state, so only DriveState, reached
    // through f.c, carries over between presses.
    void key(char k) {
        rv::DdsdControlSounds sounds(sound.get());
        rv::HandleLabels labels;
        rv::KeyControlState keys;
        rv::ControlContext cc{f.c, sounds, labels, keys};
        rv::AsciiDown(cc, k);
    }
};

// With the handle at -Brake a pending kAtsRedPassed raises no alarm. After the handle moves to -3
// the next tick starts the looping bell on channel 1 (status 5) and lights the ATS lamp, but does
// not yet brake.
TEST_F(ProtectionAts, TheHandleInTheEmergencyPositionHoldsTheAlarmBack) {
    f.s.AtsLimit = kAtsRedPassed;
    f.s.BrakeHandle = -f.v->Brake;
    tick();
    EXPECT_FALSE(f.s.AtsAlarm);
    EXPECT_EQ(status(1), 0u);
    f.s.BrakeHandle = -3;
    tick();
    EXPECT_TRUE(f.s.AtsAlarm);
    EXPECT_EQ(status(1), 5u) << "the bell loops";
    EXPECT_TRUE(f.lit(LampAts));
    EXPECT_FALSE(f.s.SafetyEmergency) << "998 is a warning, not a red passed";
}

// AtsTimer counts the alarming ticks, including the first. At 50 nothing has happened yet. The
// 51st tick applies the emergency brake, plays sound 4 once, shows notch picture 8 and puts the
// timer back to 0.
TEST_F(ProtectionAts, NoAcknowledgementBringsTheEmergencyBrakeOnTheFiftyFirstTick) {
    f.s.AtsLimit = kAtsRedPassed;
    tick();  // the bell starts; the timer counts this tick
    for (int t = 2; t <= 50; ++t) tick();
    EXPECT_FALSE(f.s.SafetyEmergency);
    EXPECT_FALSE(f.handlesShown());
    EXPECT_EQ(f.s.AtsTimer, 50);
    tick();
    EXPECT_TRUE(f.s.SafetyEmergency);
    EXPECT_EQ(status(4), 1u) << "the emergency sound";
    EXPECT_TRUE(f.handlesShown());
    EXPECT_EQ(f.panel.Lamp_B.PictureIndex, 8) << "the brake notch picture shows the emergency";
    EXPECT_EQ(f.s.AtsTimer, 0);
    EXPECT_EQ(status(1), 5u) << "the bell keeps ringing";

    // Too late: the space key does not acknowledge under the emergency brake.
    key(' ');
    EXPECT_TRUE(f.s.AtsAlarm);
    // Sound 4 is ended and the recorded calls are cleared, so starts(4) counts only starts made by
    // the ticks below.
    endSound(4);
    script.clearCalls();
    f.handlesShown();
    // A second full timer period of 51 ticks brakes again without repeating the emergency sound.
    for (int t = 1; t <= 51; ++t) tick();
    EXPECT_EQ(starts(4), 0) << "the emergency sound is not repeated";
    EXPECT_TRUE(f.handlesShown()) << "the brake is applied anew";

    // Reset at standstill with the handle in the emergency position.
    f.s.BrakeHandle = -f.v->Brake;
    // With the handle in the emergency position, r clears the emergency and the alarm, marks the
    // restriction handled and stops the bell.
    key('r');
    EXPECT_FALSE(f.s.SafetyEmergency);
    EXPECT_FALSE(f.s.AtsAlarm);
    EXPECT_TRUE(f.s.AtsHandled);
    EXPECT_EQ(status(1), 0u);
    // AtsHandled keeps the unchanged kAtsRedPassed from raising a second alarm.
    tick();
    EXPECT_FALSE(f.s.AtsAlarm) << "the handled restriction raises no new alarm";
}

// Space pressed within the 50 ticks acknowledges at once, but the bell stops only on the next
// tick. That tick starts the chime on channel 2, whose status follows ATS_Cnt: 0 gives the looping
// status 5 and 1 gives 1. It also darkens the lamp and clears AtsAck.
TEST_F(ProtectionAts, AcknowledgementInTimeSwitchesTheBellToTheChime) {
    struct Case {
        std::int32_t cnt;
        std::uint32_t chime;  // status of the chime after the switch
    };
    for (const Case& k : {Case{0, 5u}, Case{1, 1u}}) {
        SCOPED_TRACE(k.cnt);
        f.v->ATS_Cnt = k.cnt;
        // Both DriveState and the chime channel are reset, so status(2) reflects only this case's
        // switch.
        f.s = DriveState{};
        f.s.AtsLimit = kAtsRedPassed;
        f.s.BrakeHandle = -3;
        stopChannel(reportedChannel(f.c.Sound, 2));
        for (int t = 0; t < 30; ++t) tick();
        key(' ');
        EXPECT_FALSE(f.s.AtsAlarm);
        EXPECT_TRUE(f.s.AtsAck);
        EXPECT_TRUE(f.s.AtsHandled);
        EXPECT_EQ(status(1), 5u) << "the bell rings until the next tick";
        tick();
        EXPECT_EQ(status(1), 0u);
        EXPECT_EQ(status(2), k.chime);
        EXPECT_FALSE(f.lit(LampAts));
        EXPECT_FALSE(f.s.AtsAck);
        for (int t = 0; t < 60; ++t) tick();
        EXPECT_FALSE(f.s.SafetyEmergency);
        EXPECT_FALSE(f.s.AtsAlarm);
    }
}

// With the handle at 0 the space key leaves the alarm running and sets no acknowledgement.
TEST_F(ProtectionAts, TheSpaceKeyInRunningPositionDoesNotAcknowledge) {
    f.s.AtsLimit = kAtsRedPassed;
    f.s.BrakeHandle = -3;
    tick();
    f.s.BrakeHandle = 0;
    key(' ');
    EXPECT_TRUE(f.s.AtsAlarm);
    EXPECT_FALSE(f.s.AtsAck);
}

// A limit of 0 brakes on the first alarming tick without the timer and records the limit in
// AtsLimitAtAlarm. Sound 4 is started only by the timer path.
TEST_F(ProtectionAts, ARedSignalPassedBrakesAtOnce) {
    f.s.AtsLimit = 0;
    tick();
    EXPECT_TRUE(f.s.AtsAlarm);
    EXPECT_TRUE(f.s.SafetyEmergency);
    EXPECT_EQ(f.s.AtsLimitAtAlarm, 0);
    EXPECT_TRUE(f.handlesShown());
    EXPECT_EQ(f.panel.Lamp_B.PictureIndex, 8);
    EXPECT_EQ(status(4), 0u) << "the emergency sound belongs to the delay";
}

// In mode 1 the alarm needs a speed strictly above limit + 5. At a limit of 45, speed 50 stays
// quiet and 50.0001 alarms.
TEST_F(ProtectionAts, ModeOneAlarmsOnlyAboveTheLimitPlusFive) {
    f.v->ATS_Alert = 1;
    struct Case {
        long double speed;
        bool alarm;
    };
    for (const Case& k : {Case{50, false}, Case{50.0001L, true}, Case{30, false}}) {
        SCOPED_TRACE(static_cast<double>(k.speed));
        f.s.AtsAlarm = false;
        f.s.AtsHandled = false;
        f.s.AtsLimit = 45;
        f.speed(k.speed);
        // A lit LampY means no new restriction step runs this tick, so only the speed comparison
        // decides.
        f.panel.PanelLamps[LampY].Visible = true;  // lit already: no new restriction
        tick();
        EXPECT_EQ(f.s.AtsAlarm, k.alarm);
    }
}

// After the acknowledgement the restriction step lights the limit's lamp. For 45 and 65 the lamp
// was already lit, so AtsHandled stays set. For 25 LampYY is newly lit, which clears AtsHandled,
// and the speed of limit + 6 then raises a fresh alarm on the next tick.
TEST_F(ProtectionAts, RestrictionLampsAfterTheAcknowledgement) {
    struct Case {
        const char* name;
        std::int32_t limit;
        PanelLampSlot lampAtAck;  // LampStopAlert: none at the acknowledgement
        bool alarmsAgain;         // still too fast: the newly lit lamp opens a new alarm
    };
    const Case cases[] = {
        {"yellow", 45, LampY, false},
        {"yellow-green", 65, LampYG, false},
        {"double yellow: its lamp comes from the restriction step", 25, LampStopAlert, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        f.v->ATS_Alert = 1;
        f.s = DriveState{};
        f.s.BrakeHandle = -3;
        // All lamps are darkened first so that only this case's ticks can light them.
        for (PanelControl& lamp : f.panel.PanelLamps) lamp.Visible = false;
        stopChannel(reportedChannel(f.c.Sound, 1));
        stopChannel(reportedChannel(f.c.Sound, 2));
        f.s.AtsLimit = k.limit;
        // limit + 6 is one over the limit + 5 that mode 1 tolerates.
        f.speed(k.limit + 6);
        f.panel.PanelLamps[LampY].Visible = f.panel.PanelLamps[LampYG].Visible =
            f.panel.PanelLamps[LampYY].Visible = true;  // taken up earlier
        tick();
        ASSERT_TRUE(f.s.AtsAlarm);
        EXPECT_FALSE(f.lit(LampYY));
        key(' ');
        tick();
        EXPECT_FALSE(f.lit(LampAts));
        if (k.lampAtAck != LampStopAlert) {
            EXPECT_TRUE(f.lit(k.lampAtAck));
            EXPECT_TRUE(f.s.AtsHandled) << "the lamp is lit already: the restriction step leaves it";
        } else {
            EXPECT_TRUE(f.lit(LampYY));
            EXPECT_FALSE(f.s.AtsHandled) << "the lamp newly lit by the restriction step opens a new alarm";
        }
        tick();
        EXPECT_EQ(f.s.AtsAlarm, k.alarmsAgain);
    }
}

// Without a restriction each tick darkens the restriction and ATS lamps and clears both AtsHandled
// and the alarm.
TEST_F(ProtectionAts, NoRestrictionDarkensTheLampsOnEveryTick) {
    f.s.AtsLimit = kNone;
    f.s.AtsHandled = true;
    f.panel.PanelLamps[LampY].Visible = f.panel.PanelLamps[LampAts].Visible = true;
    tick();
    EXPECT_FALSE(f.lit(LampY));
    EXPECT_FALSE(f.lit(LampAts));
    EXPECT_FALSE(f.s.AtsHandled);
    EXPECT_FALSE(f.s.AtsAlarm);
}

// With ATS type 2, checkCabSignal brakes above the picture's speed or above 100 whatever the
// picture; 99 passes and 101 brakes. Red also brakes at standstill, unless the train is backing or
// the handle is at -7 or beyond. A brake sets SpeedCheckBrake, AtcBraking and BrakeDelayArmed and
// shows notch picture 7.
TEST(ProtectionCabSignal, BrakesWhileTooFastForTheSignalInView) {
    struct Case {
        const char* name;
        std::int32_t shown;
        long double speed;
        std::int32_t handle;
        bool brake;
    };
    const Case cases[] = {
        {"double yellow at its speed", 14, 25, -3, false},
        {"double yellow above", 18, 25.0001L, -3, true},
        {"yellow above", 10, 46, 0, true},
        {"yellow-green at its speed", 20, 65, 0, false},
        {"yellow-green above", 11, 66, 0, true},
        {"green below the line speed", 12, 99, 0, false},
        {"above the line speed whatever the picture", 12, 101, 0, true},
        {"nothing in view, above the line speed", kNone, 101, 0, true},
        {"picture 1 at 80", 1, 80, 0, false},
        {"red at standstill", 9, 0, 0, true},
        {"red backing", 9, -1, 0, false},
        {"red, handle at the highest service notch", 9, 0, -7, false},
        {"red, handle in the emergency position", 9, 10, -8, false},
        {"red, handle one notch short of the highest", 9, 10, -6, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LineFixture f;
        f.v->ATS_Type = 2;
        f.s.SignalShown = k.shown;
        f.speed(k.speed);
        f.s.BrakeHandle = k.handle;
        checkCabSignal(f.c);
        EXPECT_EQ(f.s.SpeedCheckBrake, k.brake);
        EXPECT_EQ(f.s.AtcBraking, k.brake);
        EXPECT_EQ(f.s.BrakeDelayArmed, k.brake);
        EXPECT_EQ(f.handlesShown(), k.brake);
        EXPECT_EQ(f.panel.Lamp_B.PictureIndex, k.brake ? 7 : -1) << "the highest service notch picture";
    }
}

// At 50 under yellow the brake is renewed every tick. At 45 the first tick releases it, arms both
// delays and shows the handle's own notch 3. After that the handles are left alone.
TEST(ProtectionCabSignal, ReleasedOnTheFirstTickThatIsNotTooFast) {
    LineFixture f;
    f.v->ATS_Type = 2;
    f.s.SignalShown = 10;
    f.speed(50);
    checkCabSignal(f.c);
    f.handlesShown();
    checkCabSignal(f.c);
    EXPECT_TRUE(f.s.SpeedCheckBrake);
    EXPECT_TRUE(f.handlesShown()) << "the brake is renewed on every tick";
    // The delays are cleared so the release can be seen to arm them again.
    f.s.BrakeDelayArmed = f.s.PowerDelayArmed = false;
    f.speed(45);
    checkCabSignal(f.c);
    EXPECT_FALSE(f.s.SpeedCheckBrake);
    EXPECT_FALSE(f.s.AtcBraking);
    EXPECT_TRUE(f.s.BrakeDelayArmed);
    EXPECT_TRUE(f.s.PowerDelayArmed);
    EXPECT_TRUE(f.handlesShown());
    EXPECT_EQ(f.panel.Lamp_B.PictureIndex, 3) << "the handle's own notch again";
    checkCabSignal(f.c);
    EXPECT_FALSE(f.handlesShown()) << "released once";

    // A brake the pattern applied is not the cab signal's to release.
    f.s.SpeedCheckBrake = true;
    checkCabSignal(f.c);
    EXPECT_TRUE(f.s.SpeedCheckBrake);
}

// patternTarget takes the first qualifying marker in table order. A speed marker qualifies when it
// lies strictly ahead and under 60000 cm away. A signal marker (kind 0) qualifies when it names an
// existing row of type 3 or 5 with a red code or that type's red picture. The returned distance is
// marker minus position. With no qualifying marker the result is kNone and 0.
TEST(ProtectionPatternTarget, TheFirstQualifyingMarkerInTableOrder) {
    LineFixture f;
    const int red3 = f.signal(3, 0, 10);
    const int red3Shown = f.signal(3, 0, 10);
    const int green3 = f.signal(3, 0, 10);
    const int red1 = f.signal(1, 0, 10);
    const int red6 = f.signal(6, 0, 10);
    const int red5Shown = f.signal(5, 0, 10);
    const int red4Coded3 = f.signal(4, 0, 10);
    f.r->SignalTable[red3].Aspect = 0;
    f.r->SignalTable[red3Shown].Aspect = 9;
    f.r->SignalTable[green3].Aspect = 12;
    f.r->SignalTable[red1].Aspect = 0;
    f.r->SignalTable[red6].Aspect = 0;
    f.r->SignalTable[red5Shown].Aspect = 17;
    f.r->SignalTable[red4Coded3].Aspect = 9;  // another type's red picture
    struct Marker {
        std::int32_t distance, kind, signal;
    };
    struct Case {
        const char* name;
        std::vector<Marker> markers;
        std::int32_t speed;
        long double distance;  // cm ahead of the train at 100000 cm
    };
    const Case cases[] = {
        {"no marker: nothing to brake for", {}, kNone, 0},
        {"only markers that do not qualify", {{140000, 0, green3}, {120000, 0, red1}, {130000, 0, red6}}, kNone, 0},
        {"a limit 400 m ahead", {{140000, 60, 0}}, 60, 40000},
        {"a limit behind", {{90000, 60, 0}}, kNone, 0},
        {"a limit at the train", {{100000, 60, 0}}, kNone, 0},
        {"a limit 600 m ahead", {{160000, 60, 0}}, kNone, 0},
        {"a limit just inside 600 m", {{159999, 60, 0}}, 60, 59999},
        {"a red code", {{150000, 0, red3}}, 0, 50000},
        {"a red picture in view", {{150000, 0, red3Shown}}, 0, 50000},
        {"a red picture of type 5", {{150000, 0, red5Shown}}, 0, 50000},
        {"a red picture of another type", {{150000, 0, red4Coded3}}, kNone, 0},
        {"the first in table order, not the nearest", {{150000, 0, red3}, {110000, 45, 0}}, 0, 50000},
        {"a signal marker past the signal count", {{110000, 0, 40}, {120000, 45, 0}}, 45, 20000},
        {"a signal marker with a negative row", {{110000, 0, -1}, {120000, 45, 0}}, 45, 20000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The count is set per case, so rows left from earlier cases beyond it are ignored.
        f.markers.DistanceMarkerCount = static_cast<std::int32_t>(k.markers.size());
        for (std::size_t i = 0; i < k.markers.size(); ++i)
            f.markers.Markers[i] = {k.markers[i].distance, k.markers[i].kind, k.markers[i].signal};
        // The train stands at 100000 cm, so a marker at 140000 yields 40000.
        const PatternTarget t = patternTarget(f.markers, *f.r, 100000);
        EXPECT_EQ(t.Speed, k.speed);
        EXPECT_EQ(t.Distance, k.distance);
    }
}

class ProtectionPattern : public rvtest::LineSoundTest {
protected:
    // ATS type 1 selects the pattern. BrakeRate 3.0 drives the curves and must not be zero.
    ProtectionPattern() {
        f.v->ATS_Type = 1;
        f.v->BrakeRate = fx(3.0L);
    }
    void tick(std::int32_t speed, long double metres) {
        // Metres are turned into the centimetres that PatternTarget carries.
        runSpeedPattern(f.c, PatternTarget{speed, metres * 100});
    }
};

// States are 0 clear, 1 warning and 2 braking. Braking releases only when the rounded speed is
// below target + 5: 64.6 rounds to 65 and keeps braking, while 64.5 rounds half to even, to 64,
// and releases. While braking, leaving the warning curve drops only to state 1.
TEST_F(ProtectionPattern, WarningAndBrakingCurves) {
    struct Case {
        const char* name;
        std::int32_t target;
        long double metres, speed;
        std::int32_t prev;
        bool brake;
        std::int32_t state;
    };
    // 60 km/h 400 m ahead at 100 km/h: B about 334 m (not above 390), B5 about 394 m (above 350).
    const Case cases[] = {
        {"warning", 60, 400, 100, 0, false, 1},
        {"braking", 60, 340, 100, 0, false, 2},
        {"clear far ahead", 60, 500, 100, 1, false, 0},
        {"below the target plus five", 60, 400, 64, 2, true, 0},
        {"rounded up to the target keeps braking", 60, 400, 64.6L, 2, true, 2},
        {"half below rounds to even and releases", 60, 400, 64.5L, 2, true, 0},
        {"braking held off the warning curve", 60, 500, 100, 1, true, 1},
        {"red 100 m ahead at 20", 0, 100, 20, 0, false, 0},
        {"red 100 m ahead at 40", 0, 100, 40, 0, false, 2},
        {"no target", kNone, 0, 120, 2, true, 0},
        {"reversing", 60, 400, -30, 2, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        f.s.PatternState = f.s.PatternPrev = k.prev;
        f.s.SpeedCheckBrake = k.brake;
        f.speed(k.speed);
        tick(k.target, k.metres);
        EXPECT_EQ(f.s.PatternState, k.state);
        EXPECT_EQ(f.s.PatternPrev, k.state);
    }
}

// Every state change starts chime sound 3 once and refreshes the handles. P1 is lit in warning and
// braking, while P2 and the brake are on only in braking. A repeated state does neither.
TEST_F(ProtectionPattern, EachTransitionChimesAndSetsTheLampsAndTheBrake) {
    struct Step {
        long double metres, speed;
        std::int32_t state;
        bool p1, p2, brake;
    };
    const Step steps[] = {
        {400, 100, 1, true, false, false},  // warning
        {395, 100, 1, true, false, false},  // stays: no chime
        {340, 100, 2, true, true, true},    // braking
        {300, 80, 2, true, true, true},
        {250, 64, 0, false, false, false},  // released below the target plus five
    };
    int chimes = 0;
    std::int32_t last = 0;
    for (const Step& k : steps) {
        SCOPED_TRACE(static_cast<double>(k.metres));
        f.speed(k.speed);
        tick(60, k.metres);
        EXPECT_EQ(f.s.PatternState, k.state);
        // changed follows the state from the fixture's initial 0, giving chimes 1, 1, 2, 2, 3.
        const bool changed = k.state != last;
        if (changed) ++chimes;
        last = k.state;
        EXPECT_EQ(starts(3), chimes);
        EXPECT_EQ(f.handlesShown(), changed);
        EXPECT_EQ(f.lit(LampATSP1), k.p1);
        EXPECT_EQ(f.lit(LampATSP2), k.p2);
        EXPECT_EQ(f.s.SpeedCheckBrake, k.brake);
    }
}

// A zero brake rate throws ArithmeticError once a curve is computed. A kNone target computes no
// curve.
TEST_F(ProtectionPattern, ABrakeRateOfZeroEndsTheStep) {
    f.v->BrakeRate = 0;
    f.speed(100);
    EXPECT_THROW(tick(60, 400), ArithmeticError);
    EXPECT_NO_THROW(tick(kNone, 0)) << "no curve is worked out without a target below the speed";
}

// runProtection runs only the form that ATS_Type selects: 0 the alarm, 1 the pattern, 2 the cab
// signal and 3 none. Each case arms all three, so a form that ran wrongly would show in its flag.
TEST(ProtectionStep, OnlyTheVehiclesFormRuns) {
    struct Case {
        std::int32_t type;
        bool ats, cab, pattern;
    };
    for (const Case& k : {Case{0, true, false, false}, Case{1, false, false, true}, Case{2, false, true, false},
                          Case{3, false, false, false}}) {
        SCOPED_TRACE(k.type);
        LineFixture f;
        f.v->ATS_Type = k.type;
        f.v->BrakeRate = fx(3.0L);
        f.s.AtsLimit = kAtsRedPassed;  // the track alarm would ring
        f.s.SignalShown = 9;           // the cab signal would brake
        // A signal marker 1000 cm ahead names row 0, a type 3 signal given code 0 below, which is
        // red for the pattern.
        f.markers.Markers[0] = {1000, 0, 0};
        f.markers.DistanceMarkerCount = 1;
        f.signal(3, 0, 10);
        f.r->SignalTable[0].Aspect = 0;  // the pattern would brake for it
        f.speed(40);
        runProtection(f.c, f.d);
        EXPECT_EQ(f.s.AtsAlarm, k.ats);
        EXPECT_EQ(f.s.AtcBraking, k.cab);
        EXPECT_EQ(f.s.PatternState == 2, k.pattern);
    }
}

}  // namespace
