#pragma once
// The speed-limit board and the speed checks. The board shows the limit of the
// section the train is in; a lower limit ahead is announced early by a
// blinking board once the train could no longer brake down to it comfortably
// (the blinking itself is a cab output). A speed check raises the track alarm
// when the train passes it faster than its speed.
#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"

namespace rv {

void showSpeedLimits(DriveContext& c);
void runSpeedChecks(DriveContext& c);

// The step of the display tick: the limits, then the checks.
void runSpeedLimits(DriveContext& c, DisplayValues& d);

}  // namespace rv
