/*
 * Checks the cab output steps by setting a DriveState, calling a step once or over a run of ticks,
 * and reading back the state, the panel's lamps and pictures, or the DisplayValues it fills. The
 * first tests build the DriveContext by hand in Outputs, which ties the state to a vehicle, route,
 * strings and panel; the later ones pass a step to StepFixture's run, and the sound tests bind
 * scripted channels through the ddsd fixtures. Many tests are case tables with a fresh fixture per
 * row; where one fixture carries over, as for the limit board, slope board and stop marker, the
 * order of the rows is part of what is checked.
 */
#include "simulator/core/cab/cab_outputs.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/ddsd_fixture.h"
#include "tests/support/physics_fixtures.h"
#include "tests/support/step_fixture.h"
#include "tests/support/wav_builder.h"

namespace {

using namespace rv;

// Owns everything c refers to; c is declared last because members are built in declaration order,
// so its references bind to s, *v, *r, strings and panel already built.
struct Outputs {
    std::unique_ptr<VehicleData> v = rvtest::electricTrain();
    std::unique_ptr<RouteData> r = std::make_unique<RouteData>();
    DriveState s;
    StringData strings;
    CabPanel panel;
    DisplayValues d;
    DriveContext c{s, *v, *r, strings, panel};

    // The five lamps exist but start dark, so a test sees only what the step lights.
    Outputs() {
        for (int lamp : {LampDoor, LampPower, LampGen, LampEle, LampAir}) {
            panel.PanelLamps[lamp].Exists = true;
            panel.PanelLamps[lamp].Visible = false;
        }
        v->Brake = 8;
        v->Lose_elec = 5;
    }
    bool lit(int lamp) const { return panel.PanelLamps[lamp].Visible; }
};

TEST(CabOutputsDoors, ClosingCompletesOnceRequestedAndTheLampFollows) {
    Outputs o;
    o.s.DoorsOpen = true;
    o.s.DoorOpening = true;
    o.panel.PanelLamps[LampDoor].Visible = true;  // lit from an earlier stop
    // DoorOpening is still set: the close is not completed, yet the lamp goes dark.
    completeDoorClose(o.c, o.d);
    EXPECT_TRUE(o.s.DoorsOpen) << "no close was requested";
    EXPECT_FALSE(o.lit(LampDoor)) << "open doors darken the lamp";

    o.s.DoorOpening = false;  // the driver asked for a close
    completeDoorClose(o.c, o.d);
    EXPECT_FALSE(o.s.DoorsOpen);
    EXPECT_TRUE(o.lit(LampDoor));

    // A lit lamp means the close was already completed: opening again darkens it.
    o.s.DoorsOpen = true;
    o.s.DoorOpening = true;
    completeDoorClose(o.c, o.d);
    EXPECT_FALSE(o.lit(LampDoor));
}

// Gives the door-sound test a scripted sound device and a directory.
class CabOutputsDoorSounds : public rvtest::DdsdTest {};

TEST_F(CabOutputsDoorSounds, DoorsStayOpenWhileADoorSoundPlaysOnceThenTheDepartureSignalSounds) {
    Outputs o;
    // Sound numbers 0, 1 and 2 name channels 0, 1 and 2, each given the same wave below.
    o.v->Sounds.Sound_DoorOpen = 0;
    o.v->Sounds.Sound_DoorClose = 1;
    o.v->Sounds.DepSign = 2;
    auto d = component(8);
    auto path = dir.write("w.wav", rvtest::WavBuilder().format(1, 22050, 8).data(std::string(100, 'x')).bytes());
    TDDSDWaveData wave(d.get(), path.string());
    for (int ch = 0; ch < 3; ++ch) d->GetChannel(ch)->SetWaveData(&wave);
    o.c.Sound = d.get();

    o.s.DoorsOpen = true;
    o.s.DoorOpening = false;
    d->GetChannel(1)->Play();  // the door-close sound
    completeDoorClose(o.c, o.d);
    EXPECT_TRUE(o.s.DoorsOpen) << "the close sound is still playing";
    EXPECT_EQ(d->GetChannel(2)->GetStatus(), 0u);

    // Marks the close sound's buffer as finished, so the next call finds no door sound playing.
    script.endSound(script.idOf(d->GetChannel(1)->SoundBuffer.get()));
    completeDoorClose(o.c, o.d);
    EXPECT_FALSE(o.s.DoorsOpen);
    EXPECT_EQ(d->GetChannel(2)->GetStatus(), 1u) << "departure signal played once";
}

// Fixed values use a scale of 10000 (25000 is 2.5 in the gradient test), so speeds 300000 and
// 50000 are 30 and 5; each row gives the inputs, then the power, gen, ele and air lamps expected.
TEST(CabOutputsLamps, LitFromTheNotchesInEffect) {
    struct Case {
        const char* name;
        bool doors, hold;
        std::int32_t power, brakeNotch, brakeHandle;
        Fixed speed, resist;
        bool powerLamp, gen, ele, air;
    };
    const Case cases[] = {
        {"power, doors shut", false, false, 3, 0, 0, 300000, 0, true, false, true, false},
        {"power, doors open", true, false, 3, 0, 0, 0, 0, false, false, false, false},
        {"service brake above the fade speed", false, false, 0, -3, -3, 300000, 0, false, true, true, true},
        {"service brake at the fade speed", false, false, 0, -3, -3, 50000, 0, false, false, false, true},
        {"emergency", false, false, 0, -8, -8, 300000, 0, false, false, false, false},
        {"handle in EB, notch still service", false, false, 0, -7, -8, 300000, 0, false, true, false, true},
        {"hold with resistance", false, true, 0, 0, 0, 300000, 10, false, true, false, false},
        {"hold without resistance", false, true, 0, 0, 0, 300000, 0, false, false, false, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // A fresh Outputs per case, so every lamp starts dark.
        Outputs o;
        o.s.DoorsOpen = t.doors;
        o.s.HoldEngaged = t.hold;
        o.s.PowerNotch = t.power;
        o.s.BrakeNotch = t.brakeNotch;
        o.s.BrakeHandle = t.brakeHandle;
        o.s.Speed = t.speed;
        o.s.ForceResist = t.resist;
        lightLamps(o.c, o.d);
        EXPECT_EQ(o.lit(LampPower), t.powerLamp);
        EXPECT_EQ(o.lit(LampGen), t.gen);
        EXPECT_EQ(o.lit(LampEle), t.ele);
        EXPECT_EQ(o.lit(LampAir), t.air);
    }
}

}  // namespace

namespace {

using rvtest::StepFixture;

// Slot 0 has a picture and is shown; slot 1 has none and stays hidden.
TEST(CabOutputsPictures, HiddenExtraPicturesAreShownAndMissingOnesStayMissing) {
    StepFixture f;
    f.panel.OtherPanelImages[0].Exists = true;
    f.panel.OtherPanelImages[0].Visible = false;
    f.panel.OtherPanelImages[1].Visible = false;  // no control in this slot
    f.run(showOtherPictures);
    EXPECT_TRUE(f.panel.OtherPanelImages[0].Visible);
    EXPECT_FALSE(f.panel.OtherPanelImages[1].Visible);
}

// The card is 200 wide and the edge is at 640, so shown it rests at 440: 640 moves to 610, 450
// stops at 440, and going out 440 moves to 470 while 630 stops at 640.
TEST(CabOutputsStaffCard, SlidesThirtyPixelsATickBetweenItsTwoPlaces) {
    struct Case {
        const char* name;
        bool wanted;
        std::int32_t left, after;
    };
    const Case cases[] = {
        {"comes in from the edge", true, 640, 610},
        {"stops at its width from the edge", true, 450, 440},
        {"shown stays", true, 440, 440},
        {"goes out", false, 440, 470},
        {"stops at the edge", false, 630, 640},
        {"hidden stays", false, 640, 640},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        StepFixture f;
        f.r->StaffPicture = "staff.bmp";
        f.panel.StaffImage.Exists = true;
        f.panel.StaffImage.Width = 200;
        f.panel.StaffImage.Left = t.left;
        f.s.StaffShown = t.wanted;
        f.run(slideStaffCard);
        EXPECT_EQ(f.panel.StaffImage.Left, t.after);
    }
    StepFixture none;  // a route without a staff card
    none.panel.StaffImage.Exists = true;
    none.panel.StaffImage.Left = 640;
    none.s.StaffShown = true;
    none.run(slideStaffCard);
    // Without StaffPicture the card stays out, though it is wanted.
    EXPECT_EQ(none.panel.StaffImage.Left, 640);
}

TEST(CabOutputsLimitBoard, BlinksHiddenHalfOfEverySecondOnlyWhileAnnounced) {
    StepFixture f;
    f.panel.SpeedLimitImage.Exists = true;
    f.s.LimitBlink = true;
    std::string seen;
    for (std::int32_t t = 1; t <= 20; ++t) {
        f.s.TimerTicks = t;
        f.run(blinkLimitBoard);
        seen += f.panel.SpeedLimitImage.Visible ? 'o' : '.';
    }
    // Over ticks 1 to 20 the board shows for ticks ending in 0 to 4 and hides for those ending in
    // 5 to 9, five ticks each.
    EXPECT_EQ(seen, "oooo.....ooooo.....o");
    // Tick 25 falls in a hidden half; once LimitBlink is off, tick 30, which would show it, leaves
    // the board hidden.
    f.s.TimerTicks = 25;
    f.run(blinkLimitBoard);
    f.s.LimitBlink = false;
    f.s.TimerTicks = 30;
    f.run(blinkLimitBoard);
    EXPECT_FALSE(f.panel.SpeedLimitImage.Visible) << "only the limit step shows the board again";
}

// TickCount counts 30 to the second, so 30 * 3661 is 3661 s, 01:01:01; the 29 extra ticks in the
// third case stay within second 9.
TEST(CabOutputsClock, TextAndHandsOfTheDriveClock) {
    using H = ClockHand;
    struct Case {
        const char* name;
        std::int32_t t;
        const char* text;
        H hour, minute, second;
    };
    // Hands of 20 pixels (the hour hand 12) around (25, 25); 0 degrees points up.
    const Case cases[] = {
        // 30.5, 6.1 and 6 degrees
        {"01:01:01", 30 * 3661, "01:01:01", {25, 25, 31, 15}, {25, 25, 27, 5}, {25, 25, 27, 5}},
        {"three o'clock", 30 * 3 * 3600, "03:00:00", {25, 25, 37, 25}, {25, 25, 25, 5}, {25, 25, 25, 5}},
        // hour hand at 212.5 degrees, minute at 30.9, second at 54
        {"07:05:09", 30 * (7 * 3600 + 5 * 60 + 9) + 29, "07:05:09", {25, 25, 19, 35}, {25, 25, 35, 8}, {25, 25, 41, 13}},
        // past a day the hours count on; 720 degrees point up again
        {"a whole day", 30 * 86400, "24:00:00", {25, 25, 25, 13}, {25, 25, 25, 5}, {25, 25, 25, 5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DisplayValues d;
        // A first field of 100 draws the hands and 0 does not; a hand of length L at angle a ends
        // at (25 + L sin a, 25 - L cos a) rounded, so the second hand at 6 degrees ends at (27.09,
        // 5.11), that is (27, 5), and the 12-pixel hour hand at 30.5 degrees at (31, 15).
        timecalc({100, 300, 20}, k.t, d);
        EXPECT_EQ(d.ClockText, k.text);
        EXPECT_TRUE(d.ClockDrawn);
        EXPECT_EQ(d.ClockHands[0], k.hour);
        EXPECT_EQ(d.ClockHands[1], k.minute);
        EXPECT_EQ(d.ClockHands[2], k.second);
    }
    DisplayValues noClock;  // a vehicle without the analogue clock: the text only
    timecalc({0, 300, 20}, 30 * 3661, noClock);
    EXPECT_EQ(noClock.ClockText, "01:01:01");
    EXPECT_FALSE(noClock.ClockDrawn);
}

// TimerTicks 1, 9 and 11 leave the text unset; at 20, a multiple of 10, it is computed from
// TickCount.
TEST(CabOutputsClock, ChangesOnlyEveryTenthTick) {
    StepFixture f;
    f.s.TickCount = 30 * 3661;
    for (std::int32_t t : {1, 9, 11}) {
        f.s.TimerTicks = t;
        f.run(tickClock);
        EXPECT_EQ(f.d.ClockText, "") << t;
    }
    f.s.TimerTicks = 20;
    f.run(tickClock);
    EXPECT_EQ(f.d.ClockText, "01:01:01");
}

// Moves 100 V a tick toward LineVoltage: 1000 reaches 1500 in five ticks, then holds.
TEST(CabOutputsMeters, VoltmeterReachesTheLineVoltageInFiveTicks) {
    StepFixture f;
    f.s.Voltmeter = 1000 * kFixedScale;
    f.s.LineVoltage = 1500 * kFixedScale;
    for (long double volts : {1100, 1200, 1300, 1400, 1500, 1500}) {
        f.run(moveMeters);
        EXPECT_EQ(f.s.Voltmeter, realToFixed(volts));
    }
    f.s.LineVoltage = 1350 * kFixedScale;  // from above: down 100, then up 100 when it undershoots
    f.run(moveMeters);
    EXPECT_EQ(f.s.Voltmeter, 1400 * kFixedScale);
}

TEST(CabOutputsMeters, AmmeterTargetAndItsApproach) {
    struct Case {
        const char* name;
        std::int32_t power;
        long double speed, accel;  // km/h, km/h/s from the shown force
        std::int32_t ammeter, target, after;
    };
    const Case cases[] = {
        {"below 72 km/h: 6 a v", 1, 36, 3.6L, 0, 778, 100},
        {"from 72 km/h: 420 a", 1, 80, 3.6L, 1500, 1512, 1510},
        {"no power: zero", 0, 80, 3.6L, 300, 0, 200},
        {"gap of 78: 50", 1, 36, 3.6L, 700, 778, 750},
        {"gap of 8: 10, overshooting", 1, 36, 3.6L, 770, 778, 780},
        {"5 above: 10 down then 10 up", 0, 0, 0, 5, 0, 5},
        {"braking force: negative target", 1, 36, -1.0L, -300, -216, -250},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        StepFixture f;  // 40 t: a force of 1 kN gives 0.09 km/h/s
        f.s.PowerNotch = t.power;
        f.s.Speed = realToFixed(t.speed);
        // Turns the case's acceleration into the force the step reads back: 3.6 km/h/s is 1 m/s²,
        // so 40000 for the 40 t train.
        f.s.ForceShown = realToFixed(t.accel / 3.6L * 40000);
        f.s.Ammeter = t.ammeter;
        f.run(moveMeters);
        EXPECT_EQ(f.s.AmmeterTarget, t.target);
        EXPECT_EQ(f.s.Ammeter, t.after);
    }
}

// Binds sound numbers 20, 21 and 22, set as CP_Start, CP_Cnt and CP_End, to scripted channels.
class CabOutputsCompressor : public rvtest::SoundSteps {
protected:
    CabOutputsCompressor() {
        f.v->Sounds.CP_Start = 20;
        f.v->Sounds.CP_Cnt = 21;
        f.v->Sounds.CP_End = 22;
        bind({20, 21, 22});
    }
};

TEST_F(CabOutputsCompressor, StartsBelowLowRunsAndStopsAtHigh) {
    // The test train: low 690 kPa, high 780 kPa.
    struct Case {
        const char* name;
        long double mr;
        bool running;
        long double after;
        bool runningAfter;
        std::uint32_t start, cnt, end;  // channel status afterwards
    };
    // The running sound loops already in the cases where the compressor runs.
    const Case cases[] = {
        {"just below low: starts", 689.9L, false, 690.2L, true, 1, 5, 0},
        {"above low, idle: nothing", 700, false, 700, false, 0, 0, 0},
        {"running below high: fills", 779.9L, true, 780.2L, true, 0, 5, 0},
        {"at high: stops before filling", 780, true, 780, false, 0, 0, 1},
        {"running low: fills, no new start", 600, true, 600.3L, true, 0, 5, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // The fixture carries over between cases, so all three channels are stopped first.
        for (int n : {20, 21, 22}) ch(n)->Stop();
        f.s.PressMR = realToFixed(t.mr);
        f.s.CompressorRunning = t.running;
        // A running compressor already loops CP_Cnt; the table expects that channel at status 5
        // whenever it runs afterwards and 0 once stopped.
        if (t.running) ch(21)->PlayLoop();
        f.run(runCompressor);
        // Each running tick adds 0.3 kPa, as 689.9 to 690.2 shows; at 780 it stops without adding
        // and plays CP_End once.
        EXPECT_EQ(f.s.PressMR, realToFixed(t.after));
        EXPECT_EQ(f.s.CompressorRunning, t.runningAfter);
        EXPECT_EQ(status(20), t.start);
        EXPECT_EQ(status(21), t.cnt);
        EXPECT_EQ(status(22), t.end);
    }
}

TEST_F(CabOutputsCompressor, RefillsFromLowToHighAtThreeKilopascalsASecond) {
    f.s.PressMR = realToFixed(689.9L);
    int ticks = 0;
    // ticks < 1000 bounds the loop should the compressor never stop.
    do {
        f.run(runCompressor);
        ++ticks;
    } while (f.s.CompressorRunning && ticks < 1000);
    // 689.9 + 0.3 n >= 780 first at n = 301; that tick still adds, the next stops.
    EXPECT_EQ(ticks, 302);
    EXPECT_EQ(f.s.PressMR, realToFixed(780.2L));
    EXPECT_EQ(status(22), 1u);
}

// Distances are in hundredths of a metre, so 2000 is exactly 20 m and nothing shifts; each further
// 2001 moves the head gradient of 25 into one more of the three cars, giving means 25/3, 50/3 and
// 75/3, the last repeated once every car holds it.
TEST(CabOutputsGradient, CarsTakeOverTheGradientAheadEveryTwentyMetres) {
    StepFixture f;
    f.v->Cars = 3;
    f.s.GradientAtHead = 25 * kFixedScale;
    f.s.Distance = 2000;  // not beyond 20 m yet
    f.run(shiftCarGradients);
    EXPECT_EQ(f.s.Gradient, 0);
    for (Fixed expected : {83333, 166667, 250000, 250000}) {
        f.s.Distance += 2001;
        f.run(shiftCarGradients);
        EXPECT_EQ(f.s.Gradient, expected);
        EXPECT_EQ(f.s.DistanceAtShift, f.s.Distance);
    }
    f.s.GradientAtHead = 25000;  // 2.5: whole per mille, ties to even
    f.s.Distance -= 2001;        // backing up shifts too
    f.run(shiftCarGradients);
    // 2.5 rounds to 2 in the front car, the others keep 25, so the mean is (2 + 25 + 25) / 3 = 52
    // / 3.
    EXPECT_EQ(f.s.CarGradients[0], 2);
    EXPECT_EQ(f.s.CarGradients[1], 25);
    EXPECT_EQ(f.s.Gradient, realToFixed(52.0L / 3));
}

TEST(CabOutputsGradient, CarCountsOutsideTheTable) {
    StepFixture f;
    f.v->Cars = 25;  // the table holds 20: the mean is over 20
    f.s.CarGradients.fill(10);
    f.s.Distance = 3000;
    // The shift puts the head's 0 in front: 19 tens and a zero, 190 over 20.
    f.run(shiftCarGradients);
    EXPECT_EQ(f.s.Gradient, realToFixed(190.0L / 20));

    StepFixture none;
    none.v->Cars = 0;
    none.s.Distance = 3000;
    // With no cars the mean has no count to divide by.
    EXPECT_THROW(none.run(shiftCarGradients), ArithmeticError);
}

// Each row is a start frame, an end frame and a gradient; frames 200 and 400 keep the board and
// text already shown, 250 and 550, outside every row, clear them, and at 450 the next row's board
// is drawn over the last.
TEST(CabOutputsSlopeBoard, BoardsAndTextsOfTheRowsUnderTheHead) {
    StepFixture f;
    f.r->SlopeTable[0] = {100, 200, 10 * kFixedScale};
    f.r->SlopeTable[1] = {300, 400, -5 * kFixedScale};
    f.r->SlopeTable[2] = {400, 500, -20 * kFixedScale};  // adjacent to the row before
    f.r->SlopeCount = 3;
    struct Step {
        std::int32_t frame;
        std::vector<std::int32_t> drawn;
        const char* text;
        Fixed head;
    };
    const Step steps[] = {
        {150, {1}, "10.0", 100000},
        {150, {1}, "10.0", 100000},  // the same row draws nothing more
        {200, {1}, "10.0", 100000},  // a row's end frame matches nothing
        {250, {}, "", 0},
        {350, {2}, "-5.0", -50000},
        {400, {2}, "-5.0", -50000},
        {450, {2, 2}, "-20.0", -200000},  // drawn over the board before, not cleared
        {550, {}, "", 0},
    };
    for (const Step& t : steps) {
        SCOPED_TRACE(t.frame);
        f.s.FramePos = t.frame;
        f.run(showSlopeBoard);
        EXPECT_EQ(f.panel.SlopeImage.Drawn, t.drawn);
        EXPECT_EQ(f.d.SlopeText, t.text);
        EXPECT_EQ(f.s.GradientAtHead, t.head);
    }
    f.r->SlopeTable[3] = {600, 700, 0};
    f.r->SlopeCount = 4;
    f.s.FramePos = 650;  // a level row: text, no board
    f.run(showSlopeBoard);
    EXPECT_TRUE(f.panel.SlopeImage.Drawn.empty());
    EXPECT_EQ(f.d.SlopeText, "0.0");
}

// The picture starts at -7 so an untouched one shows. Under power and not shifting the picture is
// GearNow + 1 and GearShown takes GearNow; otherwise a shown picture becomes 0 and GearShown -1,
// while one already at -1 is left alone. Below 25 km/h GearNow and GearShifting go back to 0 and
// false.
TEST(CabOutputsGear, PictureUnderPowerThenTheResetBelowTwentyFiveKmh) {
    struct Case {
        const char* name;
        std::int32_t power, gearNow, gearShown;
        bool shifting;
        long double speed;
        std::int32_t picture, shownAfter, gearAfter;
        bool shiftingAfter;
    };
    const Case cases[] = {
        {"gear 2 under power, slowing", 1, 2, 0, false, 24.9L, 3, 2, 0, false},
        {"picture catches up the next tick", 1, 0, 2, false, 24.9L, 1, 0, 0, false},
        {"power off", 0, 1, 1, false, 40, 0, -1, 1, false},
        {"shifting above 25", 1, 1, 1, true, 40, 0, -1, 1, true},
        {"shifting dropped below 25", 1, 1, 1, true, 20, 0, -1, 0, false},
        {"no power, no picture shown: untouched", 0, 1, -1, false, 40, -7, -1, 1, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        StepFixture f;
        f.panel.Lamp_Gear.PictureIndex = -7;
        f.s.PowerNotch = t.power;
        f.s.GearNow = t.gearNow;
        f.s.GearShown = t.gearShown;
        f.s.GearShifting = t.shifting;
        f.s.Speed = realToFixed(t.speed);
        f.run(showGearAndReset);
        EXPECT_EQ(f.panel.Lamp_Gear.PictureIndex, t.picture);
        EXPECT_EQ(f.s.GearShown, t.shownAfter);
        EXPECT_EQ(f.s.GearNow, t.gearAfter);
        EXPECT_EQ(f.s.GearShifting, t.shiftingAfter);
    }
}

// DistanceToStop is in hundredths of a metre, and f carries over between rows. From 199 to -99 m
// the top is 232 - 1.2 per metre, rounded: 50 m gives 172 and 199 m gives -6.8, so -7; from 200 m
// on it is -20, past -100 m it is 366, and exactly -100 keeps the top from the row before, 351 or
// 366.
TEST(CabOutputsStopMarker, FollowsTheDistanceToTheStop) {
    StepFixture f;
    const struct {
        long double metres;
        std::int32_t top;
    } cases[] = {{250, -20}, {200, -20}, {199, -7}, {50, 172}, {0, 232}, {-50, 292},
                 {-99, 351}, {-100, 351} /* kept */, {-101, 366}, {-100, 366} /* kept */};
    for (const auto& t : cases) {
        f.s.DistanceToStop = t.metres * 100;
        f.run(placeStopMarker);
        EXPECT_EQ(f.panel.stopline.Top, t.top) << t.metres;
    }
}

}  // namespace
