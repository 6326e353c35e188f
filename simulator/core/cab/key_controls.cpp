/*
 * Maps the driver's keys and mouse wheel onto the drive state: handle notches, the hold position,
 * reverser, emergency, sounds, ATS confirmation, announcements, manual gears and test keys. Each
 * entry point first restarts vigilance, then moves the handles through stepPower, stepBrake or the
 * two-handle helpers. These share holdRules and leaveHold for the hold position and arm the delay
 * flags after each step. masconupdate then redraws the labels and notch pictures from the new
 * state, and KeyControlState carries HoldLeft and the last sign call-out between presses.
 */
#include "simulator/core/cab/key_controls.h"

#include <algorithm>
#include <cstdlib>

#include "simulator/core/sound/callouts.h"

namespace rv {

namespace {

// Speeds are fixed-point with kFixedScale per km/h, so 10 * kKmh is 10 km/h.
constexpr Fixed kKmh = kFixedScale;  // 1 km/h

enum class BrakeSound { None, R1, A2, W };

// One-handle steps can change power and brake together, so they arm all three flags; the
// two-handle brake keys arm only the brake and sap flags, and the power keys only the power flag.
void armAll(DriveState& s) {
    s.PowerDelayArmed = true;
    s.BrakeDelayArmed = true;
    s.SapDelayArmed = true;
}

// Skips a sound that is already playing, so repeated steps do not restart it.
void playIfIdle(ControlContext& c, std::int32_t channel) {
    if (!c.Sounds.Playing(channel)) c.Sounds.Play(channel);
}

void brakeSound(ControlContext& c, BrakeSound sound) {
    const DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    const std::int32_t br1 = v.Sounds.Sound_br1;
    switch (sound) {
        case BrakeSound::None: break;
        // Non-air brakes sound on every step; the automatic air brake (BrakeType 0) sounds only
        // when a step reaches release with PressBC not zero.
        case BrakeSound::R1:
            if (v.BrakeType != 0) playIfIdle(c, br1);
            else if (s.BrakeHandle == 0 && s.PressBC != 0) playIfIdle(c, br1);
            break;
        case BrakeSound::A2:
            if (v.BrakeType == 0 && s.BrakeHandle <= -3) playIfIdle(c, br1);
            break;
        case BrakeSound::W:
            // Sounds only at the emergency notch with PressBP above zero.
            if (s.BrakeHandle == -v.Brake && s.PressBP > 0) playIfIdle(c, v.Sounds.Sound_EB);
            break;
    }
}

// One-handle step toward power.
void stepPower(ControlContext& c, BrakeSound sound) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    // On a hold vehicle, three presses from B1 go like this: the first raises the brake to 0 and
    // engages hold; the second only clears hold, because HoldEngaged blocked the power step; the
    // third adds P1. Power rises only while the brake is released, and the brake only while power
    // is zero.
    if (s.BrakeHandle == 0 && s.PowerHandle < v.Power && !s.HoldEngaged) s.PowerHandle += 1;
    // From the hold position to neutral; the power step above came first, so
    // the same press adds no power.
    if (s.HoldEngaged) s.HoldEngaged = false;
    if (s.PowerHandle == 0 && s.BrakeHandle < 0 && !s.HoldEngaged) {
        s.BrakeHandle += 1;
        if (v.Hold == 1 && s.BrakeHandle == 0) s.HoldEngaged = true;
        brakeSound(c, sound);
    }
    armAll(s);
}

// The hold steps toward braking, shared by the one- and two-handle brake.
void holdRules(ControlContext& c) {
    DriveState& s = c.State;
    bool& holdLeft = c.Keys.HoldLeft;
    const std::int32_t hold = c.Vehicle.Hold;
    // On a hold vehicle, neutral steps into the hold position without changing BrakeHandle, and
    // deeper notches move only when leaveHold did not set B1 in this press. Without hold, each
    // call goes one notch deeper.
    if (hold == 1 && s.BrakeHandle == 0) s.HoldEngaged = true;
    if (hold == 1 && s.BrakeHandle < 0 && !holdLeft) s.BrakeHandle -= 1;
    if (hold == 0) s.BrakeHandle -= 1;
    if (hold == 1 && holdLeft) holdLeft = false;
}

// Leaving the hold position toward braking sets brake notch 1 at once.
void leaveHold(ControlContext& c) {
    DriveState& s = c.State;
    if (!s.HoldEngaged) return;
    s.HoldEngaged = false;
    s.BrakeHandle = -1;
    // HoldLeft tells holdRules, later in the same press, not to go deeper, so one press from hold
    // ends at exactly B1.
    c.Keys.HoldLeft = true;
}

// One-handle step toward brake, down to `lowest`.
void stepBrake(ControlContext& c, std::int32_t lowest, BrakeSound sound) {
    DriveState& s = c.State;
    leaveHold(c);
    // Braking moves only with power at zero and stops at `lowest`: the keys pass the last service
    // notch (-Brake + 1), and the wheel passes the emergency notch.
    if (s.PowerHandle == 0 && s.BrakeHandle > lowest && !s.HoldEngaged) {
        holdRules(c);
        brakeSound(c, sound);
    }
    // With power on, the brake step above was skipped, and this takes one power notch off instead.
    if (s.BrakeHandle == 0 && s.PowerHandle > 0) s.PowerHandle -= 1;
    armAll(s);
}

// Two-handle brake toward release.
void twoHandleRelease(ControlContext& c) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    // Release clears hold first; reaching 0 on a hold vehicle engages hold again. The air brake
    // sounds only at release, other brakes at every step.
    s.HoldEngaged = false;
    if (s.BrakeHandle < 0) {
        s.BrakeHandle += 1;
        if (v.Hold == 1 && s.BrakeHandle == 0) s.HoldEngaged = true;
        if (v.BrakeType != 0 || s.BrakeHandle == 0) playIfIdle(c, v.Sounds.Sound_br1);
    }
    s.BrakeDelayArmed = true;
    s.SapDelayArmed = true;
}

