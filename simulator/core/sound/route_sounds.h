#pragma once
// The sounds the route file ties to places on the line: route sounds played
// once or looped over a span with a pitch and volume that follow the speed,
// announcements at a frame, and passing sounds that approach and recede with
// a Doppler shift. Route sound n plays on channel DriveSoundCount + n.
#include <cstdint>

#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"

namespace rv {

class TDDSDChannel;

// The channel of route sound `number`, or null for a number the route's
// sound list does not hold.
TDDSDChannel* routeSoundChannel(DriveContext& c, std::int32_t number);

// Each row starts once per drive within 4 frames of its start; a looped row
// stops within 4 frames of its end; inside its span its rate is the speed over
// the row's reference speed and its volume follows that ratio.
void playRouteSounds(DriveContext& c, DisplayValues& d);

// Without one-man operation, an announcement plays within 4 frames of its
// frame whenever its channel is idle.
void playAnnouncements(DriveContext& c, DisplayValues& d);

// A passing sound loops from its first frame to its last, shifted up while it
// approaches (to full volume at the passing frame) and down as it recedes.
void playPassingSounds(DriveContext& c, DisplayValues& d);

}  // namespace rv
