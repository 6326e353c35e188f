#pragma once
// Advance of the train along the line in one physics tick: the video frame by
// the filming-speed profile, the distance in centimetres, the drive clock, the
// video-speed test mode and the simulated preceding train.
#include <cstdint>

#include "simulator/core/drive_state.h"
#include "simulator/core/files/route_data.h"

namespace rv {

// Distance covered in one tick at a fixed-point speed, cm (signed).
long double tickDistance(Fixed speed);

// The frame, distance, clock and preceding-train steps of one tick.
// videoFrameCount is the frame count of the open video (-1 when none).
void advancePosition(DriveState& s, const RouteData& r, std::int32_t videoFrameCount);

}  // namespace rv