// Two-handle brake toward application; stops at the last service notch.
void twoHandleApply(ControlContext& c) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    leaveHold(c);
    // With Brake 8 the step runs only above -7, so this key stops at -7 and never reaches
    // emergency; '/' does that.
    if (s.BrakeHandle > -v.Brake + 1) holdRules(c);
    s.BrakeDelayArmed = true;
    s.SapDelayArmed = true;
    if (v.BrakeType == 0 && s.BrakeHandle <= -3 && s.PressBC != 0) playIfIdle(c, v.Sounds.Sound_br1);
}

void setReverser(ControlContext& c, std::int32_t reverser) {
    c.State.Reverser = reverser;
    // Neutral (0) darkens both lamps; masconupdate then rewrites the reverser label.
    setShown(c.Panel.PanelLamps[LampFwd], reverser == 1);
    setShown(c.Panel.PanelLamps[LampBack], reverser == -1);
    masconupdate(c);
}

// The channel of the route sound of announcement row `row`, or -1.
std::int32_t announceChannel(const ControlContext& c, std::int32_t row) {
    if (row < 0 || row >= kRouteRows) return -1;
    // Route sounds follow the drive sounds on the channels.
    const std::int32_t drive = std::clamp(c.Vehicle.DriveSoundCount, 0, kDriveSoundNames);
    return drive + c.Route.AnnounceTable[static_cast<std::size_t>(row)].Sound;
}

// Stops the route sound of announcement row `row`, when it has one.
void stopAnnouncement(ControlContext& c, std::int32_t row) {
    const std::int32_t channel = announceChannel(c, row);
    if (channel >= 0) c.Sounds.Stop(channel);
}

void handleKeys(ControlContext& c, char key) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    // Reverser changes need a speed of at most 1 km/h in either direction.
    const bool slow = std::abs(s.Speed) <= kKmh;
    const bool oneHandle = v.Handle == 0;
    const bool twoHandles = v.Handle == 1;
    switch (key) {
        case 'f': if (slow) setReverser(c, 1); break;
        case 'b': if (slow) setReverser(c, -1); break;
        case 'n': if (slow) setReverser(c, 0); break;
        // With one handle, z and a step the combined handle; with two handles they move only
        // power.
        case 'z':
            if (oneHandle) stepPower(c, BrakeSound::R1);
            if (twoHandles) {
                if (s.PowerHandle < v.Power) s.PowerHandle += 1;
                s.PowerDelayArmed = true;
            }
            break;
        case 'a':
            if (oneHandle) stepBrake(c, -v.Brake + 1, BrakeSound::None);
            if (twoHandles) {
                if (s.PowerHandle > 0) s.PowerHandle -= 1;
                s.PowerDelayArmed = true;
            }
            break;
        case 'q':
            // q takes the single handle straight to emergency, without the emergency sound.
            if (oneHandle) {
                s.HoldEngaged = false;
                s.PowerHandle = 0;
                s.BrakeHandle = -v.Brake;
                armAll(s);
            }
            break;
        case ',': if (twoHandles) twoHandleRelease(c); break;
        case '.': if (twoHandles) twoHandleApply(c); break;
        case '/':
            // The two-handle emergency sounds only when the brake is not already at emergency and
            // no safety emergency holds.
            if (twoHandles && s.BrakeHandle != -v.Brake && !s.SafetyEmergency) {
                s.HoldEngaged = false;
                c.Sounds.Play(v.Sounds.Sound_EB);
                s.BrakeHandle = -v.Brake;
                s.BrakeDelayArmed = true;
                s.SapDelayArmed = true;
            }
            break;
        // The keypad keys step the combined handle whatever the handle type; 2 stops at the last
        // service notch. With the keypad swap, 2 and 8 arrive exchanged.
        case '8': stepPower(c, BrakeSound::R1); break;
        case '2': stepBrake(c, -v.Brake + 1, BrakeSound::A2); break;
        case '5':
            // Neutral for both handles; br2 sounds only when leaving a brake notch, and on the air
            // brake only with PressBC not zero.
            if (s.BrakeHandle < 0 && (v.BrakeType != 0 || s.PressBC != 0)) playIfIdle(c, v.Sounds.Sound_br2);
            s.HoldEngaged = false;
            s.BrakeHandle = 0;
            s.PowerHandle = 0;
            armAll(s);
            break;
        case '0':
            s.HoldEngaged = false;
            if (s.BrakeHandle != -v.Brake && !s.SafetyEmergency) c.Sounds.Play(v.Sounds.Sound_EB);
            s.BrakeHandle = -v.Brake;
            s.PowerHandle = 0;
            armAll(s);
            break;
        default: break;
    }
}

