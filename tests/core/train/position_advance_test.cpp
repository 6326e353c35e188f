/*
 * Checks rv::advancePosition, which on each call counts TickCount, turns the speed into video
 * frames through FrameAccum and FrameSpeed, finds the filming-speed row holding the frame to set
 * FrameSpeed, SpeedUnitIndex and Distance, and paces the preceding train's frame by the route's
 * FrameRate. rv::tickDistance gives the centimetres of one tick. Each case starts from
 * rvtest::readyToRun and passes 100000 as the video frame count unless that count is under test.
 */
#include "simulator/core/train/position_advance.h"

#include <gtest/gtest.h>

#include "tests/support/physics_fixtures.h"

namespace {

using rvtest::fx;

TEST(PositionAdvanceFrames, AccumulatedSpeedTurnsIntoFrames) {
    // A route without filming-speed rows keeps FrameSpeed as set.
    const struct {
        long double speed;
        int frameSpeed, accumBefore, ticks, frames, accumAfter, frameSpeedAfter;
    } cases[] = {
        {60, 60, 0, 1, 1, 0, 60},
        {60, 45, 0, 3, 4, 0, 45},
        {120, 60, 0, 1, 2, 0, 60},
        {30, 60, 0, 2, 1, 0, 60},
        {30, 60, 0, 1, 0, 30, 60},
        {0.4L, 10, 0, 50, 0, 0, 10},
        {0.5L, 10, 0, 10, 0, 0, 10},  // R(0.5) = 0
        {1.5L, 10, 0, 5, 1, 0, 10},   // R(1.5) = 2 per tick
        {2.5L, 10, 0, 5, 1, 0, 10},   // R(2.5) = 2 per tick
        {-60, 60, 0, 1, -1, 0, 60},
        {-45, 60, 30, 1, -1, 15, 60},
        {0, 60, 70, 1, 0, 10, 60},    // at 0 the frames are dropped
        {0.4L, 60, 70, 1, 1, 10, 60}, // a positive speed moves, though it rounds to 0
        {0, 0, 0, 1, 0, 0, 1},        // a filming speed of 0 becomes 1
        {5, -3, 0, 1, 5, 0, 1},
    };
    for (const auto& c : cases) {
        rv::RouteData route;
        route.FrameRate = 30;
        rv::DriveState s = rvtest::readyToRun();
        s.FramePos = 1000;
        s.Speed = fx(c.speed);
        s.FrameSpeed = c.frameSpeed;
        // At speed 0 a carried 70 loses 60 without moving the frame, while 0.4 km/h, which rounds
        // to 0, still moves one frame.
        s.FrameAccum = c.accumBefore;
        for (int t = 0; t < c.ticks; ++t) rv::advancePosition(s, route, 100000);
        EXPECT_EQ(s.FramePos - 1000, c.frames) << (double)c.speed << " at " << c.frameSpeed;
        EXPECT_EQ(s.FrameAccum, c.accumAfter) << (double)c.speed << " at " << c.frameSpeed;
        EXPECT_EQ(s.FrameSpeed, c.frameSpeedAfter) << (double)c.speed << " at " << c.frameSpeed;
    }
}

// 600000 is 60 km/h and gives exactly 55.555 cm, and the distance scales linearly: 4000 gives 4000
// / 600000 x 55.555, and a negative speed gives a negative distance.
TEST(PositionAdvanceDistance, TickDistanceUsesTheTicksOwnConstant) {
    const struct { rv::Fixed speed; long double cm; } cases[] = {
        {600000, 55.555L},  // not 55.5556
        {4000, 0.37036666666666666667L},
        {-600000, -55.555L},
        {0, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR((double)rv::tickDistance(c.speed), (double)c.cm, 1e-9) << c.speed;
}

// When the frame's row differs from SpeedUnitIndex, Distance jumps to that row's cumulative start.
// Within the same row the tick distance is added, and an index of -1 takes the new row but keeps
// Distance. A row holds its start frame, so frame 300 is in row 1, and frame 450 lies halfway from
// 60 to 30, which gives 45.
TEST(PositionAdvanceDistance, FilmingSpeedRowsAndTheirDistances) {
    // Rows 0..300 at 60, 300..600 from 60 to 30, 600..900 at 30 km/h; cumulative
    // distances 16667, 29167, 37500 cm.
    struct Case {
        const char* name;
        int framePos, indexBefore;
        long double speed, distanceBefore;
        int frameSpeed, indexAfter;
        long double distance;  // Distance after the tick
    };
    // In the reversing case, -60 km/h at FrameSpeed 30 moves two frames back, from 600 to 598 in
    // row 1. Distance becomes row 1's start, 16667, plus the tick's -55.555.
    const Case cases[] = {
        {"interpolated filming speed", 450, 1, 0, 20000, 45, 1, 20000},
        {"start in row 2 takes the start of row 2", 700, 0, 0, 0, 30, 2, 29167},
        {"start in row 0 stays at 0", 100, 0, 0, 0, 60, 0, 0},
        {"a row holds its start frame", 300, 0, 0, 16000, 60, 1, 16667},
        {"reversing into row 1 takes its start", 600, 2, -60, 29200, 30, 1, 16667 - 55.555L},
        {"after a station jump the distance stays", 700, -1, 0, 12345, 30, 2, 12345},
        {"forward within the row adds the tick", 100, 0, 60, 1000, 60, 0, 1055.555L},
        {"no row holds the frame", 950, 2, 0, 500, 77, 2, 500},
    };
    auto route = rvtest::testLine();
    for (const auto& c : cases) {
        rv::DriveState s = rvtest::readyToRun();
        s.FramePos = c.framePos;
        s.SpeedUnitIndex = c.indexBefore;
        s.Speed = fx(c.speed);
        s.Distance = c.distanceBefore;
        s.FrameSpeed = c.speed != 0 ? 30 : 77;
        s.FrameAccum = 0;
        s.NextStopDistance = 30000;
        rv::advancePosition(s, *route, 100000);
        EXPECT_EQ(s.FrameSpeed, c.frameSpeed) << c.name;
        EXPECT_EQ(s.SpeedUnitIndex, c.indexAfter) << c.name;
        EXPECT_NEAR((double)s.Distance, (double)c.distance, 1e-9) << c.name;
        EXPECT_NEAR((double)s.DistanceToStop, (double)(30000 - c.distance), 1e-9) << c.name;
    }
}

// Row 3 lies inside row 1 and wins the lookup. Its start, 37500, is where row 2 ended.
TEST(PositionAdvanceDistance, OverlappingRowsLastOneWins) {
    auto route = rvtest::testLine();
    route->SpeedUnitTable[3] = {400, 500, 90, 90, 0};
    route->SpeedUnitCount = 4;
    rv::DriveState s = rvtest::readyToRun();
    s.FramePos = 450;
    s.SpeedUnitIndex = 1;
    s.Distance = 20000;
    rv::advancePosition(s, *route, 100000);
    EXPECT_EQ(s.FrameSpeed, 90);
    EXPECT_EQ(s.SpeedUnitIndex, 3);
    EXPECT_EQ(s.Distance, 37500);  // row 3 starts where row 2 ended
}

TEST(PositionAdvanceDistance, StandingTrainKeepsItsDistance) {
    auto route = rvtest::testLine();
    rv::DriveState s = rvtest::readyToRun();
    s.FramePos = 100;
    s.Distance = 8000;
    s.NextStopDistance = 9000;
    for (int t = 0; t < 30; ++t) rv::advancePosition(s, *route, 100000);
    EXPECT_EQ(s.TickDistance, 0);
    EXPECT_EQ(s.Distance, 8000);
    EXPECT_EQ(s.DistanceToStop, 1000);
    EXPECT_EQ(s.FramePos, 100);
}

// Frame 450 gives 45 km/h and frame 100 gives 60, written as Fixed speeds.
TEST(PositionAdvanceClock, VideoSpeedModeRunsAtTheFilmingSpeed) {
    const struct { int framePos; rv::Fixed speed; } cases[] = {{450, 450000}, {100, 600000}};
    auto route = rvtest::testLine();
    for (const auto& c : cases) {
        rv::DriveState s = rvtest::readyToRun();
        s.FramePos = c.framePos;
        s.VideoSpeedMode = true;
        s.TickCount = 1000;
        rv::advancePosition(s, *route, 100000);
        EXPECT_EQ(s.Speed, c.speed) << c.framePos;
        EXPECT_EQ(s.TickCount, 1001);
        EXPECT_EQ(s.TickDistance, 0);  // the distance used the speed before
    }
    // A filming speed of 0 stops the train.
    route->SpeedUnitTable[0] = {0, 300, 0, 0, 0};
    rv::DriveState s = rvtest::readyToRun();
    s.FramePos = 100;
    s.Speed = fx(40);
    s.VideoSpeedMode = true;
    rv::advancePosition(s, *route, 100000);
    EXPECT_EQ(s.Speed, 0);
}

// The preceding frame moves one frame on every tick at 16..30, on every second clock count at 15
// (from 1080000 one tick leaves it and two move it), every third tick at 10 and every fourth at 7.
// Frame 0 stays 0, and reaching the frame count is kept but being at it gives 0.
TEST(PositionAdvanceClock, PrecedingTrainPaceAndEnd) {
    struct Case {
        const char* name;
        int frameRate, tickCount, ticks, frameBefore, frameCount, frameAfter;
    };
    const Case cases[] = {
        {"15 per second moves on even clock counts", 15, 1080000, 1, 400, 100000, 400},
        {"15 per second, two ticks", 15, 1080000, 2, 400, 100000, 401},
        {"30 per second every tick", 30, 7, 6, 400, 100000, 406},
        {"16 per second every tick", 16, 7, 6, 400, 100000, 406},
        {"10 per second every third tick", 10, 0, 9, 400, 100000, 403},
        {"7 per second every fourth tick", 7, 0, 8, 400, 100000, 402},
        {"none stays none", 30, 0, 5, 0, 100000, 0},
        {"stays at the frame count", 30, 0, 1, 99, 100, 100},
        {"leaves past the frame count", 30, 0, 1, 100, 100, 0},
        {"no video clears it", 30, 0, 1, 400, -1, 0},
    };
    rv::RouteData route;
    for (const auto& c : cases) {
        route.FrameRate = c.frameRate;
        rv::DriveState s = rvtest::readyToRun();
        s.TickCount = c.tickCount;
        s.PrecedingFrame = c.frameBefore;
        for (int t = 0; t < c.ticks; ++t) rv::advancePosition(s, route, c.frameCount);
        EXPECT_EQ(s.PrecedingFrame, c.frameAfter) << c.name;
    }
}

// Both rates throw with TickCount already at 1 and the preceding frame left at 400.
TEST(PositionAdvanceClock, FrameRateOutsideOneToThirtyEndsTheTick) {
    for (int frameRate : {0, 31}) {
        rv::RouteData route;
        route.FrameRate = frameRate;
        rv::DriveState s = rvtest::readyToRun();
        s.PrecedingFrame = 400;
        EXPECT_THROW(rv::advancePosition(s, route, 100000), rv::ArithmeticError) << frameRate;
        EXPECT_EQ(s.TickCount, 1) << frameRate;
        EXPECT_EQ(s.PrecedingFrame, 400) << frameRate;
    }
}

}  // namespace
