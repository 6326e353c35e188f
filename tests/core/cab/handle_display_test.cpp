// The controls' sound channels on the sound component: a channel number
// computed from a data file that the component does not have plays nothing.
#include <gtest/gtest.h>

#include "simulator/core/cab/handle_display.h"
#include "tests/support/ddsd_fixture.h"

namespace {

class ControlSoundChannels : public rvtest::DdsdTest {};

TEST_F(ControlSoundChannels, ANumberOutsideTheChannelsPlaysNothingAndEndsNothing) {
    // A component that would raise on an invalid channel number and write it down.
    auto ddsd = component(8, rv::dsoExceptOnError | rv::dsoDebugMessage);
    rv::DdsdControlSounds sounds(ddsd.get());
    for (std::int32_t channel : {-1, 8, 255, 100000}) {
        EXPECT_NO_THROW(sounds.Play(channel)) << channel;
        EXPECT_NO_THROW(sounds.Stop(channel)) << channel;
        EXPECT_FALSE(sounds.Playing(channel)) << channel;
    }
    EXPECT_EQ(debugFile(), "");
}

}  // namespace
