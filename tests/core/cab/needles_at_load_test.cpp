// The needles of a demo drive before its first display tick: they show the
// standing train as the load leaves it, on the first drive of the program and
// on a drive after one that ended at speed.
#include <gtest/gtest.h>

#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/display_tick.h"
#include "tests/support/headless_drive.h"
#include "tests/support/demo_data_set.h"

namespace {

using namespace rvtest::demo;
using rvtest::HeadlessDrive;

long double angleOf(const HeadlessDrive& d, rv::PanelMeterSlot slot, long double value) {
    return static_cast<long double>(rv::needleAngle(d.vehicle().PanelMeters[slot], value));
}

void expectStanding(HeadlessDrive& d) {
    const rv::CabPanel& panel = d.panel();
    const rv::DriveState& s = d.state();
    ASSERT_TRUE(panel.PanelMeters[rv::NeedleSpeed].Exists);
    EXPECT_EQ(panel.PanelMeters[rv::NeedleSpeed].Angle, angleOf(d, rv::NeedleSpeed, 0));
    const struct {
        rv::PanelMeterSlot slot;
        rv::Fixed value;
    } others[] = {{rv::NeedleV, s.Voltmeter}, {rv::NeedleBC, s.PressBCShown}, {rv::NeedleER, s.PressBP},
                  {rv::NeedleBP, s.PressBP},  {rv::NeedleMR, s.PressMR},      {rv::NeedleSAP, s.PressSAP}};
    for (const auto& o : others) {
        SCOPED_TRACE(o.slot);
        if (panel.PanelMeters[o.slot].Exists) {
            EXPECT_EQ(panel.PanelMeters[o.slot].Angle, angleOf(d, o.slot, rv::fixedToReal(o.value)));
        }
    }
}

TEST(NeedlesAtLoad, TheNeedlesShowTheStandingTrainBeforeTheFirstTick) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    {
        HeadlessDrive first(1);
        expectStanding(first);
        // The drive ends at 60 km/h, with the speed needle there.
        first.start();
        first.state().Speed = 60 * rv::kFixedScale;
        first.advance(100);
        ASSERT_NE(first.panel().PanelMeters[rv::NeedleSpeed].Angle, angleOf(first, rv::NeedleSpeed, 0));
        ASSERT_TRUE(first.end());
    }
    HeadlessDrive second(1);
    expectStanding(second);
}

}  // namespace
