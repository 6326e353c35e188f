/*
 * Checks rv::integrateSpeed, which takes one speed step from the traction in ForceMain, the brake
 * cylinder pressure, the grade and the running resistance, caps traction and braking at the
 * adhesion limit, writes back Speed, ForceMain, ForceResist, BrakeRateNow, Adhesion, WheelState
 * and ForceShown, and returns a projected speed. Speeds are 10000 per km/h, grades 10000 per per
 * mille, pressures 10000 per kPa and adhesion 10000 per unit, so 3450 is the 0.345 base at rest.
 * Zero divisors throw rv::ArithmeticError.
 */
#include "simulator/core/train/speed_integration.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/physics_fixtures.h"

namespace {

using rv::Fixed;

// The example train: 40 t, 40 t motored, 1 car, [BrakeRate] 4.0, [EBPress]
// 440, [Lose_elec] 30, base adhesion 0.345; level track unless a case says.
struct Case {
    const char* name;
    // before
    Fixed speed, forceMain, pressBC, gradient;
    int powerHandle, brakeHandle, brakeNotch;
    bool hold;
    // 40000 is a [BrakeRate] of 4.0, and brakeRateNow is the rate the step used.
    Fixed brakeRate;
    // after
    Fixed speedAfter, forceMainAfter, forceResistAfter, brakeRateNow, adhesion, projected;
    // Racing means traction passed the adhesion limit and Sliding means braking did, and in both
    // the capped force replaces ForceMain, as 1000000000 becomes 491764000.
    const char* wheel;
};

// The holding brake on a 20 per mille fall sets ForceMain to -63135525, exactly cancelling the
// grade's push in ForceResist, so 50 km/h is kept. Without the hold position the same push adds
// 568. At exactly 0 the brake gives no force, but a traction of -100000000 starts the train
// backwards at -900.
TEST(SpeedIntegration, ForceBalanceAndSpeedStep) {
    const Case cases[] = {
        {"coasting at 40", 400000, 0, 0, 0, 0, 0, 0, false, 40000,
         399891, 0, -12136320, 40000, 2070, 399891, "Normal"},
        {"braking at 10: shoe friction raises the rate", 100000, 0, 4400000, 0, 0, -7, -7, false, 40000,
         94304, -626777778, -6091680, 56410, 2588, 94304, "Normal"},
        {"braking at 2: halved rate ties to even", 20000, 0, 4400000, 0, 0, -7, -7, false, 40000,
         16174, -396266667, -28833952, 35664, 3162, 16174, "Normal"},
        {"traction above the adhesion limit", 120000, 1000000000, 0, 0, 5, 0, 0, false, 40000,
         124369, 491764000, -6340992, 53846, 2509, 124369, "Racing"},
        {"traction within the adhesion limit", 120000, 900000000, 0, 0, 5, 0, 0, false, 40000,
         128043, 900000000, -6340992, 53846, 2509, 128043, "Normal"},
        {"braking above the adhesion limit", 600000, 0, 4400000, 0, 0, -4, -4, false, 100000,
         592876, -772632000, -18910080, 100000, 1971, 592876, "Sliding"},
        {"at rest on 25 per mille up rolls back", 0, 0, 0, 250000, 0, 0, 0, false, 40000,
         -882, 0, -97969389, 20000, 3450, -882, "Normal"},
        {"holding brake on 20 per mille down", 500000, 0, 0, -200000, 0, 0, 0, true, 40000,
         500000, -63135525, 63135525, 40000, 2012, 500000, "Normal"},
        {"holding brake needs the hold position", 500000, 0, 0, -200000, 0, 0, 0, false, 40000,
         500568, 0, 63135525, 40000, 2012, 500568, "Normal"},
        {"braked to a stop: clamp, then the resistance", 3000, 0, 4400000, 0, 0, -7, -7, false, 40000,
         -318, 0, -35377933, 38007, 3400, -1119, "Normal"},
        {"braked backwards: brake pushes forward", -318, 0, 4400000, 0, 0, -7, -7, false, 40000,
         1963, 222222222, 31235344, 20000, 3445, 1963, "Normal"},
        {"exactly at rest: no brake, no resistance", 0, 0, 4400000, 0, 0, -7, -7, false, 40000,
         0, 0, 0, 20000, 3450, 0, "Normal"},
        {"backwards at 5 with no force", -50000, 0, 0, 0, 0, 0, 0, false, 40000,
         -49844, 0, 17324440, 20000, 2875, -49844, "Normal"},
        {"at rest a reversed train starts backwards", 0, -100000000, 0, 0, 1, 0, 0, false, 40000,
         -900, -100000000, 0, 20000, 3450, -900, "Normal"},
    };
    // One vehicle serves every case, and only its BrakeRate changes, set before each step.
    auto v = rvtest::electricTrain();
    for (const auto& c : cases) {
        v->BrakeRate = c.brakeRate;
        rv::DriveState s = rvtest::readyToRun();
        s.Speed = c.speed;
        s.ForceMain = c.forceMain;
        s.PressBC = c.pressBC;
        s.Gradient = c.gradient;
        s.PowerHandle = c.powerHandle;
        s.BrakeHandle = c.brakeHandle;
        s.BrakeNotch = c.brakeNotch;
        s.HoldEngaged = c.hold;
        // Cleared so each case reads only the wheel state this step writes.
        s.WheelState.clear();
        const Fixed projected = rv::integrateSpeed(s, *v);
        EXPECT_EQ(s.Speed, c.speedAfter) << c.name;
        EXPECT_EQ(s.ForceMain, c.forceMainAfter) << c.name;
        EXPECT_EQ(s.ForceResist, c.forceResistAfter) << c.name;
        EXPECT_EQ(s.BrakeRateNow, c.brakeRateNow) << c.name;
        EXPECT_EQ(s.Adhesion, c.adhesion) << c.name;
        EXPECT_EQ(projected, c.projected) << c.name;
        EXPECT_EQ(s.WheelState, c.wheel) << c.name;
    }
}

// The stop clamp when the train still rolls a little against its traction,
// as a braked train does on a grade (it settles at a small speed, never at 0)
// or a moment after the reverser was turned: the traction stays and only the
// brake is cancelled; a train the brake stops stays stopped as before.
TEST(SpeedIntegration, StopClampKeepsTheTractionAgainstASlightRoll) {
    // kN scales the tractions so that -12 * kN is the 12 kN of the case names.
    constexpr Fixed kN = 10000000;
    const struct {
        const char* name;
        Fixed speed, traction, pressBC, gradient;
        int powerHandle, brakeHandle;
        Fixed speedAfter, forceMainAfter;
    } cases[] = {
        {"reverse traction rolling forward on 15 per mille down", 200, -12 * kN, 0, -150000, 1, 0,
         -832, -12 * kN},
        {"the same while the brake still releases", 200, -12 * kN, 1000000, -150000, 1, 0, -832, -12 * kN},
        {"reverse traction rolling forward on level track", 200, -12 * kN, 0, 0, 1, 0, -1362, -12 * kN},
        {"forward traction rolling back on 15 per mille up: no clamp", -200, 12 * kN, 0, 150000, 1, 0,
         632, 12 * kN},
        {"braked to a stop on 15 per mille down: the brake holds", 200, 0, 4400000, -150000, 0, -7, 248, 0},
        {"forward traction braked to a stop: the brake holds", 200, 5 * kN, 4400000, 0, 1, 0, -282, 0},
    };
    auto v = rvtest::electricTrain();
    // A reverse traction rolling forward at 200 ends at -832 on the fall and -1362 on level track
    // with ForceMain kept, but with the cylinder at 4400000 and a stop the clamp leaves ForceMain
    // at 0.
    for (const auto& c : cases) {
        rv::DriveState s = rvtest::readyToRun();
        s.Speed = c.speed;
        s.ForceMain = c.traction;
        s.PressBC = c.pressBC;
        s.Gradient = c.gradient;
        s.PowerHandle = c.powerHandle;
        s.BrakeHandle = s.BrakeNotch = c.brakeHandle;
        rv::integrateSpeed(s, *v);
        EXPECT_EQ(s.Speed, c.speedAfter) << c.name;
        EXPECT_EQ(s.ForceMain, c.forceMainAfter) << c.name;
    }
}

// A train stopped by the held brake on a grade, then released and notched up
// against the way it would roll: it starts the way of its traction and speeds
// up that way every tick, at every traction that beats the grade.
TEST(SpeedIntegration, AReleasedTrainStartsTheWayOfItsTractionFromTheBrakedStop) {
    constexpr Fixed kN = 10000000;
    const struct {
        const char* name;
        Fixed gradient, traction;
    } cases[] = {
        {"backing up 15 per mille, 20 kN", -150000, -20 * kN},
        {"backing up 15 per mille, 12 kN", -150000, -12 * kN},
        {"backing up 11.25 per mille, 12 kN", -112500, -12 * kN},
        {"backing on level track", 0, -20 * kN},
        {"forward up 15 per mille", 150000, 20 * kN},
    };
    auto v = rvtest::electricTrain();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rv::DriveState s = rvtest::readyToRun();
        s.Speed = 3000;
        s.Gradient = c.gradient;
        s.PressBC = 4400000;
        s.BrakeHandle = s.BrakeNotch = -7;
        // Twenty braked steps from 0.3 km/h must end at standstill, so the release always starts
        // from the braked stop.
        for (int t = 0; t < 20; ++t) {
            s.ForceMain = s.ForceResist = 0;
            rv::integrateSpeed(s, *v);
        }
        ASSERT_TRUE(rv::atStandstill(s.Speed)) << s.Speed;
        s.PressBC = 0;
        s.BrakeHandle = s.BrakeNotch = 0;
        s.PowerHandle = 1;
        // On each of 30 steps Speed must stay on the side of 0 the traction pulls toward and grow
        // that way.
        const bool back = c.traction < 0;
        for (int t = 0; t < 30; ++t) {
            const Fixed before = s.Speed;
            s.ForceMain = c.traction;  // as the physics tick leaves it
            s.ForceResist = 0;
            rv::integrateSpeed(s, *v);
            ASSERT_EQ(s.Speed < 0, back) << "tick " << t << ": " << s.Speed;
            ASSERT_TRUE(back ? s.Speed < before : s.Speed > before) << "tick " << t << ": " << before << " to " << s.Speed;
        }
        EXPECT_GT(std::llabs(s.Speed), 5000) << "at least 0.5 km/h after 3 s";
    }
}

