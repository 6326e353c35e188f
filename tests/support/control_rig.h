#pragma once
// What the drivers' controls work on, for tests: a drive state, a vehicle
// with numbered sound channels, a cab panel, labels, a sound port that
// records what it is told, and the drive context the controls are a view of
// (no sound component, no ports; a test whose controls call out gives it
// waves of its own); plus controller ports that record the keys posted and
// the value window's caption.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "simulator/core/cab/handle_display.h"
#include "simulator/core/input/controller_ports.h"

namespace rvtest {

class RecordingSounds : public rv::ControlSounds {
public:
    void Play(std::int32_t ch) override {
        played.push_back(ch);
        playing.insert(ch);
    }
    void Stop(std::int32_t ch) override {
        stopped.push_back(ch);
        playing.erase(ch);
    }
    bool Playing(std::int32_t ch) override { return playing.count(ch) != 0; }
    std::vector<int> played, stopped;
    std::set<int> playing;
};

// Channels of the rig's vehicle.
enum : int { kRigEB = 3, kRigEBring = 4 };

struct ControlRig {
    rv::DriveState state;
    rv::VehicleData vehicle;
    rv::RouteData route;
    rv::StringData strings;
    rv::CabPanel panel;
    RecordingSounds sounds;
    rv::HandleLabels labels;
    rv::KeyControlState keys;
    rv::DriveContext drive{state, vehicle, route, strings, panel};
    rv::ControlContext c{drive, sounds, labels, keys};

    // Posted keys in order: a character, or "<ret>" for the Return key-down.
    std::vector<std::string> posted;
    std::vector<std::string> captions;
    rv::ControllerPorts ports{
        [this](char ch) { posted.push_back(std::string(1, ch)); },
        [this](std::uint16_t key, std::uint8_t) { posted.push_back(key == 0x0D ? "<ret>" : "<vk>"); },
        [this](const std::string& caption) { captions.push_back(caption); }};

    explicit ControlRig(int power = 4, int brake = 8) {
        vehicle.Power = power;
        vehicle.Brake = brake;
        vehicle.BrakeType = 1;
        vehicle.Sounds.Sound_EB = kRigEB;
        vehicle.Sounds.Sound_EBring = kRigEBring;
        strings.EB = "EB";
        strings.Neut = "N";
        strings.Neut2 = "N";
        strings.Forward = "F";
        strings.Neutral = "N";
        strings.Reverse = "R";
        c.NotchImagePCount = power + 1;
        c.NotchImageBCount = brake + 1;
        drive.Controls = &c;
    }

    void clearArmed() { state.PowerDelayArmed = state.BrakeDelayArmed = state.SapDelayArmed = false; }
};

}  // namespace rvtest
