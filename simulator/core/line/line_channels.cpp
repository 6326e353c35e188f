/*
 * Thin wrappers that reach a sound channel through the drive context's sound component. They do
 * nothing when the component or the channel is missing. A handle-display refresh sits alongside
 * them and needs the control context.
 */
#include "simulator/core/line/line_channels.h"

#include "components/ddsd.h"
#include "simulator/core/cab/handle_display.h"

namespace rv {
namespace {

TDDSDChannel* channelOf(DriveContext& c, std::int32_t channel) {
    return c.Sound ? c.Sound->GetChannel(channel) : nullptr;
}

}  // namespace

void replayOnce(DriveContext& c, std::int32_t channel) {
    if (TDDSDChannel* ch = channelOf(c, channel)) {
        ch->Stop();
        ch->Play();
    }
}

void playLooped(DriveContext& c, std::int32_t channel) {
    if (TDDSDChannel* ch = channelOf(c, channel)) ch->PlayLoop();
}

void stopChannel(DriveContext& c, std::int32_t channel) {
    if (TDDSDChannel* ch = channelOf(c, channel)) ch->Stop();
}

bool channelPlaying(DriveContext& c, std::int32_t channel) {
    TDDSDChannel* ch = channelOf(c, channel);
    // A missing component or channel reads as silent.
    return ch && ch->GetStatus() != 0;
}

void showHandles(DriveContext& c) {
    if (c.Controls) masconupdate(*c.Controls);
}

}  // namespace rv
