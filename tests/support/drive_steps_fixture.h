#pragma once
// The display-tick steps of a drive on the scripted sound device: vehicle,
// route and panel built in code, a sound component with 256 channels whose
// drive and route channels can play, call-out clips that a test names by
// number, the driver's controls tied to the context, and a record of the keys
// the steps post.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "components/ddsd.h"
#include "simulator/core/cab/handle_display.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/drive_context.h"
#include "simulator/core/sound/callouts.h"
#include "simulator/core/sound/sound_loading.h"
#include "tests/support/ddsd_fixture.h"
#include "tests/support/wav_builder.h"

namespace rvtest {

class DriveSteps : public DdsdTest {
protected:
    // Drive-sound channels of the fixture vehicle; route sound n plays on kDriveSounds + n.
    enum : int { kDoorOpen = 1, kDoorClose, kDepSign, kEBring, kStopAlarm, kHorn };
    static constexpr int kDriveSounds = 10;
    static constexpr int kPlayableChannels = 30;

    DriveSteps() {
        rv::SoundNumbers& n = vehicle.Sounds;
        n.Sound_DoorOpen = kDoorOpen;
        n.Sound_DoorClose = kDoorClose;
        n.DepSign = kDepSign;
        n.Sound_EBring = kEBring;
        n.Stop = kStopAlarm;
        n.Sound_Horn = kHorn;
        vehicle.DriveSoundCount = kDriveSounds;
        vehicle.Brake = 8;
        vehicle.Power = 5;
        vehicle.BrakeType = 1;
        vehicle.EB = 1;
        ddsd = component(256);
        sounds = rv::DdsdControlSounds(ddsd.get());
        wavPath = dir.write("clip.wav", WavBuilder().format(1, 22050, 8).data(std::string(200, 'x')).bytes()).string();
        sample = std::make_unique<rv::TDDSDWaveData>(ddsd.get(), wavPath);
        for (int ch = 0; ch < kPlayableChannels; ++ch) ddsd->GetChannel(ch)->SetWaveData(sample.get());
        for (int lamp : {rv::LampDoor, rv::LampEB, rv::LampStopAlert}) {
            panel.PanelLamps[lamp].Exists = true;
            panel.PanelLamps[lamp].Visible = false;
        }
        controls.NotchImagePCount = 6;
        controls.NotchImageBCount = 9;
        c.Sound = ddsd.get();
        c.Waves = &waves;
        c.PostKey = [this](std::uint16_t key, std::uint8_t) { posted.push_back(key); };
        c.Controls = &controls;
    }

    // Gives the clips these numbers a wave of their own.
    void clips(std::initializer_list<int> numbers) {
        for (int n : numbers) give(waves.KankoWaves, n, n);
    }
    void allClips() {
        for (int n = 0; n < rv::kKankoClips; ++n) give(waves.KankoWaves, n, n);
    }
    // Board sounds of OtherImageList pictures.
    void boardSounds(std::initializer_list<int> pictures) {
        for (int p : pictures) give(waves.OtherWaves, p, rv::boardCallout(p));
    }

    // The occupied queue slots, slot 0 first.
    std::vector<int> queue() const {
        std::vector<int> out;
        for (rv::KankoWave w : state.KankoQueue)
            if (w != rv::kNoKanko) out.push_back(w);
        return out;
    }

    rv::TDDSDChannel* channel(int n) { return ddsd->GetChannel(n); }
    std::uint32_t status(int n) { return channel(n)->GetStatus(); }
    void end(int n) { script.endSound(script.idOf(channel(n)->SoundBuffer.get())); }

    // The entry whose wave channel 254 holds, -1 for none.
    int onCalloutChannel() {
        const int id = script.idOf(channel(rv::kKankoChannel)->SoundBuffer.get());
        if (id == 0) return -1;
        auto it = entryOfBuffer.find(script.buffer(id).duplicateOf);
        return it == entryOfBuffer.end() ? -1 : it->second;
    }

    // Runs the player tick after tick, letting every clip end, until the
    // queue is empty; the entries in the order they were heard.
    std::vector<int> playAll() {
        std::vector<int> heard;
        for (int guard = 0; guard < 40 && !(queue().empty() && !state.KankoPlaying); ++guard) {
            rv::kanko_queue_play(c, d);
            if (state.KankoPlaying && status(rv::kKankoChannel) == 1) {
                heard.push_back(onCalloutChannel());
                end(rv::kKankoChannel);
            }
        }
        return heard;
    }

    rv::VehicleData vehicle;
    rv::RouteData route;
    rv::DriveState state;
    rv::StringData strings;
    rv::CabPanel panel;
    rv::DisplayValues d;
    rv::HandleLabels labels;
    rv::KeyControlState keys;
    rv::DriveWaveSlots waves;
    std::unique_ptr<rv::TDDSD> ddsd;
    std::string wavPath;
    std::unique_ptr<rv::TDDSDWaveData> sample;
    std::vector<std::uint16_t> posted;
    rv::DdsdControlSounds sounds{nullptr};
    rv::DriveContext c{state, vehicle, route, strings, panel};
    rv::ControlContext controls{c, sounds, labels, keys};

private:
    template <typename Slots>
    void give(Slots& list, int slot, int entry) {
        if (static_cast<int>(list.size()) <= slot) list.resize(static_cast<std::size_t>(slot) + 1);
        list[static_cast<std::size_t>(slot)] = std::make_unique<rv::TDDSDWaveData>(ddsd.get(), wavPath);
        entryOfBuffer[script.idOf(list[static_cast<std::size_t>(slot)]->SoundBuffer.get())] = entry;
    }
    std::map<int, int> entryOfBuffer;
};

}  // namespace rvtest
