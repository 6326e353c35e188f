// The driving form standing at a station of the demo data, offscreen: what the
// form shows of the stop-position board and the station label is what the
// panel model holds.
#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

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

using DrivingFormStation = DrivingFormDrive;

TEST_F(DrivingFormStation, TheStopBoardAndStationNameShowWhatTheModelHolds) {
    open(0, false);

    const rv::CabPanel& panel = rv::cabPanel();
    const rv::RouteData& r = rv::routeData();
    const QImage stopLine = form->Pictures.list(rv::ImageListId::SignImageList).at(0).convertToFormat(QImage::Format_RGB32);
    const QImage empty = under(form->centralWidget()->grab().toImage(), panel.stop);

    // Standing at the first station, then at the third after a jump there.
    for (std::int32_t station : {0, 2}) {
        SCOPED_TRACE(station);
        if (station != 0) form->session().stationJump(station);
        form->Timer1Timer();
        ASSERT_EQ(panel.stop.PictureIndex, 0);
        ASSERT_EQ(panel.Label4, r.StationTable[static_cast<std::size_t>(station)].Name);

        const QImage shot = form->centralWidget()->grab().toImage();
        EXPECT_EQ(under(shot, panel.stop), stopLine.copy(0, 0, panel.stop.Width, panel.stop.Height))
            << "the stop-line picture fills the stop-position board";
        EXPECT_NE(under(shot, panel.stop), empty);
        EXPECT_EQ(form->Label4->text().toStdString(), rv::cp932ToUtf8(panel.Label4));
        EXPECT_TRUE(form->Label4->isVisible());
        EXPECT_TRUE(QRect(form->Label4->geometry()).intersects(QRect(0, 0, 640, 440)));
    }

    // Moving on past the stop area clears the board and names the next station.
    {
        std::lock_guard g(rv::driveMutex());
        rv::drive().FramePos = r.StationTable[2].StopEnd + 1;
    }
    form->Timer1Timer();
    const QImage shot = form->centralWidget()->grab().toImage();
    EXPECT_EQ(panel.stop.PictureIndex, -1);
    EXPECT_EQ(under(shot, panel.stop), empty);
    EXPECT_EQ(form->Label4->text().toStdString(),
              rv::cp932ToUtf8(r.StationTable[3].Name + rv::stringData().Stop));
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].toStdString());
}

}  // namespace
