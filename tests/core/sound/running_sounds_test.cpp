/*
 * Checks the running-sound steps tick by tick. The drive-sound bands cross-fade two neighbours by
 * speed. The motor sounds' rate and gains follow the speed and the notches, and the brake squeak
 * is driven by the brake cylinder pressure. On a diesel railcar the tests also cover engine
 * loudness, revolutions and the background loop that changes with the doors. The motor and engine
 * gains live in the shared MotorSoundGains returned by motorSoundGains() and carry over between
 * ticks, so the order of f.run calls within a test matters.
 */
#include "simulator/core/sound/running_sounds.h"

#include <gtest/gtest.h>

#include <vector>

#include "simulator/core/sound/sound_loading.h"
#include "tests/support/step_fixture.h"

namespace {

using namespace rv;

class RunningSounds : public rvtest::SoundSteps {
protected:
    // Every factor and gain starts at 1, the value the expected numbers below are traced from.
    RunningSounds() {
        MotorSoundGains& g = motorSoundGains();
        g = MotorSoundGains{};
        g.MotorSpeedFactor.fill(1.0L);
        g.MotorKindGain.fill(1.0L);
        g.MotorMasterGain = 1.0L;
        g.EngineVolume = 1.0L;
    }
    // Resetting the shared gains keeps one test's ramps out of the next test.
    ~RunningSounds() override { motorSoundGains() = MotorSoundGains{}; }
    void speed(long double kmh) { f.s.Speed = realToFixed(kmh); }
};

TEST_F(RunningSounds, DriveBandsCrossFadeTwoNeighbours) {
    f.v->DriveSoundCount = 13;
    bind({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    struct Case {
        const char* name;
        long double speed;
        std::vector<int> playing;  // before the tick
        std::vector<int> stopped;
        int low, lowVolume, high, highVolume;
    };
    // Two bands sound at once. At 37 km/h these are bands 3 and 4 at -1046 and -310; at 40 km/h,
    // band 4 at full volume and band 5 at -4000. Bands that were playing but are not the pair are
    // stopped, except band 0 at 9.6 km/h, which is kept. The speed's sign is ignored, and at 115
    // km/h the two top bands sound at -602 each.
    const Case cases[] = {
        {"37 km/h", 37, {2, 3, 4, 5}, {2, 5}, 3, -1046, 4, -310},
        {"40 km/h", 40, {}, {}, 4, 0, 5, -4000},
        {"9.6 km/h: band 0 kept", 9.6L, {0}, {}, 1, 0, 2, -4000},
        {"at rest", 0, {}, {}, 0, 0, 1, -4000},
        {"backwards 37 km/h", -37, {}, {}, 3, -1046, 4, -310},
        {"115 km/h: the top band", 115, {10, 12}, {10}, 11, -602, 12, -602},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        for (int n = 0; n < 13; ++n) ch(n)->Stop();
        for (int n : t.playing) ch(n)->PlayLoop();
        speed(t.speed);
        f.run(playDriveSounds);
        for (int n : t.stopped) EXPECT_EQ(status(n), 0u) << n;
        // A channel that was playing and is neither the pair nor listed as stopped must still be
        // looping, as band 0 is at 9.6 km/h.
        for (int n : t.playing)
            if (n != t.low && n != t.high && std::find(t.stopped.begin(), t.stopped.end(), n) == t.stopped.end()) {
                EXPECT_EQ(status(n), 5u) << n;
            }
        EXPECT_EQ(status(t.low), 5u);
        EXPECT_EQ(status(t.high), 5u);
        EXPECT_EQ(ch(t.low)->Volume, t.lowVolume);
        EXPECT_EQ(ch(t.high)->Volume, t.highVolume);
    }
}

TEST_F(RunningSounds, DriveBandsKeepTheirStateFrom120KmhAndLeaveTheRouteChannels) {
    f.v->DriveSoundCount = 13;
    bind({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    // At 119 km/h channels 11 and 12 are set; at 125 km/h the step leaves their volumes as they
    // were, and channel 11 keeps looping.
    speed(119);
    f.run(playDriveSounds);
    const std::int32_t v11 = ch(11)->Volume, v12 = ch(12)->Volume;
    speed(125);
    f.run(playDriveSounds);
    EXPECT_EQ(status(11), 5u);
    EXPECT_EQ(ch(11)->Volume, v11);
    EXPECT_EQ(ch(12)->Volume, v12);

    // Four drive sounds: channels 4 and up are the route's.
    for (int n = 0; n < 14; ++n) ch(n)->Stop();
    // With four drive sounds, channel 4 belongs to route sound 0. At 37 km/h only band 3 of the
    // pair is set: channel 4 is neither started nor given a volume, and channel 5 keeps looping.
    f.v->DriveSoundCount = 4;
    ch(5)->PlayLoop();
    ch(4)->SetVolume(-123);
    speed(37);
    f.run(playDriveSounds);
    EXPECT_EQ(status(3), 5u);
    EXPECT_EQ(ch(3)->Volume, -1046);
    EXPECT_EQ(status(4), 0u);
    EXPECT_EQ(ch(4)->Volume, -123);
    EXPECT_EQ(status(5), 5u) << "a route sound keeps playing";
}

TEST_F(RunningSounds, MotorSoundFollowsSpeedAndNotches) {
    // Row: kind 0, speeds 0 to 100, rate 0.5 to 1.5, speed factor 50 to 100. At 50 km/h, halfway,
    // the rate is 1.0 (22050 Hz) and the factor 50 + 0.5 × 50 = 75.
    f.v->MotorSoundTable[0] = {"m.wav", 0, 0, 100, 0.5L, 1.5L, 50, 100};
    f.v->MotorSoundCount = 1;
    bind({240});
    speed(50);
    f.s.PowerNotch = 1;
    // Five ticks under notch 1 take the master gain from 1 to 101 and the kind gain to 100.
    f.run(playMotorSounds, 5);
    const MotorSoundGains& g = motorSoundGains();
    EXPECT_EQ(g.MotorMasterGain, 101);
    EXPECT_EQ(g.MotorSpeedFactor[0], 75);
    EXPECT_EQ(g.MotorKindGain[0], 100);
    EXPECT_EQ(ch(240)->Frequency, 22050);
    EXPECT_EQ(ch(240)->Volume, -241);
    EXPECT_EQ(status(240), 5u) << "motor sounds loop all the time";

    f.s.PowerNotch = 0;  // released: both gains fall a step a tick
    std::vector<long double> kind, master;
    for (int i = 0; i < 10; ++i) {
        f.run(playMotorSounds);
        kind.push_back(g.MotorKindGain[0]);
        master.push_back(g.MotorMasterGain);
    }
    // The step is 10. The last two ticks show both gains held: 10 for the kind gain, 11 for the
    // master gain.
    EXPECT_EQ(kind, (std::vector<long double>{90, 80, 70, 60, 50, 40, 30, 20, 10, 10}));
    EXPECT_EQ(master, (std::vector<long double>{91, 81, 71, 61, 51, 41, 31, 21, 11, 11}));
}

TEST_F(RunningSounds, MotorSoundKindsAndRanges) {
    struct Case {
        const char* name;
        MotorSoundData row;
        std::int32_t power, brake;
        long double speed;
        long double factor, kind;
        std::int32_t frequency;
    };
    // Each row has rate 1 to 2 and factor 10 to 20 over its speed range, so at 50 km/h inside 0 to
    // 100 it gives 33075 Hz and factor 15. Kind 1 raises its kind gain to 100 only under the
    // brake; kind 2 does so whatever the notches. The range excludes its end, so 50 km/h misses
    // 0..50 and 50..50, leaving factor 1 and 0 Hz. A factor of 0.3 is raised to 1.
    const Case cases[] = {
        {"brake kind under the brake", {"m", 1, 0, 100, 1, 2, 10, 20}, 0, -3, 50, 15, 100, 33075},
        {"brake kind under power", {"m", 1, 0, 100, 1, 2, 10, 20}, 2, 0, 50, 15, 1, 33075},
        {"always", {"m", 2, 0, 100, 1, 2, 10, 20}, 0, 0, 50, 15, 100, 33075},
        {"outside the range: factor 1, rate kept", {"m", 0, 0, 40, 1, 2, 10, 20}, 2, 0, 50, 1, 100, 0},
        {"at the range's end: outside", {"m", 0, 0, 50, 1, 2, 10, 20}, 2, 0, 50, 1, 100, 0},
        {"an empty range never matches", {"m", 0, 50, 50, 1, 2, 10, 20}, 2, 0, 50, 1, 100, 0},
        {"a factor below 1 becomes 1", {"m", 2, 0, 100, 1, 2, 0.2L, 0.4L}, 0, 0, 50, 1, 100, 33075},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        MotorSoundGains& g = motorSoundGains();
        // Gains and frequency are reset per case, because every run changes them and all cases
        // share channel 240.
        g.MotorSpeedFactor[0] = g.MotorKindGain[0] = g.MotorMasterGain = 1.0L;
        ch(240)->Frequency = 0;
        f.v->MotorSoundTable[0] = t.row;
        f.v->MotorSoundCount = 1;
        bind({240});
        f.s.PowerNotch = t.power;
        f.s.BrakeNotch = t.brake;
        speed(t.speed);
        f.run(playMotorSounds);
        EXPECT_EQ(g.MotorSpeedFactor[0], t.factor);
        EXPECT_EQ(g.MotorKindGain[0], t.kind);
        EXPECT_EQ(ch(240)->Frequency, t.frequency);
    }
}

TEST_F(RunningSounds, SqueakFollowsTheBrakeCylinderAndFadesAfterRelease) {
    f.v->Sounds.Sound_squeak = 30;
    f.v->Lose_elec = 30;
    bind({30});
    speed(20);
    f.s.BrakeNotch = -3;
    f.s.PressBC = realToFixed(400);
    // At 20 km/h the level follows the brake cylinder: -625 here, -833 at 300 and -5000 at 50 all
    // equal -250000 divided by the pressure.
    f.run(squeakBrakes);
    EXPECT_EQ(status(30), 5u);
    EXPECT_EQ(ch(30)->Volume, -625);
    f.s.PressBC = realToFixed(50);
    f.run(squeakBrakes);
    EXPECT_EQ(ch(30)->Volume, -5000);

    f.s.PressBC = realToFixed(400);
    f.run(squeakBrakes);
    f.s.BrakeNotch = 0;  // released: 1 dB a tick, stopped once below -5000
    int ticks = 0;
    while (status(30) != 0 && ticks < 100) {
        f.run(squeakBrakes);
        ++ticks;
    }
    // From -625, a fade of 100 a tick reaches -4925 after 43 ticks and -5025 on the 44th. That is
    // the first value below -5000, where the channel stops.
    EXPECT_EQ(ticks, 44);
    EXPECT_EQ(ch(30)->Volume, -5025);
}

TEST_F(RunningSounds, SqueakRules) {
    struct Case {
        const char* name;
        std::int32_t brake;
        long double speed, pressure;
        std::int32_t volume;  // recorded before
        bool looping;         // before
        std::uint32_t status;
        std::int32_t after;
    };
    // A new squeak starts only above 3 km/h, though its level is recorded at 3; at 30 km/h a
    // silent channel is not started. A playing squeak fades 100 a tick at 45 km/h even while
    // braking and 1000 below 1 km/h. Released and standing, both fades apply: -700 - 100 - 1000 =
    // -1800, and -4500 falls to -5600 and stops. With no pressure the level is left unchanged.
    const Case cases[] = {
        {"starts only above 3 km/h", -2, 3, 300, 0, false, 0, -833},
        {"not above the fade speed", -2, 30, 300, 0, false, 0, 0},
        {"at 45 km/h it fades even braking", -2, 45, 300, -700, true, 5, -800},
        {"below 1 km/h 10 dB a tick", -2, 0.5L, 300, -700, true, 5, -1700},
        {"released and standing: both fades", 0, 0, 0, -700, true, 5, -1800},
        {"stopped once past -5000", 0, 0, 0, -4500, true, 0, -5600},
        {"no pressure: no level", -2, 10, 0, -700, true, 5, -700},
    };
    f.v->Sounds.Sound_squeak = 30;
    f.v->Lose_elec = 30;
    bind({30});
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        ch(30)->Stop();
        if (t.looping) ch(30)->PlayLoop();
        ch(30)->SetVolume(t.volume);
        f.s.BrakeNotch = t.brake;
        speed(t.speed);
        f.s.PressBC = realToFixed(t.pressure);
        f.run(squeakBrakes);
        EXPECT_EQ(status(30), t.status);
        EXPECT_EQ(ch(30)->Volume, t.after);
    }
}

class DieselSounds : public RunningSounds {
protected:
    DieselSounds() {
        // The railcar's data replaces the fixture's vehicle; then the power notches are set to
        // five and the engine sounds are bound to channels 40 to 42.
        auto diesel = rvtest::dieselRailcar();
        *f.v = *diesel;
        f.v->Power = 5;
        f.v->Sounds.EngineSound = {40, 41, 42};
        bind({40, 41, 42});
    }
};

TEST_F(DieselSounds, EngineLoudnessRisesUnderPowerAndFallsAtIdle) {
    f.run(playEngineSound);
    EXPECT_EQ(motorSoundGains().EngineVolume, 1.0L) << "not above 3: stays";
    EXPECT_EQ(ch(40)->Volume, -4000);
    EXPECT_EQ(status(40), 5u);

    f.s.PowerNotch = 5;
    std::vector<long double> loud;
    // Under notch 5 the engine volume rises by 5 a tick (6, 11, …) to 96 on the 20th tick and
    // holds there on the 21st. After release it settles at 3 within 40 ticks.
    for (int i = 0; i < 21; ++i) {
        f.run(playEngineSound);
        loud.push_back(motorSoundGains().EngineVolume);
    }
    EXPECT_EQ(loud.front(), 6);
    EXPECT_EQ(loud[1], 11);
    EXPECT_EQ(loud.back(), 96);
    EXPECT_EQ(loud[19], 96);
    f.s.PowerNotch = 0;
    for (int i = 0; i < 40; ++i) f.run(playEngineSound);
    EXPECT_EQ(motorSoundGains().EngineVolume, 3);
}

TEST_F(DieselSounds, RevolutionsRiseToTheNotchCeilingAndTheSpeedCurve) {
    struct Case {
        const char* name;
        std::int32_t notch, gear;
        long double speed, rpm;  // revolutions before
        int ticks;
        long double after;
    };
    const Case cases[] = {
        // notch 1 of 5: ceiling 60; at the top of the converter range both rises apply
        {"notch ceiling", 1, 0, 60, 0, 40, 60},
        {"notch ceiling passed by the first rise", 1, 0, 60, 58, 3, 62},
        {"converter at rest: the speed rise stops at 48", 5, 0, 0, 40, 1, 48},
        {"converter at rest above 48", 5, 0, 0, 52, 1, 56},
        {"converter up to 96", 5, 0, 60, 92, 3, 96},
        // gear 1, 30..80 km/h: at 55 km/h the curve is 96 x 0.85 = 81.6
        {"direct gear follows the speed", 5, 1, 55, 70, 10, 82},
        {"idle falls to 50", 0, 0, 0, 60, 10, 50},
        {"idle keeps a lower value", 0, 0, 0, 20, 3, 20},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        f.s.PowerNotch = t.notch;
        f.s.GearNow = t.gear;
        speed(t.speed);
        f.s.EngineRpm = t.rpm;
        // The second argument is the number of ticks to run, so each case shows where the
        // revolutions settle, or how far they climb, from the given value.
        f.run(playEngineSound, t.ticks);
        EXPECT_EQ(f.s.EngineRpm, t.after);
    }
    f.s.PowerNotch = 5;
    f.s.GearNow = 0;
    speed(60);
    f.s.EngineRpm = 96;
    f.run(playEngineSound);
    // 0.98 of 22050 Hz; the rate 0.98 lies just below it as a double and the
    // frequency is truncated.
    EXPECT_EQ(ch(40)->Frequency, 21608);
}

TEST_F(DieselSounds, BadGearRowsGiveNoRiseWithTheSpeed) {
    f.v->EngineTable[1] = {40, 50, 40, 1, 1, 1};  // a range of no width
    f.s.PowerNotch = 5;
    f.s.GearNow = 1;
    speed(45);
    f.s.EngineRpm = 60;
    // Neither a gear row that gives no speed curve nor a gear past the table may make the step
    // fail; the revolutions stay at 60.
    EXPECT_NO_THROW(f.run(playEngineSound));
    EXPECT_EQ(f.s.EngineRpm, 60);
    f.s.GearNow = 7;  // beyond the vehicle's gears
    EXPECT_NO_THROW(f.run(playEngineSound));
    EXPECT_EQ(f.s.EngineRpm, 60);
}

TEST_F(DieselSounds, BackgroundLoopFollowsTheDoors) {
    // With the doors shut channel 41 loops and 42 is stopped; opening them swaps the two.
    f.run(playEngineSound);
    EXPECT_EQ(status(41), 5u);
    EXPECT_EQ(status(42), 0u);
    f.s.DoorsOpen = true;
    f.run(playEngineSound);
    EXPECT_EQ(status(41), 0u);
    EXPECT_EQ(status(42), 5u);

    f.v->Engine_Type = 1;  // an electric train has no engine sound
    f.s.DoorsOpen = false;
    f.run(playEngineSound);
    // The electric type leaves these channels alone, so channel 42 keeps looping although the
    // doors have shut.
    EXPECT_EQ(status(42), 5u);
}

}  // namespace
