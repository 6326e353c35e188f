/*
 * Tests three per-tick line routines on the shared DriveSteps fixture: the vigilance counter that
 * rings a bell and then brakes, the stop-point alarm with its blinking lamp, and the sign board
 * that shows either a line sign or a time-check zone. Each test sets fields of state, vehicle and
 * route directly, calls the routine once per simulated tick, and checks the counters, channel
 * status and panel pictures it leaves behind. Channel status 0 is stopped, 1 playing and 5
 * looping, as the call-out tests show.
 */
#include "simulator/core/line/vigilance_signs.h"

#include <gtest/gtest.h>

#include <vector>

#include "simulator/core/cab/key_controls.h"
#include "tests/support/drive_steps_fixture.h"

namespace {

using namespace rv;

// Speeds are Fixed values scaled by kFixedScale, so kKmh is one km/h and kKmh + 1 is the smallest
// speed above it.
constexpr Fixed kKmh = kFixedScale;

class Vigilance : public rvtest::DriveSteps {
protected:
    void ticks(int n) {
        // One call of watchVigilance is one tick; the count it keeps carries over from one call of
        // ticks to the next.
        for (int i = 0; i < n; ++i) watchVigilance(c, d);
    }
    bool lamp() const { return panel.PanelLamps[LampEB].Visible; }
};

TEST_F(Vigilance, CountsOnlyWhileRunningAboveOneKmhWithTheDeviceFitted) {
    struct Case {
        const char* name;
        Fixed speed;
        int eb;
        bool videoSpeed;
        int counted;
    } cases[] = {
        {"standing", 0, 1, false, 0},
        {"exactly 1 km/h", kKmh, 1, false, 0},
        {"just above", kKmh + 1, 1, false, 10},
        {"backwards", -20 * kKmh, 1, false, 0},
        {"device not fitted", 50 * kKmh, 0, false, 0},
        {"video speed mode turns it off", 50 * kKmh, 1, true, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // The count is cleared for each case, so each case starts from zero and its 10 ticks count
        // either 10 or nothing.
        state.VigilanceTicks = 0;
        state.Speed = t.speed;
        vehicle.EB = t.eb;
        state.VideoSpeedMode = t.videoSpeed;
        ticks(10);
        EXPECT_EQ(state.VigilanceTicks, t.counted);
    }
    // Each case sets vehicle.EB itself, so this sees only the last case: video speed mode is
    // expected to clear the fitted flag, not merely skip the count.
    EXPECT_EQ(vehicle.EB, 0) << "off until the next load";
}

TEST_F(Vigilance, RingsFromTheSixHundredFirstTickAndBrakesAtTheSixHundredFiftyFirst) {
    state.Speed = 60 * kKmh;
    // 600 counted ticks are still quiet; the bell and lamp come on with tick 601.
    ticks(600);
    EXPECT_EQ(status(kEBring), 0u);
    EXPECT_FALSE(lamp());
    ticks(1);
    EXPECT_EQ(status(kEBring), 1u);
    EXPECT_TRUE(lamp());

    // The bell rings again whenever it has ended.
    end(kEBring);
    // The bell has ended but the count is still over 600, so the next tick starts it again.
    ticks(1);
    EXPECT_EQ(status(kEBring), 1u);

    // 600 + 1 + 1 + 48 gives 650 ticks, one short of the brake.
    ticks(48);
    EXPECT_EQ(state.VigilanceTicks, 650);
    EXPECT_FALSE(state.SafetyEmergency);
    // Tick 651 applies the safety emergency, clears the count, stops the bell and arms both
    // delays.
    ticks(1);
    EXPECT_TRUE(state.SafetyEmergency);
    EXPECT_EQ(state.VigilanceTicks, 0);
    EXPECT_EQ(status(kEBring), 0u);
    EXPECT_TRUE(state.PowerDelayArmed && state.BrakeDelayArmed);
    EXPECT_EQ(panel.Lamp_B.PictureIndex, 8) << "the handle display shows the emergency";
    EXPECT_EQ(panel.Lamp_P.PictureIndex, 0);
}

TEST_F(Vigilance, AKeyDuringTheRingSilencesItAndAvoidsTheBrake) {
    state.Speed = 60 * kKmh;
    // 620 ticks are past the 601st, so the bell is already ringing.
    ticks(620);
    ASSERT_EQ(status(kEBring), 1u);
    char horn = '3';
    AsciiDown(controls, horn);
    EXPECT_EQ(status(kEBring), 0u);
    EXPECT_FALSE(lamp());
    EXPECT_EQ(state.VigilanceTicks, 0);
    // After the reset, 100 ticks stay far below 651.
    ticks(100);
    EXPECT_FALSE(state.SafetyEmergency);

    // A wheel step on the handle does the same.
    ticks(520);
    // 100 + 520 = 620 ticks since the key, so the bell rings again before the wheel step.
    ASSERT_EQ(status(kEBring), 1u);
    WheelU(controls);
    EXPECT_EQ(status(kEBring), 0u);
    EXPECT_EQ(state.VigilanceTicks, 0);

    // A refresh of the handle display (a controller moving the handle)
    // restarts the count but leaves the bell to ring out.
    ticks(620);
    masconupdate(controls);
    EXPECT_EQ(state.VigilanceTicks, 0);
    EXPECT_EQ(status(kEBring), 1u);
    EXPECT_TRUE(lamp());
    // From the reset, 649 ticks keep the count below 651, so no brake comes even though the bell
    // has rung throughout.
    ticks(649);
    EXPECT_FALSE(state.SafetyEmergency);
}

class StopAlarm : public rvtest::DriveSteps {
protected:
    StopAlarm() {
        // One stop-sound point, at frame 500.
        route.StopSoundCount = 1;
        route.StopSoundTable[0] = 500;
    }
    void at(std::int32_t frame) {
        state.FramePos = frame;
        soundStopAlarm(c, d);
    }
    bool lamp() const { return panel.PanelLamps[LampStopAlert].Visible; }
};

TEST_F(StopAlarm, LoopsFromItsPointUntilTheTrainStandsWithOpenDoors) {
    state.Speed = 40 * kKmh;
    // Frames 500 and 530 are tried before 501 because once started the alarm keeps looping at
    // later frames, as the checks at 700 show; the start window is after frame 500 and less than
    // 30 frames past it.
    at(500);
    EXPECT_EQ(status(kStopAlarm), 0u) << "the point itself is not yet past";
    at(530);
    EXPECT_EQ(status(kStopAlarm), 0u) << "30 frames on is past the window";
    at(501);
    EXPECT_EQ(status(kStopAlarm), 5u);

    state.Speed = 0;
    at(700);
    EXPECT_EQ(status(kStopAlarm), 5u) << "standing with the doors shut";
    state.DoorsOpen = true;
    state.Speed = 2 * kKmh;
    at(700);
    EXPECT_EQ(status(kStopAlarm), 5u) << "the doors are open but the train still moves";
    // 9999 is just under one km/h, which counts as standing; TimerTicks 10 would light the
    // blinking lamp, so a dark lamp shows the alarm was switched off.
    state.Speed = 9999;
    state.TimerTicks = 10;
    at(700);
    EXPECT_EQ(status(kStopAlarm), 0u);
    EXPECT_FALSE(lamp());
}

TEST_F(StopAlarm, TheLampBlinksOnceASecondWhileItSounds) {
    state.Speed = 40 * kKmh;
    struct Step {
        int timerTicks;
        bool lit;
    } steps[] = {{10, true}, {12, true}, {15, false}, {19, false}, {20, true}, {25, false}};
    // TimerTicks 9 at frame 510 starts the alarm; frame 600 is outside the start window, so the
    // steps only read the lamp of an alarm already looping.
    state.TimerTicks = 9;
    at(510);
    // By the table the lamp is lit while TimerTicks mod 10 is below 5 and dark otherwise: 12 lit,
    // 15 and 19 dark, 20 lit again.
    for (const auto& s : steps) {
        state.TimerTicks = s.timerTicks;
        at(600);
        EXPECT_EQ(lamp(), s.lit) << s.timerTicks;
    }
}

class SignBoard : public rvtest::DriveSteps {
protected:
    SignBoard() {
        // One sign over frames 100 to 200 with picture 2, and two time zones, kind 0 at 300 to 400
        // and kind 2 at 500 to 600, both scheduled at 36000.
        route.SignCount = 1;
        route.SignTable[0] = {100, 200, 2};
        route.TimeCount = 2;
        route.TimeTable[0] = {0, 300, 400, 36000, 0};
        route.TimeTable[1] = {2, 500, 600, 36000, 0};
        state.SignShown = kNone;
    }
};

TEST_F(SignBoard, SignsAndTimeCheckZonesAlongTheLine) {
    struct Step {
        const char* name;
        std::int32_t frame;
        Fixed speed;
        long double toStop;  // cm
        int shown;
        int picture;
    } steps[] = {
        {"before the sign", 99, 0, 0, kNone, -1},
        {"a sign shows at any speed, from its start", 100, 0, 0, 2, 2},
        {"up to its end", 199, 0, 0, 2, 2},
        {"its end is outside", 200, 0, 0, kNone, -1},
        {"zone start is outside", 300, 30 * kKmh, 50000, kNone, -1},
        {"inside the zone, running, far from the stop", 301, 30 * kKmh, 50000, kTimeZone0, 0},
        {"standing hides the zone", 350, 0, 50000, kNone, -1},
        {"1 km/h counts as standing", 350, kKmh, 50000, kNone, -1},
        {"100 m before the stop hides it", 350, 30 * kKmh, 10000, kNone, -1},
        {"a zone of another kind draws the board but shows nothing", 550, 30 * kKmh, 50000, kNone, 0},
    };
    // Picture -1 goes with nothing shown. A sign covers its start frame up to but not including
    // its end, a zone excludes both ends, and 50000 cm is 500 m while 10000 cm is 100 m.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        state.FramePos = s.frame;
        state.Speed = s.speed;
        state.DistanceToStop = s.toStop;
        showSignBoard(c, d);
        EXPECT_EQ(state.SignShown, s.shown);
        EXPECT_EQ(panel.OtherImage.PictureIndex, s.picture);
    }
}

TEST_F(SignBoard, ASignThatBeginsInsideAZoneWaitsForATickWithNeither) {
    // The sign now starts at 320, inside the kind-0 zone of 300 to 400, and runs to 420.
    route.SignTable[0] = {320, 420, 2};
    state.Speed = 30 * kKmh;
    state.DistanceToStop = 50000;
    for (std::int32_t frame : {310, 330, 399}) {
        state.FramePos = frame;
        showSignBoard(c, d);
        EXPECT_EQ(state.SignShown, kTimeZone0) << frame;
    }
    state.FramePos = 410;  // past the zone, still on the sign: the board keeps the zone
    showSignBoard(c, d);
    EXPECT_EQ(state.SignShown, kTimeZone0);
    // At 430 the sign has ended too and the board clears; the sign that began inside the zone was
    // never shown.
    state.FramePos = 430;
    showSignBoard(c, d);
    EXPECT_EQ(state.SignShown, kNone);
}

TEST_F(SignBoard, TimecheckCallsOutTheZonesOfItsKindWhateverTheSpeed) {
    allClips();
    // Zone 1 becomes kind 1 over the same frames, scheduled at 36600.
    route.TimeTable[1] = {1, 300, 400, 36600, 0};
    state.FramePos = 350;
    state.TickCount = 36000;
    state.Speed = 0;
    // TickCount equals zone 0's time, so the difference is 0 and the on-time clip 17 is queued.
    Timecheck(c, 0);
    EXPECT_EQ(queue(), (std::vector<int>{17}));
    // Zone 1 is 600 ticks ahead of the clock, like a late of -600 in the timetable test, giving
    // clips 6 and 15.
    Timecheck(c, 1);
    EXPECT_EQ(queue(), (std::vector<int>{17, 6, 15}));
    state.FramePos = 400;
    Timecheck(c, 0);
    EXPECT_EQ(queue(), (std::vector<int>{17, 6, 15})) << "the zone's end is outside";
}

}  // namespace
