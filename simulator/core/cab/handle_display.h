#pragma once
// The driver's controls on the cab: the handle display (labels and notch
// pictures), the doors, and what the key and wheel handlers work on. The
// handlers assume the caller holds driveMutex().
#include <cstdint>
#include <functional>
#include <string>

#include "simulator/core/drive_context.h"
#include "simulator/core/sound/channels.h"

namespace rv {

// Texts of the driving form's handle labels, CP932 bytes like the string file.
struct HandleLabels {
    std::string PowerLabel;
    std::string BrakeLabel;
    std::string Label1;     // reverser
    std::string GearLabel;
};

// State of the key handlers that outlives a key press.
struct KeyControlState {
    // The last step from the hold position toward braking already set brake
    // notch 1: the next step toward braking only clears this.
    bool HoldLeft = false;
    // The last sign whose call-out Enter queued; kept across drives.
    std::int32_t LastSignCallout = 0;
};

// The program-wide key handler state.
KeyControlState& keyControlState();

// What the controls work on: a view of the drive context, which holds the
// drive's tables, with what only the controls use beside it. Ports left empty
// do nothing.
struct ControlContext {
    ControlContext(DriveContext& drive, ControlSounds& sounds, HandleLabels& labels, KeyControlState& keys);

    DriveContext& Drive;
    // The drive context's tables.
    DriveState& State;
    const VehicleData& Vehicle;
    const RouteData& Route;
    const StringData& Strings;
    CabPanel& Panel;

    ControlSounds& Sounds;
    HandleLabels& Labels;
    KeyControlState& Keys;

    // Pictures held by the image lists NotchImageP and NotchImageB.
    std::int32_t NotchImagePCount = 0;
    std::int32_t NotchImageBCount = 0;
    std::int32_t ClientHeight = 440;    // of the driving form
    std::int32_t VideoFrameCount = 0;   // frames of the drive's video

    // The value window: whether it shows, and show or hide it.
    std::function<bool()> ValueWindowShown{};
    std::function<void(bool show)> ShowValueWindow{};
};

// Shows the handles: labels, notch pictures, gear label; resets the vigilance
// counter and queues the call-out of the first power after a stop.
void masconupdate(ControlContext& c);
// The handle display of a drive's controls, for the steps that change the
// handles (a protection or vigilance brake); a drive without controls has none.
void showHandles(DriveContext& c);

// Opens the doors at standstill, or starts closing them when they are open
// (the display tick completes the closing).
void Door_operate(ControlContext& c);

// Gear label text of a gear target (CP932), or nothing for other values.
bool gearLabelText(std::int32_t gearTarget, std::string& text);

}  // namespace rv