// PressBC 2200000 is half the 440 kPa [EBPress]. Emergency notch -8, the safety brake or 30 km/h
// leave the sentinel 5 in ForceShown.
TEST(SpeedIntegration, AmmeterFollowsTheBrakeAboveTheFadeSpeed) {
    const struct { int brakeNotch; bool safety; Fixed speed; Fixed shown; } cases[] = {
        {-4, false, 400000, -222222222},  // 220 kPa: half of the full rate
        {-8, false, 400000, 5},           // emergency: not the electric brake
        {-4, true, 400000, 5},            // safety brake: not the electric brake
        {-4, false, 300000, 5},           // at the fade speed
    };
    auto v = rvtest::electricTrain();
    for (const auto& c : cases) {
        rv::DriveState s = rvtest::readyToRun();
        s.Speed = c.speed;
        s.PressBC = 2200000;
        s.BrakeHandle = s.BrakeNotch = c.brakeNotch;
        s.SafetyEmergency = c.safety;
        s.ForceShown = 5;
        rv::integrateSpeed(s, *v);
        EXPECT_EQ(s.ForceShown, c.shown) << c.brakeNotch << " " << c.safety << " " << c.speed;
    }
}

// 2000 is 0.2 km/h, and every step must also pass atStandstill.
TEST(SpeedIntegration, HeldBrakeKeepsAStoppedTrainWithinAFifthOfAKmh) {
    auto v = rvtest::electricTrain();
    rv::DriveState s = rvtest::readyToRun();
    s.Speed = 3000;
    s.PressBC = 4400000;
    s.BrakeHandle = s.BrakeNotch = -7;
    for (int t = 0; t < 20; ++t) {
        s.ForceMain = s.ForceResist = 0;  // as the physics tick leaves them
        rv::integrateSpeed(s, *v);
        EXPECT_LT(std::llabs(s.Speed), 2000) << t;
        EXPECT_TRUE(rv::atStandstill(s.Speed)) << t;
    }
}

