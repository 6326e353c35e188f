#pragma once
// The route's stations in the display tick: the station label names the next
// station, the stop-position board shows while the train is in a station's
// stop area, the doors open when it has stopped there, the departure melody
// plays at the departure time and the doors close at the door-close time
// once the melody has ended (the door-close completion of the cab outputs
// finishes the closing). The departure fixes the next stop's position, or
// kNoNextStop after the last stop station.
// Main thread, drive lock held.
#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"

namespace rv {

void followStations(DriveContext& c, DisplayValues& d);

}  // namespace rv
