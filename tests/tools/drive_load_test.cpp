// The driving form's load on the small demo data set, offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <memory>

#include "demo_data_set.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/train/physics_tick.h"
#include "simulator/core/files/vehicle_data.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/picture_button.h"
#include "simulator/ui/title_menu.h"
#include "simulator/ui/message_box.h"

namespace {

using namespace rvtest::demo;

// Installs a handler that records each message box text instead of showing it, and puts the
// previous handler back on destruction so later tests see the old behaviour.
struct Messages {
    std::vector<QString> texts;
    rv::MessageBoxHandler old;
    Messages() {
        old = rv::setMessageBoxHandler([this](QWidget*, rv::MessageKind, const QString& t) { texts.push_back(t); });
    }
    ~Messages() { rv::setMessageBoxHandler(old); }
};

// The form reads the vehicle and route names from the title choice during FormCreate, so they are
// set first; the progress callback holds a reference to the caller's vector, which must outlive
// the form.
std::unique_ptr<rv::DrivingForm> loadDrive(const char* vehicle, const char* route, std::vector<QString>& progress) {
    rv::titleChoice().VehicleFileName = vehicle;
    rv::titleChoice().RouteFileName = route;
    auto form = std::make_unique<rv::DrivingForm>(nullptr, [&](const QString& t) { progress.push_back(t); });
    form->FormCreate();
    return form;
}

TEST(DriveLoad, InitialStatePanelAndFirstFrameOfADemoDrive) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Messages box;
    std::vector<QString> progress;
    auto form = loadDrive("train_731.dat", "line_local.dat", progress);
    // On failure the first captured box text is printed to show why the load complained.
    EXPECT_TRUE(box.texts.empty()) << (box.texts.empty() ? "" : box.texts[0].toStdString());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), QStringLiteral("設定ファイルを読み込んでいます"));
    EXPECT_EQ(progress.back(), QStringLiteral("環境をセットアップしています"));

    const rv::DriveState& s = rv::drive();
    const rv::VehicleData& v = rv::vehicleData();
    const rv::RouteData& r = rv::routeData();
    EXPECT_EQ(s.FramePos, r.StartPos);
    EXPECT_EQ(s.TickCount, r.StartTime);
    // Handle and notch both start at minus the vehicle's Brake count; with Brake 8 they are -8.
    EXPECT_EQ(s.BrakeHandle, -v.Brake);
    EXPECT_EQ(s.BrakeNotch, -v.Brake);
    EXPECT_TRUE(s.DoorsOpen);
    EXPECT_TRUE(s.NotStarted);
    EXPECT_EQ(s.Reverser, 1);
    // The brake cylinder pressure starts at the vehicle's EBPress scaled by 10000 as a Fixed
    // value.
    EXPECT_EQ(s.PressBC, static_cast<rv::Fixed>(v.EBPress) * 10000);
    EXPECT_EQ(s.AtsLimit, rv::kNone);
    // The preceding frame starts PreTimeFrames ahead of the start position.
    EXPECT_EQ(s.PrecedingFrame, r.StartPos + r.PreTimeFrames);
    EXPECT_GT(rv::physicsLink().VideoFrameCount, 0);

    const rv::CabPanel& p = rv::cabPanel();
    EXPECT_EQ(p.PanelLamps[rv::LampPanel].Name, "Panel");
    EXPECT_FALSE(p.PanelLamps[rv::LampEB].Visible);
    EXPECT_FALSE(p.PanelLamps[rv::LampPanel2].Visible);
    EXPECT_TRUE(p.PanelLamps[rv::LampFwd].Visible);
    EXPECT_TRUE(p.PanelMeters[rv::NeedleSpeed].Exists);
    EXPECT_NE(form->findChild<QWidget*>(QStringLiteral("Needle_Speed")), nullptr);
    EXPECT_NE(form->findChild<QWidget*>(QStringLiteral("Panel")), nullptr);

    // The brake label is filled during the load, before any start or tick.
    EXPECT_FALSE(form->BrakeLabel->text().isEmpty());  // the handle display after the load

    // Start, a few display ticks: the caption becomes the line name and the digital speed shows.
    form->start1Click();
    EXPECT_TRUE(form->running());
    EXPECT_FALSE(rv::drive().NotStarted);
    form->AppIdle();
    // One idle pass draws the current frame, so the shown frame equals the drive's frame position.
    EXPECT_EQ(form->FrameShown, s.FramePos);  // Start draws the current frame
    for (int i = 0; i < 3; ++i) form->Timer1Timer();
    form->start1Click();
    EXPECT_FALSE(form->running());
    // Each of the three Timer1Timer calls counts one timer tick.
    EXPECT_EQ(rv::drive().TimerTicks, 3);
    EXPECT_EQ(form->digi_speed->text(), QStringLiteral("0km/h"));
    EXPECT_NE(form->windowTitle(), QStringLiteral("Railvane"));
    form->close();
}

TEST(DriveLoad, TwoDrivesInARowReuseThePanelControls) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Messages box;
    std::vector<QString> progress;
    auto first = loadDrive("train_785.dat", "line_exp.dat", progress);
    // The serials are taken before the first form closes so the second load can be compared
    // against them.
    const auto serial = rv::cabPanel().PanelLamps[rv::LampPanel].Serial;
    const auto alert = rv::cabPanel().PanelLamps[rv::LampStopAlert].Serial;
    first->close();
    auto second = loadDrive("train_40.dat", "line_local2.dat", progress);
    EXPECT_TRUE(box.texts.empty()) << (box.texts.empty() ? "" : box.texts[0].toStdString());
    // The panel lamp keeps its serial and is reparented to the second form, while the stop alert
    // lamp gets a new serial.
    EXPECT_EQ(rv::cabPanel().PanelLamps[rv::LampPanel].Serial, serial);
    EXPECT_EQ(rv::cabPanel().PanelLamps[rv::LampPanel].Parent, second->session().formSerial());
    EXPECT_NE(rv::cabPanel().PanelLamps[rv::LampStopAlert].Serial, alert);
    second->close();
}

TEST(DriveLoad, AMissingVehicleFileShowsTheFilesMessageAndFails) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Messages box;
    std::vector<QString> progress;
    // A vehicle file that does not exist makes the load throw DriveLoadFailed after showing
    // exactly one box.
    EXPECT_THROW(loadDrive("train_none.dat", "line_exp.dat", progress), rv::DriveLoadFailed);
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_TRUE(box.texts[0].startsWith(QStringLiteral("車両ファイルに誤りがあります"))) << box.texts[0].toStdString();
}

TEST(TitleMenu, WithoutAMovieTheMenuAppearsImageByImage) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Messages box;
    rv::TitleMenu f;
    f.FormCreate();
    // The menu starts at 320 by 240, and the first 100 ms tick enlarges it to 640 by 480.
    EXPECT_EQ(f.size(), QSize(320, 240));
    f.Timer1Timer();  // 100 ms
    EXPECT_EQ(f.size(), QSize(640, 480));
    QWidget* order[] = {f.Train1, f.Train2, f.Train3, f.train4, f.HELP, f.Quit};
    // From tick 3 one more button becomes visible per tick: Train1 at tick 3 and Quit, index 5, at
    // tick 8.
    for (int tick = 2; tick <= 8; ++tick) {
        f.Timer1Timer();
        for (int i = 0; i < 6; ++i) EXPECT_EQ(order[i]->isVisibleTo(&f), tick >= 3 + i) << tick << " " << i;
    }
    EXPECT_TRUE(box.texts.empty());
}

}  // namespace
