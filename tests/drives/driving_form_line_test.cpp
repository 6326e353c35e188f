// The driving form with a signal in view, the track alarm's lamp lit and a
// speed-limit board shown, offscreen: what the form shows is what the panel
// model holds.
#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>
#include <memory>
#include <mutex>

#include "tests/drives/driving_form_fixture.h"
#include "platform/text.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/drive_session.h"
#include "simulator/core/drive_state.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/message_box.h"
#include "tests/support/stepped_drive.h"

namespace {

using namespace rvtest::demo;

// The signal picture right of the stop-position marker, which slides down
// over its left edge.
QImage signalPart(const QImage& shot, const rv::PanelControl& c, const rv::PanelControl& marker) {
    const int skip = std::max(0, marker.Left + marker.Width - c.Left);
    return shot.copy(c.Left + skip, c.Top, c.Width - skip, c.Height).convertToFormat(QImage::Format_RGB32);
}

using DrivingFormLine = DrivingFormDrive;

TEST_F(DrivingFormLine, SignalInViewAlarmLampAndLimitBoardShowWhatTheModelHolds) {
    open(1, true);  // route 2 with its alternate train: the track alarm

    const rv::CabPanel& panel = rv::cabPanel();
    const rv::RouteData& r = rv::routeData();
    ASSERT_EQ(rv::vehicleData().ATS_Type, 0);
    // A typed signal whose view holds the start of a speed-limit section.
    ASSERT_GE(r.SpeedLimitCount, 1);
    const rv::SpeedLimitData& limit = r.SpeedLimitTable[0];
    const std::int32_t frame = limit.Start + 5;
    int signal = -1;
    for (int i = 0; i < r.SignalCount; ++i)
        if (r.SignalTable[i].Type == 3 && r.SignalTable[i].ViewStart <= frame && frame < r.SignalTable[i].CheckPoint)
            signal = i;
    ASSERT_GE(signal, 0);
    const rv::SignalData& row = r.SignalTable[signal];
    int ahead = signal + 1;
    while (ahead < r.SignalCount && r.SignalTable[ahead].Type == 0) ++ahead;
    ASSERT_LT(ahead, r.SignalCount);

    const QImage before = form->centralWidget()->grab().toImage();
    {
        std::lock_guard g(rv::driveMutex());
        rv::DriveState& s = rv::drive();
        s.FramePos = frame;
        s.PrecedingFrame = (row.ViewEnd + r.SignalTable[ahead].ViewEnd) / 2;  // holds its block: red
        s.AtsAlarm = true;  // the bell, for a red signal's alarm point passed
        s.AtsLimit = rv::kAtsRedPassed;
    }
    form->Timer1Timer();
    ASSERT_EQ(rv::drive().SignalShown, 9);
    ASSERT_EQ(panel.SignalImage.PictureIndex, 9);
    ASSERT_EQ(panel.SpeedLimitImage.PictureIndex, limit.Picture);
    ASSERT_TRUE(panel.PanelLamps[rv::LampAts].Visible);

    const QImage shot = form->centralWidget()->grab().toImage();
    const QImage red = form->Pictures.list(rv::ImageListId::SignalImageList).at(9).convertToFormat(QImage::Format_RGB32);
    const int skip = std::max(0, panel.stopline.Left + panel.stopline.Width - panel.SignalImage.Left);
    EXPECT_EQ(signalPart(shot, panel.SignalImage, panel.stopline),
              red.copy(skip, 0, panel.SignalImage.Width - skip, panel.SignalImage.Height));
    const QImage board = form->Pictures.list(rv::ImageListId::OtherImageList)
                             .at(static_cast<std::size_t>(limit.Picture))
                             .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(under(shot, panel.SpeedLimitImage),
              board.copy(0, 0, panel.SpeedLimitImage.Width, panel.SpeedLimitImage.Height));
    const rv::PanelControl& lamp = panel.PanelLamps[rv::LampAts];
    EXPECT_NE(under(shot, lamp), under(before, lamp)) << "the alarm lamp is lit";
    auto* label = form->findChild<QLabel*>(QStringLiteral("SignalLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text().toStdString(), rv::cp932ToUtf8(row.Name));

    // The train leaves the signal behind: the picture and the name go.
    {
        std::lock_guard g(rv::driveMutex());
        rv::drive().FramePos = row.ViewEnd + 1;
    }
    form->Timer1Timer();
    const QImage after = form->centralWidget()->grab().toImage();
    EXPECT_EQ(panel.SignalImage.PictureIndex, -1);
    EXPECT_EQ(signalPart(after, panel.SignalImage, panel.stopline), signalPart(before, panel.SignalImage, panel.stopline));
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].toStdString());
}

}  // namespace
