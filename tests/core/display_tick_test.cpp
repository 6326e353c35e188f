/*
 * Drives the per-tick display code through a DriveContext built over a state, a train, a route,
 * strings and a cab panel, writing into DisplayValues. The tests check needle angles and the
 * digital speed, and the order of the steps in displayTick: it returns -1 when every step ran, or
 * the index into displaySteps() of the step that threw, and later steps stay undone. They also
 * cover the value window, which fills only while visible, and commentary commands that either play
 * a wave or show a text.
 */
#include "simulator/core/display_tick.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/physics_fixtures.h"
#include "tests/support/step_fixture.h"

namespace {

// The speed needle gets zero angle -120 and scale 2. Its panel angle starts at 7, so any case that
// leaves the needle alone still reads 7.
struct TickFixture {
    std::unique_ptr<rv::VehicleData> v = rvtest::electricTrain();
    std::unique_ptr<rv::RouteData> r = std::make_unique<rv::RouteData>();
    rv::DriveState s;
    rv::StringData strings;
    rv::CabPanel panel;
    rv::DisplayValues d;
    // c is built from the members above, so it must stay declared after them, because members
    // initialize in declaration order.
    rv::DriveContext c{s, *v, *r, strings, panel};

    TickFixture() {
        v->PanelMeters[rv::NeedleSpeed].ZeroAngle = -120;
        v->PanelMeters[rv::NeedleSpeed].Scale = 2;
        panel.PanelMeters[rv::NeedleSpeed].Exists = true;
        panel.PanelMeters[rv::NeedleSpeed].Angle = 7;  // the angle before the tick
    }
};

TEST(DisplayTickNeedles, SpeedNeedleAndDigitalSpeed) {
    struct Case {
        const char* name;
        rv::Fixed speed;
        long double angle;  // 7: kept
        const char* digital;
    };
    const Case cases[] = {
        {"standstill", 0, -120, "0km/h"},
        {"forward 10.25, angle tie to even", 102500, -100, "10km/h"},
        {"ties to even", 25000, -115, "2km/h"},
        {"backward half", -5000, 7, "0km/h"},
        {"backward one", -10000, -118, "-1km/h"},
        {"159.9 turns", 1599000, 200, "160km/h"},
        {"160 keeps", 1600000, 7, "160km/h"},
        {"backward 160 keeps", -1600000, 7, "-160km/h"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TickFixture f;
        f.s.Speed = k.speed;
        rv::turnNeedles(f.c, f.d);
        rv::showDigitalSpeed(f.c, f.d);
        EXPECT_EQ(f.panel.PanelMeters[rv::NeedleSpeed].Angle, k.angle);
        EXPECT_EQ(f.d.DigitalSpeed, k.digital);
    }
}

TEST(DisplayTickNeedles, PressureNeedlesUseTheirDecimalsAndAbsentNeedlesAreSkipped) {
    TickFixture f;
    f.v->PanelMeters[rv::NeedleBC].Scale = 0.5L;
    f.panel.PanelMeters[rv::NeedleBC].Exists = true;
    f.s.PressBCShown = 4990000;  // 499 kPa: 249.5 rounds to 250 only through the decimals
    f.s.PressBCShown += 1;       // 499.0001 kPa
    f.s.PressMR = 7000000;       // MR needle absent
    rv::turnNeedles(f.c, f.d);
    EXPECT_EQ(f.panel.PanelMeters[rv::NeedleBC].Angle, 250);
    // The MR needle is not marked as existing, so a pressure of 700 kPa leaves its angle at 0.
    EXPECT_FALSE(f.panel.PanelMeters[rv::NeedleMR].Exists);
    EXPECT_EQ(f.panel.PanelMeters[rv::NeedleMR].Angle, 0);
}

// The first tick counts one timer tick and takes the line name as caption. A caption changed
// afterwards survives later ticks. With no mass the speed step throws; the tick count already made
// stays, and the caption keeps its start text.
TEST(DisplayTickOrder, CaptionOnceAndAnErrorEndsTheTick) {
    TickFixture f;
    f.r->LineName = "Line";
    EXPECT_EQ(rv::displayTick(f.c, f.d), -1);
    EXPECT_EQ(f.s.TimerTicks, 1);
    EXPECT_EQ(f.d.Caption, "Line");
    f.d.Caption = "debug";
    f.r->LineName = "Other";
    rv::displayTick(f.c, f.d);
    EXPECT_EQ(f.d.Caption, "debug");  // a caption set elsewhere stays

    TickFixture g;
    g.r->LineName = "Line";
    g.v->Tons = 0;  // the speed step divides by the mass
    const int failed = rv::displayTick(g.c, g.d);
    ASSERT_GE(failed, 0);
    EXPECT_STREQ(rv::displaySteps()[failed].What, "speed integration");
    EXPECT_EQ(g.s.TimerTicks, 1);
    EXPECT_EQ(g.d.DigitalSpeed, "0km/h");
    EXPECT_EQ(g.d.Caption, "Railvane");  // later steps did not run
}

// With no cars the gradient step throws, so the slope board is not written. With one car, the
// slope entry spanning frames 100 to 200 covers frame 150, and its 100000 shows as "10.0".
TEST(DisplayTickOrder, AFailingGradientStepLeavesTheLaterStepsUndone) {
    TickFixture f;
    f.v->Cars = 0;
    f.s.Distance = 5000;
    f.s.FramePos = 150;
    f.r->SlopeTable[0] = {100, 200, 100000};
    f.r->SlopeCount = 1;
    const int failed = rv::displayTick(f.c, f.d);
    ASSERT_GE(failed, 0);
    EXPECT_STREQ(rv::displaySteps()[failed].What, "train gradient over the cars");
    EXPECT_EQ(f.d.SlopeText, "") << "the slope board comes after it";
    f.v->Cars = 1;
    EXPECT_EQ(rv::displayTick(f.c, f.d), -1);
    EXPECT_EQ(f.d.SlopeText, "10.0");
}

// 123456 ten-thousandths of a km/h gives "12.3 km/h" only once the window is visible.
TEST(DisplayTickValueWindow, FilledOnlyWhileItShows) {
    TickFixture f;
    f.s.Speed = 123456;
    rv::fillValueWindow(f.c, f.d);
    EXPECT_EQ(f.d.Values.Label1, "0 km/h") << "hidden: the old texts stay";
    f.d.ValueWindowVisible = true;
    rv::fillValueWindow(f.c, f.d);
    EXPECT_EQ(f.d.Values.Label1, "12.3 km/h");
}

// The base fixture supplies f, the temporary dir, and the channel lookups ch and status.
class DisplayTickCommentary : public rvtest::SoundSteps {};

// A command starting with "1" plays the named wave on channel 255. A second command drops the
// first wave and still leaves the channel playing, and no message label shows.
TEST_F(DisplayTickCommentary, SoundCommandPlaysItsWaveOnTheLastChannel) {
    const std::string file = dir.write("talk.wav", rvtest::WavBuilder().format(1, 11025, 8).data("abcd").bytes()).string();
    rv::commentaryCommand(f.c, f.d, "1" + file);
    ASSERT_NE(ch(255)->SoundBuffer, nullptr);
    EXPECT_EQ(ch(255)->BaseFrequency, 11025u);
    EXPECT_EQ(status(255), 1u);
    std::weak_ptr<rv::TDDSDGenWave> first = f.d.CommentaryWave;
    rv::commentaryCommand(f.c, f.d, "1" + file);
    EXPECT_TRUE(first.expired()) << "the next command's wave replaces the last";
    EXPECT_EQ(status(255), 1u);
    EXPECT_FALSE(f.d.MessageLabelVisible);
}

// A command starting with "0" is text, shown only in commentary mode. The text is cut to 998
// bytes, so a double-byte character starting at 999 is dropped whole. Channel 255 stays silent.
TEST_F(DisplayTickCommentary, TextCommandShowsOnlyInCommentaryMode) {
    rv::commentaryCommand(f.c, f.d, "0Hello");
    EXPECT_FALSE(f.d.MessageLabelVisible);
    f.d.CommentaryMode = true;
    rv::commentaryCommand(f.c, f.d, "0Hello");
    EXPECT_TRUE(f.d.MessageLabelVisible);
    EXPECT_EQ(f.d.MessageLabelText, "Hello");
    rv::commentaryCommand(f.c, f.d, "0" + std::string(998, 'a') + "\x82\xa0");  // a double-byte character at 999
    EXPECT_EQ(f.d.MessageLabelText, std::string(998, 'a'));
    EXPECT_EQ(status(255), 0u);
}

}  // namespace