void handleOtherKeys(ControlContext& c, char key) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    const SoundNumbers& n = v.Sounds;
    const bool oneMan = c.Route.OneMan == 1;
    switch (key) {
        case '3': c.Sounds.Play(n.Sound_Horn); break;
        case '6': c.Sounds.Play(n.Sound_Horn2); break;
        case '4': c.Sounds.Play(n.Buzzer[0]); break;
        case '1':
            c.Sounds.Play(n.Buzzer[1]);
            // On one-man routes also the next announcement, unless one still plays.
            if (oneMan && s.AnnouncementIndex >= 0 && s.AnnouncementIndex < c.Route.AnnounceCount) {
                const std::int32_t channel = announceChannel(c, s.AnnouncementIndex);
                if (channel >= 0 && !c.Sounds.Playing(channel)) {
                    if (s.AnnouncementIndex > 0) stopAnnouncement(c, s.AnnouncementIndex - 1);
                    c.Sounds.Play(channel);
                    s.AnnouncementIndex += 1;
                }
            }
            break;
        case 'd':
        case '7':
            if (oneMan) Door_operate(c);
            break;
        case 'r':
            // Reset needs the emergency notch and standstill; it clears both protection brakes,
            // the ATS sounds and flags, and the gear target.
            if (s.BrakeHandle == -v.Brake && atStandstill(s.Speed)) {
                s.SafetyEmergency = false;
                s.SpeedCheckBrake = false;
                c.Sounds.Stop(n.Sound_Ats1);
                c.Sounds.Stop(n.Sound_Ats2);
                s.AtsAck = false;
                s.AtsAlarm = false;
                s.AtsTimer = 0;
                s.AtsHandled = true;
                s.GearTarget = 0;
            }
            break;
        case ' ':
            // When AtsLimit is kAtsRedPassed, Sound_Ats2 stops only at standstill; otherwise it
            // stops at once. An acknowledgement from an earlier press is cleared first, and a
            // pending alarm is acknowledged only with the brake applied and no safety emergency.
            if (s.AtsLimit == kAtsRedPassed && atStandstill(s.Speed) && c.Sounds.Playing(n.Sound_Ats2))
                c.Sounds.Stop(n.Sound_Ats2);
            if (s.AtsLimit != kAtsRedPassed && c.Sounds.Playing(n.Sound_Ats2)) c.Sounds.Stop(n.Sound_Ats2);
            if (s.AtsAck) {
                s.AtsAck = false;
                s.AtsAlarm = false;
            }
            if (s.AtsAlarm && s.BrakeHandle < 0 && !s.SafetyEmergency) {
                s.AtsAlarm = false;
                s.AtsAck = true;
                s.AtsTimer = 0;
                s.AtsHandled = true;
            }
            break;
        case '-':
            if (oneMan && s.AnnouncementIndex > 0) {
                stopAnnouncement(c, s.AnnouncementIndex - 1);
                s.AnnouncementIndex -= 1;
            }
            break;
        case 's':
        case 'x': {
            // Shifting needs Engine_Type 0, Gear_Type 1 and PowerNotch 0. GearTarget stays within
            // 0 to EngineCount - 1, so EngineCount 4 allows targets 0 to 3.
            const bool manualDiesel = v.Engine_Type == 0 && v.Gear_Type == 1 && s.PowerNotch == 0;
            if (key == 's' && manualDiesel && s.GearTarget < v.EngineCount - 1) {
                s.GearTarget += 1;
                s.GearShifting = true;
                masconupdate(c);
            }
            if (key == 'x' && manualDiesel && s.GearTarget > 0) {
                s.GearTarget -= 1;
                s.GearShifting = true;
                masconupdate(c);
            }
            break;
        }
        default: break;
    }
}