// 6400 in the expected comment is 80 squared. At 80 km/h with five cars one step takes 427 off the
// speed.
TEST(SpeedIntegration, RunningResistanceGrowsWithTheCars) {
    auto v = rvtest::electricTrain();
    v->Cars = 5;
    rv::DriveState s = rvtest::readyToRun();
    s.Speed = 800000;
    rv::integrateSpeed(s, *v);
    EXPECT_EQ(s.ForceResist, -47447680);  // 9.8 x (2.6320 x 40 + 0.0592 x 6400)
    EXPECT_EQ(s.Speed, 799573);
}

// Both cases throw and leave Speed at 400000. The [EBPress] case puts 10000 in the cylinder.
TEST(SpeedIntegration, ZeroDivisorsEndTheStepWithTheSpeedUnchanged) {
    const struct { const char* name; int ebPress; Fixed tons; Fixed pressBC; } cases[] = {
        {"[EBPress] 0 while the cylinder holds air", 0, 400000, 10000},
        {"[Tons] 0", 440, 0, 0},
    };
    for (const auto& c : cases) {
        auto v = rvtest::electricTrain();
        v->EBPress = c.ebPress;
        v->Tons = c.tons;
        rv::DriveState s = rvtest::readyToRun();
        s.Speed = 400000;
        s.PressBC = c.pressBC;
        EXPECT_THROW(rv::integrateSpeed(s, *v), rv::ArithmeticError) << c.name;
        EXPECT_EQ(s.Speed, 400000) << c.name;
    }
}

}  // namespace
