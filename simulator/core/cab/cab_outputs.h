#pragma once
// Cab outputs of the display tick that follow the drive state: the completion
// of a door closing with its door lamp, and the power, generator, electric
// brake and air lamps.
#include "simulator/core/display_tick.h"
#include "simulator/core/drive_context.h"

namespace rv {

// The doors count as closed once a close was requested and both door sounds
// have ended: the door lamp lights, traction is no longer cut, the departure
// signal sounds and the doors-closed call-out is queued. While the doors are open the door lamp is dark.
void completeDoorClose(DriveContext& c, DisplayValues& d);

// Power, generator, electric-brake and air lamps lit from the notches in effect.
void lightLamps(DriveContext& c, DisplayValues& d);

}  // namespace rv
