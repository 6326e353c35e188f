// The driving form of a demo drive in motion, offscreen: the clock hands, the
// voltmeter and ammeter needles, the gradient board with its text and the
// value display window show what the model holds.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <memory>

#include "components/RotateImage.h"
#include "tests/drives/driving_form_fixture.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/drive_session.h"
#include "simulator/core/drive_state.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/message_box.h"
#include "tests/support/stepped_drive.h"
#include "simulator/ui/value_window.h"

namespace {

using namespace rvtest::demo;

bool dark(QRgb p) { return qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80; }

// Whether a dark pixel lies within a pixel of (x, y).
bool darkNear(const QImage& img, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (img.rect().contains(x + dx, y + dy) && dark(img.pixel(x + dx, y + dy))) return true;
    return false;
}

using DrivingFormMotion = DrivingFormDrive;

TEST_F(DrivingFormMotion, ClockNeedlesSlopeBoardAndValueWindowShowTheModel) {
    rv::ValueWindow values;
    open(0, false);  // an electric train with a voltmeter and ammeter
    const rv::CabPanel& panel = rv::cabPanel();
    const rv::RouteData& r = rv::routeData();
    const rv::VehicleData& v = rv::vehicleData();
    ASSERT_GT(v.Clock.CenterX, 0);
    ASSERT_TRUE(panel.PanelMeters[rv::NeedleV].Exists);
    ASSERT_TRUE(panel.PanelMeters[rv::NeedleI].Exists);

    // Under power at 45 km/h on the route's first up-grade, at 10:08:30.
    std::int32_t upgrade = -1;
    for (std::int32_t i = 0; i < r.SlopeCount && upgrade < 0; ++i)
        if (r.SlopeTable[static_cast<std::size_t>(i)].Gradient > 0) upgrade = i;
    ASSERT_GE(upgrade, 0);
    const rv::SlopeData& slope = r.SlopeTable[static_cast<std::size_t>(upgrade)];
    {
        std::lock_guard g(rv::driveMutex());
        rv::DriveState& s = rv::drive();
        s.DoorsOpen = false;
        s.PowerHandle = s.PowerNotch = 3;
        s.BrakeHandle = s.BrakeNotch = 0;
        s.PressBC = 0;
        s.Speed = 45 * rv::kFixedScale;
        s.ForceShown = 40000 * rv::kFixedScale;
        s.FramePos = (slope.Start + slope.End) / 2;
        s.TickCount = 30 * (10 * 3600 + 8 * 60 + 30);
        s.TimerTicks = 9;  // the clock is drawn on the next tick
    }
    rv::VirtualKey f5 = 0x74;
    form->keydowns(form.get(), f5, 0);
    ASSERT_TRUE(values.isVisible()) << "F5 shows the value window";
    for (int i = 0; i < 3; ++i) form->Timer1Timer();

    const rv::DisplayValues& d = rv::displayValues();
    const QImage shot = form->centralWidget()->grab().toImage();
    // The clock: text and three dark hands from the centre to their tips.
    EXPECT_EQ(form->Label3->text(), "10:08:30");
    ASSERT_TRUE(d.ClockDrawn);
    const rv::PanelControl& clock = panel.ClockImage;
    for (const rv::ClockHand& h : d.ClockHands) {
        for (double t : {0.5, 0.9}) {
            const int x = clock.Left + static_cast<int>(h.X0 + t * double(h.X1 - h.X0) + 0.5);
            const int y = clock.Top + static_cast<int>(h.Y0 + t * double(h.Y1 - h.Y0) + 0.5);
            EXPECT_TRUE(darkNear(shot, x, y)) << "hand to " << h.X1 << "," << h.Y1 << " at " << t;
        }
    }
    // The meters: the voltmeter is 300 V up from its 1000 V, the ammeter on its way up.
    EXPECT_EQ(rv::drive().Voltmeter, 1300 * rv::kFixedScale);
    EXPECT_GT(rv::drive().Ammeter, 0);
    EXPECT_LE(rv::drive().Ammeter, rv::drive().AmmeterTarget + 10);
    for (rv::PanelMeterSlot slot : {rv::NeedleV, rv::NeedleI}) {
        const rv::PanelControl& needle = panel.PanelMeters[slot];
        auto* w = form->centralWidget()->findChild<rv::TRotateImage*>(QString::fromStdString(needle.Name));
        ASSERT_NE(w, nullptr) << needle.Name;
        EXPECT_EQ(w->Angle(), (static_cast<int>(needle.Angle) + 360) % 360) << needle.Name;
    }
    // The needles turn before the meters move: the voltmeter needle shows 1200 V.
    EXPECT_EQ(panel.PanelMeters[rv::NeedleV].Angle, 18);  // 1200 x 0.09 - 90
    // The up-grade board and its text.
    ASSERT_EQ(panel.SlopeImage.Drawn, std::vector<std::int32_t>{1});
    const QImage board = form->Pictures.list(rv::ImageListId::SignImageList).at(1).convertToFormat(QImage::Format_RGB32);
    const rv::PanelControl& s = panel.SlopeImage;
    EXPECT_EQ(shot.copy(s.Left, s.Top, s.Width, s.Height).convertToFormat(QImage::Format_RGB32),
              board.copy(0, 0, s.Width, s.Height));
    EXPECT_EQ(form->SlopeText->text().toStdString(), rv::fixedText(slope.Gradient, 1));

    // The value window shows the model's figures.
    EXPECT_EQ(values.label("Label1")->text().toStdString(), d.Values.Label1);
    EXPECT_EQ(values.label("Label30")->text().toStdString(), d.Values.Label30);
    EXPECT_EQ(values.label("Label27")->text().toStdString(), d.Values.Label27);
    EXPECT_EQ(values.bar(1)->value(), d.Values.ProgressBar1);
    EXPECT_EQ(values.bar(3)->value(), d.Values.ProgressBar3);
    const QImage valueShot = values.grab().toImage();
    EXPECT_EQ(valueShot.size(), QSize(604, 195));
    form->keydowns(&values, f5, 0);
    EXPECT_FALSE(values.isVisible()) << "F5 again hides it";
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].toStdString());
}

}  // namespace
