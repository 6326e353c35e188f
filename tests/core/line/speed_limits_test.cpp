/*
 * Checks the speed-limit board and the speed checks. showSpeedLimits announces a section ahead
 * with a blinking board when the braking distance to its speed reaches it, or within its last 100
 * frames. Inside a section it shows that section's board and records its speed in LimitShown.
 * runSpeedChecks raises the protection alarm when the train passes a check point too fast. Limits
 * places one 60 km/h section ahead, and before() sets the train's distance from its start in
 * metres.
 */
#include "simulator/core/line/speed_limits.h"

#include <gtest/gtest.h>

#include "tests/core/line/line_fixture.h"

namespace {

using namespace rv;
using rvtest::fx;
using rvtest::LineFixture;

// A 60 km/h section from frame 5000 to 6000 whose start lies 100000 cm along
// the line, board picture 2.
struct Limits : LineFixture {
    Limits() {
        v->BrakeRate = fx(3.0L);
        r->SpeedLimitTable[0] = {60, 2, 0, 5000, 6000, 100000};
        r->SpeedLimitCount = 1;
        s.FramePos = 1000;
    }
    // The train `metres` before the start of the limit.
    void before(long double metres) { s.Distance = 100000 - metres * 100; }
};

TEST(SpeedLimitBoard, AnnouncedWhenTheBrakingDistanceReachesItOrInItsLastFrames) {
    struct Case {
        const char* name;
        long double speed, metres;
        std::int32_t frame;
        bool announced;
    };
    // 100 to 60 km/h at 1.8 km/h/s needs about 493.8 m: announced from about 593.8 m.
    // At 59 km/h the braking distance is about -9.2 m: announced from about 90.8 m.
    const Case cases[] = {
        {"100 km/h, 593 m", 100, 593, 1000, true},
        {"100 km/h, 595 m", 100, 595, 1000, false},
        {"100 km/h, 600 m is out of the window", 100, 600, 1000, false},
        {"59 km/h, 90 m", 59, 90, 1000, true},
        {"59 km/h, 91 m", 59, 91, 1000, false},
        {"59 km/h, in the last 100 frames", 59, 300, 4901, true},
        {"59 km/h, 100 frames before", 59, 300, 4900, false},
        {"59 km/h, at the start frame", 59, 300, 5000, false},
        {"standing at the start", 0, 0, 4950, false},
        {"behind the start", 100, -1, 4950, false},
    };
    // A threshold example: at 100 km/h, 593 m is announced while 595 m is not, so the threshold
    // lies between them. The frame rule covers 4901 to 4999 only, since 4900 and the start frame
    // 5000 are not announced. Standing still at the start, or already past it, announces nothing.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Limits f;
        f.speed(k.speed);
        f.before(k.metres);
        f.s.FramePos = k.frame;
        showSpeedLimits(f.c);
        EXPECT_EQ(f.s.LimitBlink, k.announced);
        EXPECT_EQ(f.panel.SpeedLimitImage.PictureIndex, k.announced ? 2 : -1);
        // The train is still before the section, so no limit is recorded as shown.
        EXPECT_EQ(f.s.LimitShown, 0);
    }
}

TEST(SpeedLimitBoard, ALapsedAnnouncementLeavesAnEmptyBlinkingBoard) {
    Limits f;
    f.speed(100);
    f.before(500);
    showSpeedLimits(f.c);
    EXPECT_TRUE(f.s.LimitBlink);
    EXPECT_EQ(f.panel.SpeedLimitImage.PictureIndex, 2);

    // The announcement lapses: the picture goes, but LimitBlink stays set.
    f.speed(40);  // slowed down: no longer announced
    showSpeedLimits(f.c);
    EXPECT_EQ(f.panel.SpeedLimitImage.PictureIndex, -1);
    EXPECT_TRUE(f.s.LimitBlink) << "the empty board keeps blinking";

    f.speed(100);  // announced again: a blinking board is not drawn again
    // A board that is still blinking is not drawn again, so the picture stays -1.
    showSpeedLimits(f.c);
    EXPECT_EQ(f.panel.SpeedLimitImage.PictureIndex, -1);

    f.s.FramePos = 5001;  // inside the section
    f.before(-1);
    // Forced off so the test can see that entering the section turns the board back on.
    f.panel.SpeedLimitImage.Visible = false;  // blinked off
    showSpeedLimits(f.c);
    EXPECT_FALSE(f.s.LimitBlink);
    EXPECT_TRUE(f.panel.SpeedLimitImage.Visible);
    EXPECT_EQ(f.panel.SpeedLimitImage.PictureIndex, 2);
    EXPECT_EQ(f.s.LimitShown, 60);
}

