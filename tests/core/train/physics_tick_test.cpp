#include "simulator/core/train/physics_tick.h"

#include <gtest/gtest.h>

#include "tests/support/physics_fixtures.h"

namespace {

using rv::Fixed;
using rvtest::fx;

struct TickFixture {
    std::unique_ptr<rv::VehicleData> vehicle = rvtest::electricTrain();
    std::unique_ptr<rv::RouteData> route = rvtest::testLine();
    rv::DriveState s = rvtest::readyToRun();
    rv::PhysicsLink link;
    int gearChanges = 0;

    TickFixture() {
        link.VideoFrameCount = 100000;
        link.GearChangeDone = [this] { ++gearChanges; };
    }
    void tick() { rv::physicsTick(s, *vehicle, *route, link); }
};

TEST(PhysicsTickTraction, NotchCurveAtBandEdges) {
    // A0 3.0, A1 2.5, V1 40, V2 80, K 0.98 on 100 t (T = 1000000): force = a / 3.6 x T x 1000.
    const struct { long double speed; Fixed force; } cases[] = {
        {0, 833333333},      // linear: A0
        {20, 763888889},     // linear: 2.75
        {40, 694444444},     // at V1 the constant-power formula gives A1
        {60, 462962963},     // constant power: 40 x 2.5 / 60
        {80, 347222222},     // at V2 the fall-off formula gives V1 x A1 / V2
        {90, 252182965},     // 100 x 0.98^10 / 90
        {90.5L, 250789689},  // K^R(v): 90.5 rounds to 90
        {91.5L, 238226085},  // 91.5 rounds to 92
    };
    for (const auto& c : cases) {
        TickFixture f;
        f.vehicle->Tons = 1000000;
        f.vehicle->MaxSpeed = 120;
        f.s.PowerNotch = 2;
        f.s.Speed = fx(c.speed);
        f.tick();
        EXPECT_EQ(f.s.ForceMain, c.force) << (double)c.speed;
        EXPECT_EQ(f.s.ForceShown, c.force) << (double)c.speed;
        EXPECT_EQ(f.s.ForceResist, 0);
    }
}

TEST(PhysicsTickTraction, GatesAndReverser) {
    struct Case {
        const char* name;
        long double speed;
        int reverser;
        bool doors;
        bool safety;
        bool check;
        Fixed voltage;
        Fixed force;   // ForceMain after the tick
        Fixed shown;   // ForceShown after the tick (it was 123 before)
    };
    const Case cases[] = {
        {"forward", 20, 1, false, false, false, 15000000, 305555556, 305555556},
        {"backward with reverser -1", -20, -1, false, false, false, 15000000, -305555556, -305555556},
        {"reverser neutral", 20, 0, false, false, false, 15000000, 0, 0},
        {"doors open", 20, 1, true, false, false, 15000000, 0, 0},
        {"safety emergency", 20, 1, false, true, false, 15000000, 0, 0},
        {"speed-check brake", 20, 1, false, false, true, 15000000, 0, 0},
        {"no line voltage", 20, 1, false, false, false, 0, 0, 123},
        {"at the top speed", 100, 1, false, false, false, 15000000, 0, 123},
        {"just below the top speed", 99.9999L, 1, false, false, false, 15000000, 74178738, 74178738},
        {"fast backwards is not limited", -120, -1, false, false, false, 15000000, -41268556, -41268556},
    };
    for (const auto& c : cases) {
        TickFixture f;
        f.s.PowerNotch = 1;
        f.s.Speed = fx(c.speed);
        f.s.Reverser = c.reverser;
        f.s.DoorsOpen = c.doors;
        f.s.SafetyEmergency = c.safety;
        f.s.SpeedCheckBrake = c.check;
        f.s.LineVoltage = c.voltage;
        f.s.ForceShown = 123;
        f.s.ForceMain = 999;
        f.s.ForceResist = 999;
        f.tick();
        EXPECT_EQ(f.s.ForceMain, c.force) << c.name;
        EXPECT_EQ(f.s.ForceShown, c.shown) << c.name;
        EXPECT_EQ(f.s.ForceResist, 0) << c.name;
    }
}

TEST(PhysicsTickDiesel, EngineCurveByNotchAndEngineSpeed) {
    // Gear 0: 0..30..60 km/h, 2.0, 1.5, 0.5 km/h/s; 40 t, 4 notches.
    const struct { long double speed; int notch; long double rpm; Fixed force; } cases[] = {
        {15, 2, 100, 97222222},  // a = 1.75, x 2 / 4 notches
        {15, 2, 96, 93333333},
        {45, 4, 100, 111111111},  // a = 1.0
        {30, 4, 100, 166666667},  // at S1 the second range: 1.5
        {60, 4, 100, 0},          // from S2 on no force
        {0, 1, 50, 27777778},     // a = 2.0 at idle engine speed
    };
    for (const auto& c : cases) {
        TickFixture f;
        f.vehicle = rvtest::dieselRailcar();
        f.s.PowerNotch = c.notch;
        f.s.EngineRpm = c.rpm;
        f.s.Speed = fx(c.speed);
        f.tick();
        EXPECT_EQ(f.s.ForceMain, c.force) << (double)c.speed << " notch " << c.notch;
        EXPECT_FALSE(f.s.GearShifting) << (double)c.speed;
    }
}

TEST(PhysicsTickDiesel, AutomaticGearChoice) {
    struct Case {
        const char* name;
        int gearType;
        int gear;
        long double speed;
        int notch;
        int target;  // GearTarget after the tick
        bool shifting;
    };
    const Case cases[] = {
        {"up above S2 while coasting", 0, 0, 60.0001L, 0, 1, true},
        {"not up at S2", 0, 0, 60, 0, 0, false},
        {"last gear stays", 0, 1, 85, 4, 1, false},
        {"down below S0 - 5", 0, 1, 24.9999L, 4, 0, true},
        {"not down at S0 - 5", 0, 1, 25, 4, 1, false},
        {"backwards: |v + 5| decides", 0, 1, -34, 4, 0, true},
        {"gear 0 stays at rest", 0, 0, 0, 1, 0, false},
        {"manual gears never choose", 1, 0, 70, 0, 0, false},
    };
    for (const auto& c : cases) {
        TickFixture f;
        f.vehicle = rvtest::dieselRailcar();
        f.vehicle->Gear_Type = c.gearType;
        f.s.GearNow = f.s.GearTarget = c.gear;
        f.s.Speed = fx(c.speed);
        f.s.PowerNotch = c.notch;
        f.tick();
        EXPECT_EQ(f.s.GearTarget, c.target) << c.name;
        EXPECT_EQ(f.s.GearShifting, c.shifting) << c.name;
        EXPECT_EQ(f.s.GearShiftTicks, c.shifting ? 1 : 0) << c.name;
        EXPECT_EQ(f.s.GearNow, c.gear) << c.name;
    }
}

TEST(PhysicsTickDiesel, GearChangeTiming) {
    // Gear 1 at 24 km/h shifts down: the starting tick still pulls in gear 1,
    // 79 ticks without force, the 80th counted tick ends the change, and the
    // next tick pulls in gear 0.
    TickFixture f;
    f.vehicle = rvtest::dieselRailcar();
    f.s.GearNow = f.s.GearTarget = 1;
    f.s.Speed = fx(24);
    f.s.PowerNotch = 4;
    f.tick();
    EXPECT_EQ(f.s.ForceMain, 126666667);  // a = 1.14 in gear 1
    EXPECT_EQ(f.s.GearTarget, 0);
    EXPECT_EQ(f.s.GearShiftTicks, 1);
    for (int t = 2; t <= 80; ++t) {
        f.tick();
        EXPECT_EQ(f.s.ForceMain, 0) << t;
        EXPECT_EQ(f.gearChanges, t == 80 ? 1 : 0) << t;
    }
    EXPECT_FALSE(f.s.GearShifting);
    EXPECT_EQ(f.s.GearNow, 0);
    EXPECT_EQ(f.s.GearShiftTicks, 0);
    f.tick();
    EXPECT_EQ(f.s.ForceMain, 177777778);  // a = 1.6 in gear 0
    EXPECT_EQ(f.gearChanges, 1);
}

TEST(PhysicsTickDiesel, KeyStartedChangeCountsEightyTicksAndPausesWhenSkipped) {
    TickFixture f;
    f.vehicle = rvtest::dieselRailcar();
    f.vehicle->Gear_Type = 1;
    f.s.Speed = fx(40);
    f.s.PowerNotch = 4;
    f.s.GearTarget = 1;
    f.s.GearShifting = true;  // a gear key between two ticks
    f.s.PowerHandle = 2;      // and a power delay of 5 running alongside
    f.s.PowerNotch = 4;
    f.s.PowerDelayArmed = true;
    for (int t = 1; t <= 40; ++t) {
        f.tick();
        EXPECT_EQ(f.s.PowerNotch, t < 5 ? 4 : 2) << t;
    }
    f.s.DoorsOpen = true;  // the power step does not reach the count
    for (int t = 1; t <= 10; ++t) f.tick();
    EXPECT_EQ(f.s.GearShiftTicks, 40);
    f.s.DoorsOpen = false;
    for (int t = 1; t <= 39; ++t) f.tick();
    EXPECT_TRUE(f.s.GearShifting);
    EXPECT_EQ(f.s.ForceMain, 0);
    f.tick();
    EXPECT_FALSE(f.s.GearShifting);
    EXPECT_EQ(f.s.GearNow, 1);
    EXPECT_EQ(f.gearChanges, 1);
}

TEST(PhysicsTickDiesel, GearOutsideTheTableEndsTheTick) {
    TickFixture f;
    f.vehicle = rvtest::dieselRailcar();
    f.s.GearNow = 5;
    f.s.PowerNotch = 1;
    const auto clock = f.s.TickCount;
    EXPECT_THROW(f.tick(), rv::ArithmeticError);
    EXPECT_EQ(f.s.TickCount, clock);
}

// The tick (1-based) in which each effective notch first takes the handle.
struct DelayRun {
    int power = 0, brake = 0, sap = 0;
};

TEST(PhysicsTickDelays, EffectiveNotchesFollowTheHandles) {
    struct Case {
        const char* name;
        int powerDelay, brakeDelay, sapDelay;
        int doorsOpenUntil;  // doors open in ticks 1..this
        int reverser;
        DelayRun expected;
    };
    const Case cases[] = {
        {"lengths in ticks", 5, 3, 7, 0, 1, {5, 3, 7}},
        {"0 acts like 1", 0, 0, 1, 0, 1, {1, 1, 1}},
        {"doors hold only the power delay", 5, 3, 2, 4, 1, {9, 3, 2}},
        {"reverser neutral does not hold it", 5, 3, 7, 0, 0, {5, 3, 7}},
    };
    for (const auto& c : cases) {
        TickFixture f;
        f.vehicle->PowerDelay = c.powerDelay;
        f.vehicle->BrakeDelay = c.brakeDelay;
        f.vehicle->SAPDelay = c.sapDelay;
        f.s.PowerHandle = 3;
        f.s.BrakeHandle = -2;
        f.s.PowerDelayArmed = f.s.BrakeDelayArmed = f.s.SapDelayArmed = true;
        f.s.Reverser = c.reverser;
        DelayRun got;
        for (int t = 1; t <= 20; ++t) {
            f.s.DoorsOpen = t <= c.doorsOpenUntil;
            f.tick();
            if (!got.power && f.s.PowerNotch == 3) got.power = t;
            if (!got.brake && f.s.BrakeNotch == -2) got.brake = t;
            if (!got.sap && f.s.SapNotch == -2) got.sap = t;
        }
        EXPECT_EQ(got.power, c.expected.power) << c.name;
        EXPECT_EQ(got.brake, c.expected.brake) << c.name;
        EXPECT_EQ(got.sap, c.expected.sap) << c.name;
        EXPECT_FALSE(f.s.PowerDelayArmed || f.s.BrakeDelayArmed || f.s.SapDelayArmed) << c.name;
        EXPECT_EQ(f.s.PowerDelayTicks + f.s.BrakeDelayTicks + f.s.SapDelayTicks, 0) << c.name;
    }
}

TEST(PhysicsTickDelays, NewNotchPullsFromTheNextTickAndLateMovesDoNotRestart) {
    TickFixture f;  // power delay 5
    f.s.PowerHandle = 1;
    f.s.PowerDelayArmed = true;
    for (int t = 1; t <= 3; ++t) f.tick();
    f.s.PowerHandle = 4;  // moved again while the delay runs
    f.s.PowerDelayArmed = true;
    f.tick();
    EXPECT_EQ(f.s.PowerNotch, 0);
    f.tick();  // the 5th tick: the notch follows after the traction step
    EXPECT_EQ(f.s.PowerNotch, 4);
    EXPECT_EQ(f.s.ForceMain, 0);
    f.tick();
    EXPECT_EQ(f.s.ForceMain, 333333333);  // 3.0 km/h/s on 40 t
}

TEST(PhysicsTickDelays, PowerDelayWaitsAtTopSpeedBrakeDelayDoesNot) {
    TickFixture f;
    f.s.Speed = fx(100);
    f.s.PowerHandle = 2;
    f.s.BrakeHandle = -1;
    f.s.PowerDelayArmed = f.s.BrakeDelayArmed = true;
    for (int t = 1; t <= 10; ++t) f.tick();
    EXPECT_EQ(f.s.PowerNotch, 0);
    EXPECT_TRUE(f.s.PowerDelayArmed);
    EXPECT_EQ(f.s.BrakeNotch, -1);
}

TEST(PhysicsTickBrake, BrakeModelRunsBeforeTheBrakeDelay) {
    // The brake notch reached in tick 3 moves the cylinder from tick 4 on.
    TickFixture f;
    f.s.BrakeHandle = -4;
    f.s.BrakeDelayArmed = true;
    for (int t = 1; t <= 3; ++t) f.tick();
    EXPECT_EQ(f.s.BrakeNotch, -4);
    EXPECT_EQ(f.s.PressBC, 0);
    f.tick();
    EXPECT_EQ(f.s.PressBC, fx(2));
    EXPECT_EQ(f.s.PressBCShown, fx(2));
}

TEST(PhysicsTickLink, TimerHandlerSwallowsArithmeticErrors) {
    // A route with [FrameRate] 0 ends the tick at the preceding train, after
    // the clock has counted.
    rv::RouteData& route = rv::routeData();
    const auto frameRate = route.FrameRate;
    route.FrameRate = 0;
    const auto clock = rv::drive().TickCount;
    EXPECT_NO_THROW(rv::physicsTimerTick());
    EXPECT_EQ(rv::drive().TickCount, clock + 1);
    route.FrameRate = frameRate;
}

}  // namespace
