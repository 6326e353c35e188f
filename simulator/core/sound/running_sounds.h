#pragma once
// The sounds of the running train: the brake squeak, the drive sounds (one
// looped wave per 10 km/h band, two neighbouring bands cross-faded), the
// motor sounds on channels 240 + i, and the diesel engine with its
// background loops.
#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"

namespace rv {

// The squeak loops while a friction brake holds below the fade-out speed of
// the electric brake, as loud as the brake-cylinder pressure; it fades once
// the brake is released and quickly at a stand.
void squeakBrakes(DriveContext& c, DisplayValues& d);

// Bands b = speed div 10 and b + 1 loop, cross-faded by the speed within the
// band; the bands beside them stop. Only the vehicle's drive-sound channels
// are touched.
void playDriveSounds(DriveContext& c, DisplayValues& d);

// Motor sounds follow the speed in pitch and volume inside their speed range;
// their gains rise with the notches of their kind and fall without.
void playMotorSounds(DriveContext& c, DisplayValues& d);

// Diesel only: the engine's loudness and revolutions rise under power and
// fall at idle; the pitch follows the revolutions; the background loop
// follows the doors.
void playEngineSound(DriveContext& c, DisplayValues& d);

}  // namespace rv
