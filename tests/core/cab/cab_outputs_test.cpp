#include "simulator/core/cab/cab_outputs.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/ddsd_fixture.h"
#include "tests/support/physics_fixtures.h"
#include "tests/support/wav_builder.h"

namespace {

using namespace rv;

struct Outputs {
    std::unique_ptr<VehicleData> v = rvtest::electricTrain();
    std::unique_ptr<RouteData> r = std::make_unique<RouteData>();
    DriveState s;
    StringData strings;
    CabPanel panel;
    DisplayValues d;
    DriveContext c{s, *v, *r, strings, panel};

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

class CabOutputsDoorSounds : public rvtest::DdsdTest {};

TEST_F(CabOutputsDoorSounds, DoorsStayOpenWhileADoorSoundPlaysOnceThenTheDepartureSignalSounds) {
    Outputs o;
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

    script.endSound(script.idOf(d->GetChannel(1)->SoundBuffer.get()));
    completeDoorClose(o.c, o.d);
    EXPECT_FALSE(o.s.DoorsOpen);
    EXPECT_EQ(d->GetChannel(2)->GetStatus(), 1u) << "departure signal played once";
}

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
