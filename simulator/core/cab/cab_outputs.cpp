#include "simulator/core/cab/cab_outputs.h"

#include "components/ddsd.h"
#include "simulator/core/sound/callouts.h"

namespace rv {
namespace {

// Lights or darkens a lamp that exists; the panel view redraws only on change.
void setLit(PanelControl& lamp, bool lit) {
    if (!lamp.Exists || lamp.Visible == lit) return;
    lamp.Visible = lit;
    ++lamp.Revision;
}

// A channel counts as playing only while it plays once (status 1); a looping or
// stopped channel, or none at all, does not hold the doors.
bool playingOnce(TDDSD* sound, std::int32_t channel) {
    if (!sound) return false;
    TDDSDChannel* ch = sound->GetChannel(channel);
    return ch && ch->GetStatus() == 1;
}

}  // namespace

void completeDoorClose(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    PanelControl& lamp = c.Panel.PanelLamps[LampDoor];
    const SoundNumbers& n = c.Vehicle.Sounds;
    if (!s.DoorOpening && !playingOnce(c.Sound, n.Sound_DoorOpen) &&
        !playingOnce(c.Sound, n.Sound_DoorClose) && !(lamp.Exists && lamp.Visible)) {
        setLit(lamp, true);
        s.DoorsOpen = false;
        if (c.Sound) {
            if (TDDSDChannel* ch = c.Sound->GetChannel(n.DepSign)) {
                ch->Stop();
                ch->Play();  // from the start
            }
        }
        kanko_queue_add(c, kankoClip(kClipDoorsClosed));
    }
    if (s.DoorsOpen) setLit(lamp, false);
}

void lightLamps(DriveContext& c, DisplayValues&) {
    const DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    const long double speed = fixedToReal(s.Speed);
    const bool aboveFade = speed > v.Lose_elec;
    const bool serviceBrake = s.BrakeNotch < 0 && s.BrakeNotch > -v.Brake;
    const bool power = !s.DoorsOpen && s.PowerNotch > 0;
    auto& lamps = c.Panel.PanelLamps;
    setLit(lamps[LampPower], power);
    setLit(lamps[LampGen], (s.HoldEngaged && s.ForceResist > 0 && aboveFade) || (serviceBrake && aboveFade));
    setLit(lamps[LampEle], power || (s.BrakeNotch < 0 && s.BrakeHandle > -v.Brake && aboveFade));
    setLit(lamps[LampAir], serviceBrake);
}

}  // namespace rv
