#pragma once
// What a display-tick step works on, built in code: the electric test train,
// an empty route, a fresh drive state and panel, and the drive context over
// them. SoundSteps adds a sound component on the scripted device with one
// small wave bound to the channels a test names.
#include <initializer_list>
#include <memory>
#include <vector>

#include "simulator/core/display_tick.h"
#include "tests/support/ddsd_fixture.h"
#include "tests/support/physics_fixtures.h"
#include "tests/support/wav_builder.h"

namespace rvtest {

struct StepFixture {
    std::unique_ptr<rv::VehicleData> v = electricTrain();
    std::unique_ptr<rv::RouteData> r = std::make_unique<rv::RouteData>();
    rv::DriveState s;
    rv::StringData strings;
    rv::CabPanel panel;
    rv::DisplayValues d;
    rv::DriveContext c{s, *v, *r, strings, panel, nullptr, {}, {}, {}};

    // Runs a step `ticks` times.
    void run(void (*step)(rv::DriveContext&, rv::DisplayValues&), int ticks = 1) {
        for (int i = 0; i < ticks; ++i) step(c, d);
    }
};

class SoundSteps : public DdsdTest {
protected:
    SoundSteps() {
        sound = component(256);
        auto path = dir.write("w.wav", WavBuilder().format(1, 22050, 8).data(std::string(2205, '\x80')).bytes());
        wave = std::make_unique<rv::TDDSDWaveData>(sound.get(), path.string());
        f.c.Sound = sound.get();
    }
    // Binds the test wave to each channel.
    void bind(std::initializer_list<int> channels) {
        for (int n : channels) sound->GetChannel(n)->SetWaveData(wave.get());
    }
    rv::TDDSDChannel* ch(int n) { return sound->GetChannel(n); }
    std::uint32_t status(int n) { return ch(n)->GetStatus(); }
    // The volume the scripted buffer plays at (a refused value leaves it).
    std::int32_t heardVolume(int n) { return bufferOf(ch(n)).volume; }
    // A sound played once reaches its end.
    void end(int n) { script.endSound(script.idOf(ch(n)->SoundBuffer.get())); }

    std::unique_ptr<rv::TDDSD> sound;
    std::unique_ptr<rv::TDDSDWaveData> wave;
    StepFixture f;
};

}  // namespace rvtest
