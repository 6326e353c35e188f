/*
 * Checks the texts and bar values that fillValueFigures writes into ValueFigures from a DriveState
 * and the fixture's 40 t train. Speeds, pressures, forces, gradient, adhesion and distances are
 * each pinned to one rounded string. Fixed-point inputs are built with fx. The tests also pin the
 * three progress bars, including their clamp, the blanks after the last stop, and the throw when
 * the train has no mass.
 */
#include "simulator/core/cab/value_display.h"

#include <gtest/gtest.h>

#include "tests/support/physics_fixtures.h"

namespace {

using namespace rv;
using rvtest::fx;

// Each figure the value window shows for one moving state. Speed keeps one decimal, so 39.96 shows
// as 40.0, while pressures round to whole kPa: 123.5 gives 124 and 0.4 gives 0.
TEST(ValueDisplay, FiguresOfAMovingTrain) {
    auto v = rvtest::electricTrain();  // 40 t, all motored
    DriveState s = rvtest::readyToRun();
    s.Speed = fx(39.96L);
    s.PressBC = fx(123.5L);
    s.PressSAP = fx(0.4L);
    s.PressBP = fx(490);
    s.PressMR = fx(779.9L);
    s.FramePos = 1234;
    s.FrameSpeed = 45;
    s.ForceMain = fx(20000);
    s.ForceResist = fx(-1000.25L);
    s.Gradient = fx(-10);
    s.Adhesion = fx(0.2345L);
    s.WheelState = "Racing";
    // Distances are held in hundredths of a metre: 45678.9 shows as 457 m, 123456 as 1235 m and
    // 250000 as 2500 m.
    s.DistanceToStop = 45678.9L;
    s.Distance = 123456;
    s.NextStopDistance = 250000;
    ValueFigures f;
    fillValueFigures(s, *v, f);
    EXPECT_EQ(f.Label1, "40.0 km/h");
    EXPECT_EQ(f.Label2, "124 kPa");
    EXPECT_EQ(f.Label3, "0 kPa");
    EXPECT_EQ(f.Label4, "490 kPa");
    EXPECT_EQ(f.Label5, "780 kPa");
    EXPECT_EQ(f.Label30, "1234");
    EXPECT_EQ(f.Label31, "45 km/h");
    // 3.6 x 18999.75 N / 40000 kg = 1.70998 km/h/s
    EXPECT_EQ(f.Label6, "1.7 km/h/s");
    EXPECT_EQ(f.Label7, "20000 N");
    EXPECT_EQ(f.Label25, "-1000 N");
    EXPECT_EQ(f.Label27, "-10 Permil");
    EXPECT_EQ(f.Label8, "0.23");
    EXPECT_EQ(f.Label9, "91924 N");   // 0.2345 x 40000 x 9.8
    // Label20 is the adhesion limit with its sign turned: the same 91924 N on the braking side.
    EXPECT_EQ(f.Label20, "-91924 N");
    EXPECT_EQ(f.Label33, "457 m");
    EXPECT_EQ(f.Label35, "1235 m");
    EXPECT_EQ(f.Label37, "2500 m");
    EXPECT_EQ(f.Label23, "Racing");
    // The first bar carries the main force unchanged.
    EXPECT_EQ(f.ProgressBar1, 20000);
    // On -10 per mille the limits shrink by the cosine 1000 / sqrt(1000^2 + 10^2).
    EXPECT_EQ(f.ProgressBar2, 91919);
    EXPECT_EQ(f.ProgressBar3, -91919);
}

// The remaining distance goes to Label33 and the next stop to Label37. Both are blank whenever the
// next stop is kNoNextStop, whatever the remaining distance holds. A stop overrun by 2500 shows as
// -25 m.
TEST(ValueDisplay, DistancesToTheNextStopAndNoneAfterTheLastStop) {
    auto v = rvtest::electricTrain();
    struct Case {
        const char* name;
        long double next, remain;
        const char* nextText;
        const char* remainText;
    } cases[] = {
        {"a next stop ahead", 250000, 45678.9L, "2500 m", "457 m"},
        {"the stop reached", 123456, 0, "1235 m", "0 m"},
        {"stopped past the stop", 123456, -2500, "1235 m", "-25 m"},
        {"before the first departure of the program", 0, 0, "0 m", "0 m"},
        {"after the last stop", kNoNextStop, kNoNextStop - 249800, "", ""},
        {"after the last stop and a station jump", kNoNextStop, 0, "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DriveState s = rvtest::readyToRun();
        // The distance run stays 249800 in every case, so Label35 reads 2498 m throughout.
        s.Distance = 249800;
        s.NextStopDistance = k.next;
        s.DistanceToStop = k.remain;
        ValueFigures f;
        fillValueFigures(s, *v, f);
        EXPECT_EQ(f.Label37, k.nextText);
        EXPECT_EQ(f.Label33, k.remainText);
        EXPECT_EQ(f.Label35, "2498 m") << "the distance run is always shown";
    }
}

TEST(ValueDisplay, AtRestOnLevelTrackAndBarsKeptToTheirRange) {
    auto v = rvtest::electricTrain();
    DriveState s = rvtest::readyToRun();
    ValueFigures f;
    fillValueFigures(s, *v, f);
    EXPECT_EQ(f.Label6, "0.0 km/h/s");
    EXPECT_EQ(f.Label7, "0 N");
    EXPECT_EQ(f.Label25, "0 N");
    EXPECT_EQ(f.Label1, "0.0 km/h");

    // Both 600000 N and the 784000 N adhesion limit lie past the bars' range, so each bar stops at
    // 500000 with its own sign.
    s.ForceMain = fx(600000);
    s.Adhesion = fx(2);  // 2 x 40000 x 9.8 = 784000 N
    fillValueFigures(s, *v, f);
    EXPECT_EQ(f.ProgressBar1, 500000);
    EXPECT_EQ(f.ProgressBar2, 500000);
    EXPECT_EQ(f.ProgressBar3, -500000);

    v->Tons = 0;  // no mass: the figures cannot be worked out
    EXPECT_THROW(fillValueFigures(s, *v, f), ArithmeticError);
}

}  // namespace
