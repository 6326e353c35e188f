/*
 * Runs the route-sound steps one tick at a time and checks each bound channel's status, frequency
 * and volume after every step. It covers three kinds of row. Route-sound rows start near their
 * first frame, follow the speed against a reference speed and stop near their last frame.
 * Announcements play once near their frame. Passing sounds shift their rate with direction and
 * ramp their volume towards the passing frame. Status 5 is the looping state and 1 the played-once
 * state, as the step names show; volumes are in hundredths of a decibel.
 */
#include "simulator/core/sound/route_sounds.h"

#include <gtest/gtest.h>

#include "tests/support/step_fixture.h"

namespace {

using namespace rv;

// Two drive sounds, so route sound n plays on channel 2 + n.
class RouteSounds : public rvtest::SoundSteps {
protected:
    RouteSounds() {
        f.v->DriveSoundCount = 2;
        f.r->SoundDataCount = 3;
        bind({2, 3, 4});
    }
    // Speed is stored as fixed point through realToFixed, so every step can give it in km/h.
    void at(std::int32_t frame, long double kmh) {
        f.s.FramePos = frame;
        f.s.Speed = realToFixed(kmh);
    }
};

TEST_F(RouteSounds, LoopedRowStartsOnceFollowsTheSpeedAndStopsAtItsEnd) {
    // Row: sound 0, frames 1000 to 2000, reference speed 60 km/h, kind 1. At 30 km/h the rate is
    // 30/60 of 22050 = 11025 and the volume 2000·log10(0.5) ≈ -602. At 90 km/h the recorded volume
    // is +352, but the heard volume stays at 0.
    f.r->RouteSoundTable[0] = {0, 1000, 2000, 60, 1};
    f.r->RouteSoundCount = 1;
    struct Step {
        const char* name;
        std::int32_t frame;
        long double speed;
        std::uint32_t status;
        std::int32_t frequency, recorded, heard;  // -1: not checked
    };
    const Step steps[] = {
        {"5 frames before: not yet", 995, 30, 0, -1, -1, -1},
        {"4 frames before: starts looping", 996, 30, 5, -1, -1, -1},
        {"half the reference speed", 1500, 30, 5, 11025, -602, -602},
        {"the reference speed", 1600, 60, 5, 22050, 0, 0},
        {"above it: the volume is refused", 1700, 90, 5, 33075, 352, 0},
        {"standing: silent", 1800, 0, 5, 0, -10000, -10000},
        {"4 frames before the end: stops", 1996, 40, 0, -1, -1, -1},
        {"backing to the start: no second start", 1000, -5, 0, -1, -1, -1},
    };
    // The steps share one channel and run in order, so the last step depends on the start already
    // being recorded: backing to frame 1000 does not start the sound again.
    for (const Step& t : steps) {
        SCOPED_TRACE(t.name);
        at(t.frame, t.speed);
        f.run(playRouteSounds);
        EXPECT_EQ(status(2), t.status);
        if (t.frequency >= 0) { EXPECT_EQ(ch(2)->Frequency, t.frequency); }
        if (t.recorded != -1) { EXPECT_EQ(ch(2)->Volume, t.recorded); }
        if (t.heard != -1) { EXPECT_EQ(heardVolume(2), t.heard); }
    }
}

TEST_F(RouteSounds, KindsOfRows) {
    struct Case {
        const char* name;
        RouteSoundData row;
        std::int32_t frame;
        long double speed;
        std::uint32_t status;
        std::int32_t frequency, volume;
    };
    // Rows run from frame 100 to 900, so at frame 102 or 103 they have just started. Kind 0 plays
    // once (status 1) and kind 2 keeps 22050 Hz at any speed. Kind 3 keeps the channel's rate, and
    // a negative kind sets rate and volume but never plays. Sound 3 lies past the three route
    // sounds, so nothing is changed.
    const Case cases[] = {
        {"once", {1, 100, 900, 60, 0}, 103, 30, 1, 11025, -602},
        {"level rate at any speed", {1, 100, 900, 60, 2}, 102, 120, 5, 22050, 602},
        {"level rate, standing: silent", {1, 100, 900, 60, 2}, 102, 0, 5, 22050, -10000},
        {"other kinds keep their rate", {1, 100, 900, 60, 3}, 102, 30, 5, 0, -602},
        {"negative kind never starts", {1, 100, 900, 60, -1}, 102, 30, 0, 11025, -602},
        {"no reference speed: no pitch or volume", {1, 100, 900, 0, 1}, 102, 30, 5, 0, 0},
        {"sound the route does not have", {3, 100, 900, 60, 1}, 102, 30, 0, 0, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Each case starts from stopped, zeroed channels and cleared RouteSoundPlayed flags, so an
        // untouched channel reads 0 rather than the previous case's value.
        for (int n : {2, 3, 4}) {
            ch(n)->Stop();
            ch(n)->Frequency = 0;
            ch(n)->Volume = 0;
        }
        f.s.RouteSoundPlayed.fill(false);
        f.r->RouteSoundTable[0] = t.row;
        f.r->RouteSoundCount = 1;
        at(t.frame, t.speed);
        f.run(playRouteSounds);
        EXPECT_EQ(status(3), t.status);
        EXPECT_EQ(ch(3)->Frequency, t.frequency);
        EXPECT_EQ(ch(3)->Volume, t.volume);
        for (int other : {2, 4}) EXPECT_EQ(status(other), 0u);
    }
}

// Announcement row: sound 1 at frame 500. Frame 495 is too early and 504 near enough. While the
// frame stays near, the sound starts again each time it ends; OneMan routes get no announcement.
TEST_F(RouteSounds, AnnouncementsPlayNearTheirFrameWhenIdleAndNotOnOneManRoutes) {
    f.r->AnnounceTable[0] = {1, 500};
    f.r->AnnounceCount = 1;
    at(495, 0);
    f.run(playAnnouncements);
    EXPECT_EQ(status(3), 0u);
    at(504, 0);
    f.run(playAnnouncements);
    EXPECT_EQ(status(3), 1u);
    end(3);  // a train standing there hears it again each time it ends
    f.run(playAnnouncements);
    EXPECT_EQ(status(3), 1u);

    end(3);
    f.r->OneMan = 1;
    f.run(playAnnouncements);
    EXPECT_EQ(status(3), 0u);
}

TEST_F(RouteSounds, PassingSoundShiftsUpApproachingAndDownReceding) {
    // Passing row: sound 2 (channel 4), first frame 100, passing frame 200, last frame 300. At 122
    // km/h the rate is 10/9 of 22050 before the passing frame and 10/11 after it. The volume rises
    // 10 per frame from -1000 to 0 and falls by the same step afterwards, e.g. -500 at frame 250.
    f.r->DopplerTable[0] = {2, 100, 200, 300};
    f.r->DopplerCount = 1;
    struct Step {
        std::int32_t frame;
        long double speed;
        std::uint32_t status;
        long double rate;  // 0: not checked
        std::int32_t volume;
    };
    const Step steps[] = {
        {99, 122, 0, 0, 0},
        {100, 122, 5, 10.0L / 9, -1000},
        {150, 122, 5, 10.0L / 9, -500},
        {200, 122, 5, 10.0L / 9, 0},
        {250, 122, 5, 10.0L / 11, -500},
        {250, -122, 5, 10.0L / 9, -500},  // backing: the shift turns round
        {300, 0, 0, 0, -500},             // the last frame stops it, and it stays stopped
        {300, 0, 0, 0, -500},
        {305, 0, 0, 0, -500},
    };
    for (const Step& t : steps) {
        SCOPED_TRACE(t.frame);
        at(t.frame, t.speed);
        f.run(playPassingSounds);
        EXPECT_EQ(status(4), t.status);
        if (t.rate > 0) { EXPECT_NEAR(ch(4)->Frequency, 22050 * t.rate, 1); }
        EXPECT_EQ(ch(4)->Volume, t.volume);
    }
    // A loop started by hand after the row has ended is still stopped at frame 309.
    ch(4)->PlayLoop();
    at(309, 0);
    f.run(playPassingSounds);
    EXPECT_EQ(status(4), 0u) << "stopped up to 9 frames after the last";
}

TEST_F(RouteSounds, PassingRowWithoutAnApproachDoesNotFail) {
    // First and passing frame are equal, so there is no approach stretch to ramp over; the step
    // must still start the loop at frame 100.
    f.r->DopplerTable[0] = {2, 100, 100, 300};
    f.r->DopplerCount = 1;
    at(100, 50);
    EXPECT_NO_THROW(f.run(playPassingSounds));
    EXPECT_EQ(status(4), 5u);
}

}  // namespace