void moveStaffCard(ControlContext& c, std::int32_t top) {
    c.Panel.StaffImage.Top = top;
    ++c.Panel.StaffImage.Revision;
}

}  // namespace

void resetVigilance(ControlContext& c) {
    c.State.VigilanceTicks = 0;
    c.Sounds.Stop(c.Vehicle.Sounds.Sound_EBring);
    setShown(c.Panel.PanelLamps[LampEB], false);
}

void AsciiDown(ControlContext& c, char& key) {
    resetVigilance(c);
    // The swap rewrites the caller's key, so the caller sees the character actually handled.
    if (c.State.KeypadSwapped) {
        if (key == '2') key = '8';
        else if (key == '8') key = '2';
    }
    // Before the start, only the vigilance reset runs.
    if (c.State.NotStarted) return;
    handleKeys(c, key);
    // masconupdate runs between the two handlers so the display shows the handle keys' result. The
    // gear label is refreshed again at the end because reset sets GearTarget to 0 without
    // redrawing.
    masconupdate(c);
    handleOtherKeys(c, key);
    gearLabelText(c.State.GearTarget, c.Labels.GearLabel);
}

void WheelD(ControlContext& c) {
    resetVigilance(c);
    stepPower(c, BrakeSound::R1);
    masconupdate(c);
}

void WheelU(ControlContext& c) {
    resetVigilance(c);
    // Unlike the keys, the wheel can reach the emergency notch, with the EB sound at that notch.
    stepBrake(c, -c.Vehicle.Brake, BrakeSound::W);
    masconupdate(c);
}

void keydowns(ControlContext& c, std::uint16_t key, std::uint8_t shift) {
    DriveState& s = c.State;
    if (key == kVkScroll) s.KeypadSwapped = !s.KeypadSwapped;
    if (key == kVkReturn) enterCallout(c.Drive, c.Keys.LastSignCallout);
    // f(n) is the virtual key of Fn, counted from kVkF1.
    const auto f = [](int n) { return static_cast<std::uint16_t>(kVkF1 + n - 1); };
    if (shift == kKeyShift) {
        if (key == f(1)) s.VideoSpeedMode = true;
        if (key == f(2)) s.VideoSpeedMode = false;
        // Test keys: speed changes by 10 km/h only above 10 and below 1000 km/h, the clock by 900
        // ticks, the frame by 1000 or 100. They do not end the handling, so Shift+F5 also toggles
        // the value window, and Shift+F1 or Shift+F2 also work the staff card below.
        if (key == f(11) && s.Speed > 10 * kKmh) s.Speed -= 10 * kKmh;
        if (key == f(12) && s.Speed < 1000 * kKmh) s.Speed += 10 * kKmh;
        if (key == f(10)) s.TickCount += 900;
        if (key == f(9)) s.TickCount -= 900;
        if (key == f(8)) s.FramePos += 1000;
        if (key == f(7)) s.FramePos -= 1000;
        if (key == f(6)) s.FramePos += 100;
        if (key == f(5)) s.FramePos -= 100;
    }
    // F5 toggles the value window and ends the handling, so the staff card code below never sees
    // it.
    if (key == f(5)) {
        const bool shown = c.ValueWindowShown && c.ValueWindowShown();
        if (c.ShowValueWindow) c.ShowValueWindow(!shown);
        return;
    }
    PanelControl& staff = c.Panel.StaffImage;
    if (c.Route.StaffPicture.empty() || !staff.Exists) return;
    // Cards taller than 440 pixels scroll: F3 moves the card from the top to the bottom (a height
    // of 1000 gives Top -560), and F2 moves it back to the top.
    if (key == f(3) && staff.Height > 440 && staff.Top == 0) moveStaffCard(c, 440 - staff.Height);
    if (key == f(2) && staff.Height > 440 && staff.Top < 0) moveStaffCard(c, 0);
    // F1 shows or hides the card; a card taller than the form is placed at the form's bottom once
    // more than half the video's frames have passed, and at the top before that.
    if (key == f(1)) {
        if (c.ClientHeight < staff.Height)
            moveStaffCard(c, s.FramePos > c.VideoFrameCount / 2 ? c.ClientHeight - staff.Height : 0);
        s.StaffShown = !s.StaffShown;
    }
}

}  // namespace rv
