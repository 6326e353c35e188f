#pragma once
// The step fixture for the line's steps: with the distance markers and the
// handle display, every lamp of the panel present and dark, and signal rows
// that tests add; optionally eight sound channels on the scripted device.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/ddsd.h"
#include "simulator/core/cab/handle_display.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/sound/sound_loading.h"
#include "tests/support/ddsd_fixture.h"
#include "tests/support/physics_fixtures.h"
#include "tests/support/step_fixture.h"
#include "tests/support/wav_builder.h"

namespace rvtest {

struct LineFixture : StepFixture {
    rv::DistanceMarkers markers;
    rv::DriveWaveSlots waves;  // empty: a call-out the handle display queues is dropped
    rv::DdsdControlSounds controlSounds{nullptr};
    rv::HandleLabels labels;
    rv::KeyControlState keys;
    rv::ControlContext controls{c, controlSounds, labels, keys};

    LineFixture() {
        c.Markers = &markers;
        c.Waves = &waves;
        c.Controls = &controls;
        controls.NotchImagePCount = 5;
        controls.NotchImageBCount = 9;  // B0..B8: the emergency picture 8, the highest service notch 7
        s.VigilanceTicks = 1;
        for (rv::PanelControl& lamp : panel.PanelLamps) {
            lamp.Exists = true;
            lamp.Visible = false;
        }
        for (rv::PanelControl* f : {&panel.SignalImage, &panel.SignalLabel, &panel.SpeedLimitImage})
            f->Exists = true;
        s.SignalShown = s.SignalDrawn = s.SignalNumber = s.SignalInView = rv::kNone;
        s.AtsLimit = rv::kNone;
        s.BrakeHandle = -3;
        r->Speed_YY = 25;
        r->Speed_Y = 45;
        r->Speed_YG = 65;
        r->Speed_G = 100;
        v->Sounds.Sound_Ats1 = 1;
        v->Sounds.Sound_Ats2 = 2;
        v->Sounds.Sound_Atc = 3;
        v->Sounds.Sound_EB = 4;
        v->ATS_Time = 5;
    }

    // Appends a signal row; returns its index.
    int signal(std::int32_t type, std::int32_t viewStart, std::int32_t viewEnd, std::int32_t atsPoint = 0,
               std::int32_t checkPoint = 0) {
        rv::SignalData& row = r->SignalTable[static_cast<std::size_t>(r->SignalCount)];
        row = rv::SignalData{};
        row.Type = type;
        row.ViewStart = viewStart;
        row.ViewEnd = viewEnd;
        row.AtsPoint = atsPoint;
        row.CheckPoint = checkPoint;
        row.Number = 100 + r->SignalCount;
        row.Name = "S" + std::to_string(r->SignalCount);
        return r->SignalCount++;
    }

    // The handle display ran since the last question (it restarts the
    // vigilance count).
    bool handlesShown() {
        const bool shown = s.VigilanceTicks == 0;
        s.VigilanceTicks = 1;
        return shown;
    }

    bool lit(rv::PanelLampSlot lamp) const { return panel.PanelLamps[lamp].Visible; }
    void speed(long double kmh) { s.Speed = fx(kmh); }
};

// The line fixture with eight sound channels on the scripted device, each
// bound to a short wave.
class LineSoundTest : public DdsdTest {
protected:
    LineSoundTest() {
        sound = component(8);
        auto path = dir.write("w.wav", WavBuilder().format(1, 22050, 8).data(std::string(100, 'x')).bytes());
        wave = std::make_unique<rv::TDDSDWaveData>(sound.get(), path.string());
        for (int ch = 0; ch < 8; ++ch) sound->GetChannel(ch)->SetWaveData(wave.get());
        f.c.Sound = sound.get();
    }
    // 0 idle, 1 playing once, 5 looping.
    std::uint32_t status(int channel) { return sound->GetChannel(channel)->GetStatus(); }
    // The sound of a channel that plays once reaches its end.
    void endSound(int channel) { script.endSound(script.idOf(sound->GetChannel(channel)->SoundBuffer.get())); }
    // Starts of a channel (Play calls on its buffer) since the last clearCalls.
    int starts(int channel) {
        const std::string id = "#" + std::to_string(script.idOf(sound->GetChannel(channel)->SoundBuffer.get()));
        int n = 0;
        for (const std::string& call : script.calls())
            if (call == "Play " + id + " once" || call == "Play " + id + " loop") ++n;
        return n;
    }

    std::unique_ptr<rv::TDDSD> sound;
    std::unique_ptr<rv::TDDSDWaveData> wave;
    LineFixture f;
};

}  // namespace rvtest
