/*
 * Runs the air brake update one tick at a time and compares every pressure exactly against tabled
 * before and after values. BrakeType 0, 1 and 2 each get a table, and type 3 is expected to move
 * no pressure. The gauge tests use type 3 so that only the shown cylinder value can change.
 * Multi-tick tests repeat the update on one state to check where a sequence stops and how many
 * ticks it takes. Pressures are stored in ten-thousandths of a kPa, so fx(1) is 10000 and a
 * literal such as 973333 is 97.3333 kPa.
 */
#include "simulator/core/train/air_brake.h"

#include <gtest/gtest.h>

#include "tests/support/physics_fixtures.h"

namespace {

using rv::Fixed;
using rvtest::fx;

// U 90, D 120, E 440 give clean rates per tick: U/30 = 3, D/30 = 4 kPa.
std::unique_ptr<rv::VehicleData> brakeOfType(int type, int notches) {
    auto v = rvtest::electricTrain();
    v->BrakeType = type;
    // Brake is the notch count that the straight-air and electric tables divide 440 by, and the
    // emergency notch is its negative.
    v->Brake = notches;
    return v;
}

struct Pressures {
    Fixed bc, bp, sap, mr;
};

struct BrakeCase {
    const char* name;
    int notch;        // BrakeNotch (and SapNotch)
    bool safety;      // SafetyEmergency
    Pressures before;
    Pressures after;  // after one tick
};

// The vehicle is built once and each case starts from a fresh readyToRun state, so a case's result
// depends only on its own before values. Both brake notch fields take the case's notch, and every
// failure is tagged with the case name.
void runCases(int type, int notches, const BrakeCase* cases, std::size_t count) {
    auto v = brakeOfType(type, notches);
    for (std::size_t i = 0; i < count; ++i) {
        const BrakeCase& c = cases[i];
        rv::DriveState s = rvtest::readyToRun();
        s.BrakeNotch = s.SapNotch = c.notch;
        s.SafetyEmergency = c.safety;
        s.PressBC = c.before.bc;
        s.PressBP = c.before.bp;
        s.PressSAP = c.before.sap;
        s.PressMR = c.before.mr;
        rv::runAirBrake(s, *v);
        EXPECT_EQ(s.PressBC, c.after.bc) << c.name;
        EXPECT_EQ(s.PressBP, c.after.bp) << c.name;
        EXPECT_EQ(s.PressSAP, c.after.sap) << c.name;
        EXPECT_EQ(s.PressMR, c.after.mr) << c.name;
    }
}

TEST(AirBrakeAutomatic, OneTickInEachPosition) {
    // In release the cylinder falls by 4 only while it is under the pipe, and the pipe charges 1.6
    // for 0.15 of reservoir air, but a charge cut short at 490 takes no air. In service the second
    // tick sees the pipe 1.2 under 490, so the cylinder may reach 2.5 x 1.2 = 3.
    const BrakeCase cases[] = {
        {"release below pipe", 0, false, {fx(100), fx(200), 0, fx(780)}, {fx(96), fx(201.6), 0, fx(779.85)}},
        {"release above pipe holds", 0, false, {fx(300), fx(200), 0, fx(780)}, {fx(300), fx(201.6), 0, fx(779.85)}},
        {"release charges to 490 without air", 0, false, {0, fx(489.6), 0, fx(780)}, {0, fx(490), 0, fx(780)}},
        {"release cylinder clamps at 0", 0, false, {fx(1), fx(200), 0, fx(780)}, {0, fx(201.6), 0, fx(779.85)}},
        {"running charges one step past 490", -1, false, {0, fx(489), 0, fx(780)}, {0, fx(490.6), 0, fx(779.85)}},
        {"running at 490", -1, false, {fx(20), fx(490), fx(5), fx(780)}, {fx(20), fx(490), fx(5), fx(780)}},
        {"lap", -2, false, {fx(120), fx(400), fx(5), fx(700)}, {fx(120), fx(400), fx(5), fx(700)}},
        {"lap with empty pipe", -2, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"service first tick only drops the pipe", -3, false, {0, fx(490), 0, fx(780)}, {0, fx(488.8), 0, fx(780)}},
        {"service second tick", -3, false, {0, fx(488.8), 0, fx(780)}, {fx(3), fx(487.6), 0, fx(780)}},
        {"service stops at 2.5 x the pipe drop", -3, false, {fx(25), fx(480), fx(5), fx(780)}, {fx(25), fx(478.8), fx(5), fx(780)}},
        {"service stops at E", -3, false, {fx(440), fx(100), fx(5), fx(780)}, {fx(440), fx(98.8), fx(5), fx(780)}},
        {"service pipe clamps at 0", -3, false, {fx(440), fx(1), 0, fx(780)}, {fx(440), 0, 0, fx(780)}},
        {"emergency", -4, false, {0, fx(490), fx(10), fx(780)}, {fx(10), fx(485), 86667, 7790909}},
        {"emergency at E", -4, false, {fx(440), fx(3), 0, fx(780)}, {fx(440), 0, 0, fx(780)}},
        {"safety brake in release", 0, true, {0, fx(490), fx(10), fx(780)}, {fx(10), fx(485), 86667, 7790909}},
    };
    runCases(0, 4, cases, std::size(cases));
}

TEST(AirBrakeAutomatic, SpeedCheckBrakeActsAsEmergency) {
    auto v = brakeOfType(0, 4);
    rv::DriveState s = rvtest::readyToRun();
    s.BrakeNotch = -2;  // lap would hold everything
    s.SpeedCheckBrake = true;
    s.PressBP = fx(490);
    rv::runAirBrake(s, *v);
    EXPECT_EQ(s.PressBC, fx(10));
    EXPECT_EQ(s.PressBP, fx(485));
}

TEST(AirBrakeAutomatic, SequencesOverManyTicks) {
    auto v = brakeOfType(0, 4);
    {
        // Service from a charged pipe: the cylinder passes E by one step.
        rv::DriveState s = rvtest::readyToRun();
        s.BrakeNotch = -3;
        s.PressBP = fx(490);
        int ticks = 0;
        while (s.PressBC < fx(440) && ticks < 1000) {
            rv::runAirBrake(s, *v);
            ++ticks;
        }
        // The first tick only drops the pipe, so 148 ticks are that tick plus 147 rises of 3 kPa,
        // ending at 441. The tick after the loop shows the cylinder then holds.
        EXPECT_EQ(ticks, 148);
        EXPECT_EQ(s.PressBC, fx(441));
        rv::runAirBrake(s, *v);
        EXPECT_EQ(s.PressBC, fx(441));
    }
    {
        // Release after an emergency: the cylinder waits for the pipe.
        rv::DriveState s = rvtest::readyToRun();
        s.PressBC = fx(440);
        // The pipe ends at 441.6 = 276 x 1.6 kPa, yet the cylinder holds through the last of these
        // ticks and falls by 4 kPa only in the next.
        for (int t = 1; t <= 276; ++t) rv::runAirBrake(s, *v);
        EXPECT_EQ(s.PressBC, fx(440));
        EXPECT_EQ(s.PressBP, fx(441.6));
        rv::runAirBrake(s, *v);
        EXPECT_EQ(s.PressBC, fx(436));
    }
    {
        // Every store rounds: ten emergency ticks use 10 x 9091 units of air.
        rv::DriveState s = rvtest::readyToRun();
        s.BrakeNotch = -4;
        for (int t = 0; t < 10; ++t) rv::runAirBrake(s, *v);
        EXPECT_EQ(fx(780) - s.PressMR, 90910);
    }
}

// Unlike the automatic rows, straight-air emergency moves the cylinder, pipe and straight air pipe
// by 9 kPa for 0.6 kPa of reservoir air. The safety flag differs, with the cylinder up 6 and the
// pipe down 8.2. With the pipe under 385 the cylinder holds while the straight air pipe still
// falls.
TEST(AirBrakeStraightAir, OneTickInEachPosition) {
    // B 8: service -1..-7, emergency -8; pipe threshold T = 440 - 55 = 385.
    const BrakeCase cases[] = {
        {"service rises", -1, false, {0, fx(500), 0, fx(780)}, {fx(2), fx(500), fx(2), fx(779.7)}},
        {"service above target releases", -1, false, {fx(100), fx(500), fx(100), fx(780)},
         {973333, fx(500), 973333, fx(780)}},
        {"service above target, pipe below T", -1, false, {fx(100), fx(300), fx(100), fx(780)},
         {fx(100), fx(300.8), 973333, fx(780)}},
        {"emergency", -8, false, {0, fx(490), fx(100), fx(780)}, {fx(9), fx(481), fx(91), fx(779.4)}},
        {"emergency at E", -8, false, {fx(440), fx(5), fx(5), fx(780)}, {fx(440), 0, 0, fx(780)}},
        {"safety with the handle released", 0, true, {0, fx(490), fx(100), fx(780)},
         {fx(6), fx(481.8), fx(91), fx(779.4)}},
        {"release waits below T", 0, false, {fx(300), fx(384.9), fx(300), fx(780)},
         {fx(300), fx(385.7), fx(300), fx(780)}},
        {"pipe recharge stops at 500", -3, false, {fx(188), fx(499.5), fx(188), fx(780)},
         {fx(188), fx(500), fx(188), fx(780)}},
    };
    runCases(1, 8, cases, std::size(cases));
}

TEST(AirBrakeStraightAir, ReleaseBandsCascade) {
    // Each band tests the value the previous band left.
    const struct { long double before, bc, sap; } cases[] = {
        {201, 195, 195}, {200, 198, 198}, {102, 99, 100}, {101, 98, 99},
        {100, 99, 98}, {50, 49, 49}, {0.5L, 0, 0},
    };
    // The pipe stays at 500, above 385, so only the release bands act. The rows straddle the 200
    // and 100 edges and show the cylinder and straight air pipe ending up to 1 kPa apart.
    auto v = brakeOfType(1, 8);
    for (const auto& c : cases) {
        rv::DriveState s = rvtest::readyToRun();
        s.PressBC = s.PressSAP = fx(c.before);
        s.PressBP = fx(500);
        rv::runAirBrake(s, *v);
        EXPECT_EQ(s.PressBC, fx(c.bc)) << (double)c.before;
        EXPECT_EQ(s.PressSAP, fx(c.sap)) << (double)c.before;
    }
}

TEST(AirBrakeStraightAir, SettlesBelowTargetAndRechargesAfterEmergency) {
    auto v = brakeOfType(1, 8);
    // Both settle on the 2 kPa grid of the service rise, at 54 and 430, and 400 ticks exceed the
    // 215 rises the -7 climb needs.
    const struct { int notch; long double settles; } settle[] = {{-1, 54}, {-7, 430}};
    for (const auto& c : settle) {
        rv::DriveState s = rvtest::readyToRun();
        s.BrakeNotch = s.SapNotch = c.notch;
        s.PressBP = fx(500);
        for (int t = 0; t < 400; ++t) rv::runAirBrake(s, *v);
        EXPECT_EQ(s.PressBC, fx(c.settles)) << c.notch;
        EXPECT_EQ(s.PressSAP, fx(c.settles)) << c.notch;
    }
    // From an empty pipe the cylinder releases only once the pipe, recharged
    // by 0.8 kPa per tick after the release test, has reached T.
    rv::DriveState s = rvtest::readyToRun();
    s.PressBC = fx(440);
    // The last of these ticks began with the pipe at 384.8, under 385, so the cylinder held. The
    // next tick starts at 385.6 and releases by 4 kPa.
    for (int t = 0; t < 482; ++t) rv::runAirBrake(s, *v);
    EXPECT_EQ(s.PressBC, fx(440));
    EXPECT_EQ(s.PressBP, fx(385.6));
    rv::runAirBrake(s, *v);
    EXPECT_EQ(s.PressBC, fx(436));
}

TEST(AirBrakeElectricCommand, OneTickInEachPosition) {
    // B 8: target E / 8 per notch; never touches the pipes.
    const BrakeCase cases[] = {
        {"service rises", -1, false, {0, fx(200), fx(30), fx(780)}, {fx(2), fx(200), fx(30), fx(779.7)}},
        {"service above target", -1, false, {fx(60), 0, 0, fx(780)}, {573333, 0, 0, fx(780)}},
        {"service within 10 kPa holds", -2, false, {fx(101), 0, 0, fx(780)}, {fx(101), 0, 0, fx(780)}},
        {"emergency takes no air", -8, false, {0, 0, 0, fx(780)}, {fx(3.9), 0, 0, fx(780)}},
        {"emergency at E", -8, false, {fx(440), 0, 0, fx(780)}, {fx(440), 0, 0, fx(780)}},
        {"safety", -3, true, {fx(50), 0, 0, fx(780)}, {fx(53.9), 0, 0, fx(780)}},
        {"release from 200", 0, false, {fx(200), 0, 0, fx(780)}, {fx(194), 0, 0, fx(780)}},
        {"release from 199", 0, false, {fx(199), 0, 0, fx(780)}, {fx(197), 0, 0, fx(780)}},
        {"release from 100", 0, false, {fx(100), 0, 0, fx(780)}, {fx(97), 0, 0, fx(780)}},
        {"release from 99", 0, false, {fx(99), 0, 0, fx(780)}, {fx(98), 0, 0, fx(780)}},
        {"release clamps at 0", 0, false, {fx(0.5), 0, 0, fx(780)}, {0, 0, 0, fx(780)}},
    };
    runCases(2, 8, cases, std::size(cases));
}

// Type 3 keeps all four pressures even with the emergency notch and the safety flag both set.
TEST(AirBrakeOtherType, MovesNothing) {
    const BrakeCase cases[] = {
        {"type 3", -8, true, {fx(100), fx(200), fx(30), fx(780)}, {fx(100), fx(200), fx(30), fx(780)}},
    };
    runCases(3, 8, cases, std::size(cases));
}

// Only the shown cylinder value is checked. In the Mc 1 rows the gauge copies the cylinder when
// the pipe is under 385, on the emergency notch, below speed 10 or with a low cylinder. Otherwise
// it moves 2 kPa at a time toward 50, so 0 gives 2 and 51 gives 49.
TEST(AirBrakeGauge, ElectricBrakeBlending) {
    // [Mc] 1 with T = 385 and [Lose_elec] 10; brake type 3 moves no pressure.
    struct GaugeCase {
        const char* name;
        int mc;
        long double bp, bc, shown, speed;
        int notch;
        long double after;
    };
    const GaugeCase cases[] = {
        {"pipe below T shows the cylinder", 1, 300, 200, 0, 50, -3, 200},
        {"emergency shows the cylinder", 1, 400, 200, 0, 50, -8, 200},
        {"below fade speed shows the cylinder", 1, 400, 200, 0, 5, -3, 200},
        {"low cylinder shows the cylinder", 1, 400, 40, 0, 50, -3, 40},
        {"electric brake moves toward 50", 1, 400, 200, 0, 50, -3, 2},
        {"at the fade speed moves toward 50", 1, 400, 40, 0, 10, -3, 2},
        {"above 50 steps down", 1, 400, 200, 51, 50, -3, 49},
        {"49 steps up and back", 1, 400, 200, 49, 50, -3, 49},
        {"50 stays", 1, 400, 200, 50, 50, -3, 50},
        {"plain gauge copies", 0, 400, 200, 7, 50, -3, 200},
        {"other mode keeps the gauge", 2, 300, 200, 7, 50, -3, 7},
    };
    for (const auto& c : cases) {
        // The vehicle is rebuilt per case because Mc and Lose_elec are written into it.
        auto v = brakeOfType(3, 8);
        v->Mc = c.mc;
        v->Lose_elec = 10;
        rv::DriveState s = rvtest::readyToRun();
        s.PressBP = fx(c.bp);
        s.PressBC = fx(c.bc);
        s.PressBCShown = fx(c.shown);
        s.Speed = fx(c.speed);
        s.BrakeNotch = c.notch;
        rv::runAirBrake(s, *v);
        EXPECT_EQ(s.PressBCShown, fx(c.after)) << c.name;
    }
}

// With the threshold at 440 - 440 / 3, the raw pipe 2933333 falls under it and the gauge copies
// the cylinder. At 2933334 the pipe lies above it and the gauge takes one 2 kPa step.
TEST(AirBrakeGauge, ThresholdIsReal) {
    // With B 3 the threshold is 293.333...: a pipe of 293.3333 kPa is below it.
    auto v = brakeOfType(3, 3);
    v->Mc = 1;
    v->Lose_elec = 10;
    rv::DriveState s = rvtest::readyToRun();
    s.PressBP = 2933333;
    s.PressBC = fx(200);
    s.Speed = fx(50);
    s.BrakeNotch = -1;
    rv::runAirBrake(s, *v);
    EXPECT_EQ(s.PressBCShown, fx(200));
    s.PressBP = 2933334;
    // Resetting the gauge to 0 makes the second result a single step rather than the copied 200.
    s.PressBCShown = 0;
    rv::runAirBrake(s, *v);
    EXPECT_EQ(s.PressBCShown, fx(2));
}

}  // namespace
