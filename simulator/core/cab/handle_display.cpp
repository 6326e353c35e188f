/*
 * Turns the drive state into what the cab shows of the handles: texts for the power, brake,
 * reverser and gear labels, and the notch pictures of the P and B lamps. masconupdate runs the
 * labels first and the pictures second, then restarts the vigilance counter, and the key handlers
 * call it after each handle change. The control context only binds references to the drive's
 * tables, so every change lands in the shared drive state and panel. Door_operate starts the doors
 * opening or closing, and does so only at standstill.
 */
#include "simulator/core/cab/handle_display.h"

#include "platform/text.h"
#include "simulator/core/sound/callouts.h"

namespace rv {

ControlContext::ControlContext(DriveContext& drive, ControlSounds& sounds, HandleLabels& labels,
                               KeyControlState& keys)
    : Drive(drive),
      State(drive.State),
      Vehicle(drive.Vehicle),
      Route(drive.Route),
      Strings(drive.Strings),
      Panel(drive.Panel),
      Sounds(sounds),
      Labels(labels),
      Keys(keys) {}

KeyControlState& keyControlState() {
    static KeyControlState state;
    return state;
}

// Gear targets 0 to 4 pick a text converted to CP932; any other value returns false and leaves
// `text` as it was, so the gear label keeps its previous text.
bool gearLabelText(std::int32_t gearTarget, std::string& text) {
    static const char* const kTexts[] = {"変", "直1", "直2", "直3", "直4"};
    if (gearTarget < 0 || gearTarget > 4) return false;
    text = utf8ToCp932(kTexts[gearTarget]);
    return true;
}

namespace {

void showPicture(PanelControl& control, std::int32_t index, std::int32_t count) {
    // An index the list does not hold draws nothing.
    control.PictureIndex = (index >= 0 && index < count) ? index : -1;
    // The revision rises even when the index is unchanged, so each call asks the view to redraw.
    ++control.Revision;
}

void updateLabels(ControlContext& c) {
    const DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    const StringData& t = c.Strings;
    HandleLabels& l = c.Labels;
    // Later checks overwrite earlier ones, so their order sets which text wins: Hold2 replaces the
    // B-notch text while hold is engaged. A position that no check matches keeps the previous
    // text.
    if (s.BrakeHandle == -v.Brake) l.BrakeLabel = t.EB;
    if (s.PowerHandle == 0) l.PowerLabel = t.Neut2;
    if (s.BrakeHandle == 0) l.BrakeLabel = t.Neut;
    if (s.PowerHandle > 0 && s.PowerHandle <= v.Power) l.PowerLabel = "P" + std::to_string(s.PowerHandle);
    if (v.BrakeType >= 1 && s.BrakeHandle > -v.Brake && s.BrakeHandle < 0 && !s.HoldEngaged)
        l.BrakeLabel = "B" + std::to_string(-s.BrakeHandle);
    if (s.HoldEngaged) l.BrakeLabel = t.Hold2;
    if (v.BrakeType == 0) {
        // Automatic air brake: 0 release, -1 running, -2 lap, -3 service, -4 emergency.
        if (s.BrakeHandle == -3) l.BrakeLabel = t.Apply;
        if (s.BrakeHandle == -2) l.BrakeLabel = t.Hold;
        if (s.BrakeHandle == -1) l.BrakeLabel = t.Maintain;
    }
    if (s.Reverser == 1) l.Label1 = t.Forward;
    if (s.Reverser == -1) l.Label1 = t.Reverse;
    if (s.Reverser == 0) l.Label1 = t.Neutral;
}

void updateNotchPictures(ControlContext& c) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    PanelControl& p = c.Panel.Lamp_P;
    PanelControl& b = c.Panel.Lamp_B;
    if (!s.SafetyEmergency && !s.SpeedCheckBrake) {
        showPicture(p, s.PowerHandle, c.NotchImagePCount);
        std::int32_t brake = -s.BrakeHandle;
        // With hold, B3 (BrakeHandle -3) draws picture 4 and EB of an 8-notch brake draws picture
        // 9; without hold the picture index is the notch number itself.
        if (v.Hold == 1) {
            // The hold position takes picture 1: B1 is picture 2, EB [Brake] + 1.
            if (s.HoldEngaged) brake = 1;
            else if (s.BrakeHandle != 0) brake = 1 - s.BrakeHandle;
        }
        showPicture(b, brake, c.NotchImageBCount);
        // Only the first power notch after PowerCalloutPending was set queues the call-out;
        // clearing the flag keeps later notches silent.
        if (!s.DoorsOpen && s.PowerHandle > 0 && s.PowerCalloutPending) {
            s.PowerCalloutPending = false;
            Stationkanko(c.Drive, 3);
        }
    }
    // Protection brakes override the handles: with 10 B pictures the safety emergency shows
    // picture 9 and the speed-check brake shows picture 8. The speed-check block runs last, so it
    // wins when both are set.
    if (s.SafetyEmergency) {
        showPicture(p, 0, c.NotchImagePCount);
        showPicture(b, c.NotchImageBCount - 1, c.NotchImageBCount);
    }
    if (s.SpeedCheckBrake) {
        showPicture(p, 0, c.NotchImagePCount);
        showPicture(b, c.NotchImageBCount - 2, c.NotchImageBCount);
    }
}

}  // namespace

void masconupdate(ControlContext& c) {
    updateLabels(c);
    updateNotchPictures(c);
    gearLabelText(c.State.GearTarget, c.Labels.GearLabel);
    // Every handle display update counts as driver activity.
    c.State.VigilanceTicks = 0;
}

void showHandles(DriveContext& c) {
    if (c.Controls) masconupdate(*c.Controls);
}

void Door_operate(ControlContext& c) {
    DriveState& s = c.State;
    // Cleared first, so a call away from standstill leaves no opening in progress.
    s.DoorOpening = false;
    if (!atStandstill(s.Speed)) return;
    if (!s.DoorsOpen) {
        s.DoorOpening = true;
        c.Sounds.Play(c.Vehicle.Sounds.Sound_DoorOpen);
    } else {
        // Closing only plays the sound; DoorsOpen stays true here.
        c.Sounds.Play(c.Vehicle.Sounds.Sound_DoorClose);
    }
    if (s.DoorOpening) s.DoorsOpen = true;
}

}  // namespace rv
