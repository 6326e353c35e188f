#pragma once
// The sound channels that the line's steps start and stop, by channel number.
// No sound component, or a channel number it does not have, plays nothing and
// counts as silent.
#include <cstdint>

#include "simulator/core/drive_context.h"

namespace rv {

// Stops the channel and plays it once from the start.
void replayOnce(DriveContext& c, std::int32_t channel);
// Loops the channel (PlayLoop).
void playLooped(DriveContext& c, std::int32_t channel);
void stopChannel(DriveContext& c, std::int32_t channel);
// Status not 0: playing once or looped.
bool channelPlaying(DriveContext& c, std::int32_t channel);

// The handle display after a protection brake changed (masconupdate).
void showHandles(DriveContext& c);

}  // namespace rv