TEST(SpeedLimitBoard, SectionsShowTheirBoardAndTheLastRowDecides) {
    struct Case {
        std::int32_t frame;
        std::int32_t shown, picture;
    };
    // Sections 60 km/h (picture 2) over 5000..6000 and 45 km/h (picture 1) over 5500..7000.
    const Case cases[] = {{5000, 0, -1}, {5001, 60, 2}, {5500, 60, 2}, {5501, 45, 1},
                          {6000, 45, 1}, {6999, 45, 1}, {7000, 0, -1}};
    // Each section applies only for start < frame < end. In the overlap the later row, 45 km/h,
    // wins. The stale row 2 would give 10 km/h everywhere, so the results also show
    // SpeedLimitCount is honoured. Distance 200000 keeps any board ahead from being announced.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frame);
        Limits f;
        f.r->SpeedLimitTable[1] = {45, 1, 0, 5500, 7000, 110000};
        f.r->SpeedLimitCount = 2;
        f.r->SpeedLimitTable[2] = {10, 3, 0, 0, 9000, 0};  // stale
        f.s.Distance = 200000;
        f.s.FramePos = k.frame;
        // Preset values prove that a frame outside every section resets both of them to 0 and -1.
        f.s.LimitShown = 30;
        f.panel.SpeedLimitImage.PictureIndex = 5;
        showSpeedLimits(f.c);
        EXPECT_EQ(f.s.LimitShown, k.shown);
        EXPECT_EQ(f.panel.SpeedLimitImage.PictureIndex, k.picture);
    }
}

TEST(SpeedLimitBoard, ABrakeRateOfZeroEndsTheStepOnlyWithALimitAhead) {
    Limits f;
    f.v->BrakeRate = 0;
    f.speed(50);
    // 700 m lies beyond the 600 m window of the first table, and there the zero rate raises
    // nothing.
    f.before(700);
    EXPECT_NO_THROW(showSpeedLimits(f.c));
    f.before(300);
    // At 300 m, inside the window, the zero brake rate raises ArithmeticError.
    EXPECT_THROW(showSpeedLimits(f.c), ArithmeticError);
}

TEST(SpeedChecks, RaiseTheAlarmAboveTheirSpeedJustPast) {
    struct Case {
        const char* name;
        long double speed;
        std::int32_t past;
        bool alarm;
    };
    // The alarm needs a speed strictly above 50 and a frame 1 to 9 past Start. The check point
    // itself, 10 frames past, or any frame before it gives no alarm.
    const Case cases[] = {
        {"above", 50.0001L, 5, true},  {"at its speed", 50, 5, false},  {"at the point", 60, 0, false},
        {"one frame past", 60, 1, true}, {"nine frames past", 60, 9, true}, {"skipped by ten", 60, 10, false},
        {"before it", 60, -3, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LineFixture f;
        f.r->SpeedCheckTable[0].Limit = 50;
        f.r->SpeedCheckTable[0].Start = 3000;
        f.r->SpeedCheckCount = 1;
        f.s.AtsAck = true;
        f.s.AtsHandled = true;  // does not matter here
        // The brake handle is already at full brake, and the alarm still rings.
        f.s.BrakeHandle = -f.v->Brake;
        f.speed(k.speed);
        f.s.FramePos = 3000 + k.past;
        runSpeedChecks(f.c);
        EXPECT_EQ(f.s.AtsAlarm, k.alarm);
        // Raising the alarm clears the acknowledgement, and without an alarm it stays set.
        EXPECT_EQ(f.s.AtsAck, !k.alarm);
    }
}

}  // namespace
