// The driving form's load on the small demo data set, offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImageReader>
#include <QMenuBar>
#include <QTimer>
#include <QUrl>
#include <QLabel>
#include <memory>

#include "tests/support/demo_data_set.h"
#include "tests/support/captured_boxes.h"
#include "tests/support/stepped_drive.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/train/physics_tick.h"
#include "simulator/core/files/vehicle_data.h"
#include "platform/fakes/dsound_scripted.h"
#include "platform/paths.h"
#include "simulator/core/numeric.h"
#include "platform/text.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/string_data.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/picture_button.h"
#include "simulator/ui/title_menu.h"
#include "simulator/ui/message_box.h"
#include "tools/demo-data/metafiles.h"
#include "tools/demo-data/vehicles.h"
#include "tools/demo-data/video.h"

namespace {

using namespace rvtest::demo;

using Messages = rvtest::CapturedBoxes;

// Load the demo drives and the title menu offscreen, with the generated demo data set's root as
// the working directory and every message box captured as text. loadDrive writes the vehicle and
// route into the global title choice before FormCreate runs, so the form reads the files named
// there. Tests then check the global drive state, cab panel, vehicle and route data that the load
// fills in. Drives built on SteppedDrive ticks advance only when a test calls Timer1Timer, AppIdle
// or a physics tick. FormDrive bundles that setup and closes its form when it goes out of scope.
QString fromCp932(const std::string& s) { return QString::fromStdString(rv::cp932ToUtf8(s)); }

// The progress callback captures the vector by reference, so each caller keeps it alive as long as
// the form may report. A default ticks value gives the form its own timing instead of hand-stepped
// ticks.
std::unique_ptr<rv::DrivingForm> loadDrive(const char* vehicle, const char* route, std::vector<QString>& progress,
                                           rv::DriveTicks ticks = {}) {
    rv::titleChoice().VehicleFileName = vehicle;
    rv::titleChoice().RouteFileName = route;
    auto form = std::make_unique<rv::DrivingForm>(nullptr, [&](const QString& t) { progress.push_back(t); }, ticks);
    form->FormCreate();
    return form;
}

TEST(DriveLoad, InitialStatePanelAndFirstFrameOfADemoDrive) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Messages box;
    std::vector<QString> progress;
    rvtest::SteppedDrive stepped;
    auto form = loadDrive("train_731.dat", "line_local.dat", progress, stepped.ticks());
    EXPECT_TRUE(box.texts.empty()) << (box.texts.empty() ? "" : box.texts[0].toStdString());
    // The first and last progress captions bracket the load: reading the settings file, then
    // setting up the environment.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), QStringLiteral("設定ファイルを読み込んでいます"));
    EXPECT_EQ(progress.back(), QStringLiteral("環境をセットアップしています"));

    const rv::DriveState& s = rv::drive();
    const rv::VehicleData& v = rv::vehicleData();
    const rv::RouteData& r = rv::routeData();
    // The drive starts at the route's start frame and time with both brake handle and notch at
    // full emergency (the negative of the vehicle's brake steps) and the doors open.
    EXPECT_EQ(s.FramePos, r.StartPos);
    EXPECT_EQ(s.TickCount, r.StartTime);
    EXPECT_EQ(s.BrakeHandle, -v.Brake);
    EXPECT_EQ(s.BrakeNotch, -v.Brake);
    EXPECT_TRUE(s.DoorsOpen);
    EXPECT_TRUE(s.NotStarted);
    EXPECT_EQ(s.Reverser, 1);
    // The brake cylinder pressure is the vehicle's EB pressure scaled by 10000 in the fixed-point
    // type.
    EXPECT_EQ(s.PressBC, static_cast<rv::Fixed>(v.EBPress) * 10000);
    EXPECT_EQ(s.AtsLimit, rv::kNone);
    // The preceding frame is the start position plus the route's pre-time frames.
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

    // The vehicle's two metafile badges stand on the panel at their own size,
    // keyed on their lower-left pixel.
    for (int x : {kBadgeWmfX, kBadgeEmfX}) {
        // Find the badge by its exact rectangle and a non-empty pixmap; if several labels match,
        // the last one wins.
        QLabel* badge = nullptr;
        for (QLabel* l : form->findChildren<QLabel*>())
            if (l->geometry() == QRect(x, kBadgeY, kBadgeW, kBadgeH) && !l->pixmap().isNull()) badge = l;
        ASSERT_NE(badge, nullptr) << "badge at " << x;
        EXPECT_TRUE(badge->isVisibleTo(form.get()));
        const QImage shown = badge->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // The lower-left pixel is the key colour, so it must come out fully transparent.
        EXPECT_EQ(qAlpha(shown.pixel(0, kBadgeH - 1)), 0) << x;
        EXPECT_EQ(shown.pixel(28, 6), 0xFFE03010u) << x;
        EXPECT_EQ(shown.pixel(8, 8), 0xFF30C050u) << x;
    }
    // Its air lamp, a WMF shown without transparency, lets the panel show
    // through the corners it does not paint.
    const auto* air = form->findChild<QLabel*>(QStringLiteral("Lamp_Air"));
    ASSERT_NE(air, nullptr);
    ASSERT_FALSE(air->pixmap().isNull());
    const QImage lamp = air->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(lamp.size(), QSize(rv::demo::kLampW, rv::demo::kLampH));
    // Both opposite corners lie outside what the WMF paints and must be transparent.
    EXPECT_EQ(qAlpha(lamp.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(lamp.pixel(rv::demo::kLampW - 1, rv::demo::kLampH - 1)), 0);
    EXPECT_EQ(lamp.pixel(2, rv::demo::kLampH / 2), 0xFF78C8FFu);

    EXPECT_FALSE(form->BrakeLabel->text().isEmpty());  // the handle display after the load

    // Start, a few display ticks: the caption becomes the line name and the digital speed shows.
    form->start1Click();
    EXPECT_TRUE(form->running());
    EXPECT_FALSE(rv::drive().NotStarted);
    // AppIdle after Start draws the current frame, so FrameShown matches the drive's position.
    form->AppIdle();
    EXPECT_EQ(form->FrameShown, s.FramePos);  // Start draws the current frame
    for (int i = 0; i < 3; ++i) form->Timer1Timer();
    form->start1Click();
    EXPECT_FALSE(form->running());
    // Only the three hand-stepped display ticks count; pausing stops any more.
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
    // Serials are taken before the first form closes so the second load can be compared with them.
    const auto serial = rv::cabPanel().PanelLamps[rv::LampPanel].Serial;
    const auto alert = rv::cabPanel().PanelLamps[rv::LampStopAlert].Serial;
    first->close();
    auto second = loadDrive("train_40.dat", "line_local2.dat", progress);
    EXPECT_TRUE(box.texts.empty()) << (box.texts.empty() ? "" : box.texts[0].toStdString());
    EXPECT_EQ(rv::cabPanel().PanelLamps[rv::LampPanel].Serial, serial);
    // The reused panel control now belongs to the second form.
    EXPECT_EQ(rv::cabPanel().PanelLamps[rv::LampPanel].Parent, second->session().formSerial());
    // The stop-alert lamp is made anew, so its serial changes.
    EXPECT_NE(rv::cabPanel().PanelLamps[rv::LampStopAlert].Serial, alert);
    second->close();
}

TEST(DriveLoad, AMissingVehicleFileShowsTheFilesMessageAndFails) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Messages box;
    std::vector<QString> progress;
    // The load throws rather than returning a form, after exactly one message box naming the
    // faulty vehicle file.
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
    // The menu opens at 320×240 and grows to 640×480 on the first 100 ms tick.
    EXPECT_EQ(f.size(), QSize(320, 240));
    f.Timer1Timer();  // 100 ms
    EXPECT_EQ(f.size(), QSize(640, 480));
    QWidget* order[] = {f.Train1, f.Train2, f.Train3, f.train4, f.HELP, f.Quit};
    // From tick 2 on, button i shows once the tick reaches 3 + i: Train1 at tick 3, Quit at tick
    // 8, one per tick.
    for (int tick = 2; tick <= 8; ++tick) {
        f.Timer1Timer();
        for (int i = 0; i < 6; ++i) EXPECT_EQ(order[i]->isVisibleTo(&f), tick >= 3 + i) << tick << " " << i;
    }
    EXPECT_TRUE(box.texts.empty());
}

// The demo's opening movie, found where scripts/run links it (the program
// folder's "move" is the data's): its pictures play in the movie display and
// its sound on the title menu's buffer from the first frame until the click.
TEST(TitleMenu, TheDemoOpeningMoviePlaysWithItsSound) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Messages box;
    rv::ds::ScriptedSound script;
    rv::TitleMenu menu;
    menu.ProgramDir = generated().root();
    std::int64_t now = 0;
    // The movie clock returns `now`, which the test moves by hand so frames advance
    // deterministically.
    menu.MovieClock = [&] { return now; };
    menu.FormCreate();
    EXPECT_TRUE(box.texts.empty()) << (box.texts.empty() ? "" : box.texts[0].toStdString());
    // Exactly one sound buffer exists, created by FormCreate, and it is not yet playing.
    ASSERT_EQ(script.bufferCount(), 1);
    const rv::ds::ScriptedSound::Buffer& sound = script.buffer(1);
    EXPECT_EQ(sound.format.samplesPerSec, 22050u);
    EXPECT_EQ(sound.format.channels, 1);
    EXPECT_EQ(sound.format.bitsPerSample, 16);
    const rv::demo::VideoInfo movie = rv::demo::probeVideo(onDisk(generated().root(), rv::demo::kOpeningMovie));
    ASSERT_GT(movie.frames, 30);
    // 16-bit mono gives bytes / 2 / 22050 seconds; at 30 frames a second, 90 frames would need
    // about 132300 bytes, within one frame's length.
    EXPECT_NEAR(sound.bytes / 2.0 / 22050, movie.frames / 30.0, 1.0 / 30) << "as long as the pictures";
    ASSERT_TRUE(sound.data);
    int loudest = 0;
    // Each sample is two little-endian bytes read as a signed 16-bit value.
    for (size_t i = 0; i + 1 < sound.data->size(); i += 2)
        loudest = std::max(loudest, std::abs(int(int16_t((*sound.data)[i] | (*sound.data)[i + 1] << 8))));
    EXPECT_GT(loudest, 8000) << "the melody, not silence";
    EXPECT_FALSE(sound.playing);

    // The first frame starts the sound.
    menu.nextMovieFrame();
    EXPECT_TRUE(sound.playing);
    const QImage first = menu.DXDraw1->pixmap().toImage();
    ASSERT_EQ(first.size(), QSize(320, 240));
    EXPECT_NE(first.pixelColor(160, 60), QColor(Qt::black)) << "a picture of the line";
    QImage last;
    for (int f = 1; f <= movie.frames; ++f) {
        // Frame f is due at f × 1000 / 30 ms rounded up: frame 1 at 34 ms, frame 3 at 100 ms.
        now = (std::int64_t(f) * 1000 + 29) / 30;
        menu.nextMovieFrame();
        // The picture after the next-to-last step is kept, so the final step can be shown to leave
        // it unchanged.
        if (f == movie.frames - 1) last = menu.DXDraw1->pixmap().toImage();
    }
    EXPECT_NE(last, first) << "the train is under way";
    EXPECT_EQ(menu.DXDraw1->pixmap().toImage(), last) << "the last picture stays";
    EXPECT_TRUE(sound.playing) << "the sound goes on by itself until it ends";
    // The click stops and releases the sound buffer and brings the menu to full size.
    menu.aviclick();
    EXPECT_FALSE(sound.playing);
    EXPECT_FALSE(sound.alive);
    EXPECT_EQ(menu.size(), QSize(640, 480));
}

// A demo drive loaded into a driving form, the message boxes taken, its ticks
// stepped by hand; the form closes at the end.
struct FormDrive {
    // Members are built in declaration order, so the working directory is set, and progress and
    // stepped exist, before the initializer calls loadDrive.
    rvtest::ScopedCwd cwd;
    Messages box;
    std::vector<QString> progress;
    rvtest::SteppedDrive stepped;
    std::unique_ptr<rv::DrivingForm> form;
    FormDrive(const char* vehicle, const char* route)
        : cwd(generated().root()), form(loadDrive(vehicle, route, progress, stepped.ticks())) {}
    // Closing here means each test ends its drive even when an assertion returns early.
    ~FormDrive() { form->close(); }
};

TEST(DrivingForm, BackAndCloseReturnToTheTitleMenuWhichStartsTheNextDrive) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Messages box;
    rv::TitleMenu menu;
    menu.FormCreate();
    menu.Timer1Timer();
    menu.show();
    // The back button ends the first drive.
    QTimer::singleShot(0, &menu, [&] {
        ASSERT_NE(menu.Form1, nullptr);
        EXPECT_TRUE(menu.Form1->isVisible());
        EXPECT_FALSE(menu.isVisible());
        menu.Form1->back->click();
    });
    menu.TrainClick(1);
    ASSERT_NE(menu.Form1, nullptr);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(menu.Form1->isVisible());
    // After TrainClick returns, the menu is shown again and the form's session has ended.
    EXPECT_TRUE(menu.Form1->session().ended());
    EXPECT_EQ(menu.size(), QSize(640, 480));
    EXPECT_EQ(menu.ExitStatus, 0);
    EXPECT_EQ(rv::titleChoice().VehicleFileName, "train_731.dat");
    const QPoint backAt = menu.Form1->back->geometry().topLeft();
    // The back button sits at (618, 417) on the form.
    EXPECT_EQ(backAt, QPoint(618, 417));

    // The window's close box ends the second.
    QTimer::singleShot(0, &menu, [&] { menu.Form1->close(); });
    menu.TrainClick(2);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(menu.Form1->session().ended());
    EXPECT_EQ(rv::titleChoice().VehicleFileName, "train_40.dat");
    EXPECT_EQ(rv::titleChoice().RouteFileName, "line_local2.dat");
    EXPECT_TRUE(box.texts.empty()) << (box.texts.empty() ? "" : box.texts[0].toStdString());
    menu.QuitClick();
}

TEST(DrivingForm, StartItemCaptionsAndTheFrameDrawnAgain) {
    REQUIRE_SET();
    FormDrive drive("train_731.dat", "line_local.dat");
    auto& form = drive.form;
    // One item of the menu bar, not a menu.
    EXPECT_EQ(form->start1->menu(), nullptr);
    EXPECT_TRUE(form->menuBar()->actions().contains(form->start1));
    const QString first = form->start1->text();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(form->FrameShown, 1);
    const QString captions[] = {QStringLiteral("一時停止(&S)"), QStringLiteral("運転再開(&S)"),
                                QStringLiteral("一時停止(&S)")};
    // Each trigger flips between running and paused, and the physics tick runs only while running.
    for (int i = 0; i < 3; ++i) {
        form->start1->trigger();
        EXPECT_EQ(form->start1->text(), captions[i]) << i;
        EXPECT_EQ(form->running(), i % 2 == 0);
        EXPECT_EQ(drive.stepped.physicsTick(*form), i % 2 == 0) << "the physics tick runs and pauses with the display";
        // Each trigger leaves FrameShown one lower: 0, -1, -2 for i = 0, 1, 2.
        EXPECT_EQ(form->FrameShown, 1 - (i + 1));
    }
    // The bar: Start, Move, Display, Controller.
    QStringList bar;
    for (QAction* a : form->menuBar()->actions()) bar << a->text();
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[3], form->Controller1->title());
    // The Display menu holds four items, and the D1 item starts disabled.
    EXPECT_EQ(form->Show1->actions().size(), 4);
    EXPECT_FALSE(form->D1->isEnabled());
}

TEST(DrivingForm, AStationItemJumpsToTheStation) {
    REQUIRE_SET();
    FormDrive drive("train_731.dat", "line_local.dat");
    auto& form = drive.form;
    const rv::RouteData& r = rv::routeData();
    QList<QAction*> items = form->GoTo1->actions();
    ASSERT_GE(items.size(), 2);
    for (QAction* item : items) {
        // An item's object name carries the station index after its first three characters.
        const int n = item->objectName().mid(3).toInt();
        const rv::StationData& st = r.StationTable[n];
        EXPECT_EQ(item->text(), fromCp932(st.Name));
        EXPECT_TRUE(item->isEnabled());
    }
    form->start1Click();
    QAction* last = items.back();
    const rv::StationData& st = r.StationTable[last->objectName().mid(3).toInt()];
    last->trigger();
    // The jump lands on the middle of the stopping range, rounded half to even: a range of 100 to
    // 105 gives 102.5, stored as 102.
    EXPECT_EQ(rv::drive().FramePos, rv::roundHalfEven((static_cast<long double>(st.StopStart) + st.StopEnd) / 2));
    // The clock is set 150 ticks before departure, with the emergency brake applied.
    EXPECT_EQ(rv::drive().TickCount, st.DepartureTime - 150);
    EXPECT_EQ(form->Label4->text(), fromCp932(st.Name));
    EXPECT_EQ(form->BrakeLabel->text(), fromCp932(rv::stringData().EB));
    // The drive goes on from there: one physics tick is one step of the clock.
    ASSERT_TRUE(drive.stepped.physicsTick(*form));
    EXPECT_EQ(rv::drive().TickCount, st.DepartureTime - 149);
}

TEST(DrivingForm, TheStartPictureBeforeTheFirstStartAndWhilePaused) {
    REQUIRE_SET();
    FormDrive drive("train_731.dat", "line_local.dat");
    auto& form = drive.form;
    QImage start;
    // The start picture is read from its resolved path and converted to RGB32 so it compares pixel
    // for pixel with the form's frame bitmap.
    ASSERT_TRUE(QImageReader(QString::fromStdString(rv::resolveDataPath(rv::routeData().StartPicture).string())).read(&start));
    start = start.convertToFormat(QImage::Format_RGB32);
    // Before the first Start, activation shows the start picture.
    form->FormActivate();
    EXPECT_EQ(form->Pictures.FrameBitmap, start);
    form->start1Click();
    form->FormActivate();  // running: the video stays
    form->AppIdle();
    EXPECT_NE(form->Pictures.FrameBitmap, start);
    EXPECT_EQ(form->FrameShown, rv::drive().FramePos);
    form->start1Click();
    // Pausing brings the start picture back on the next activation.
    form->FormActivate();
    EXPECT_EQ(form->Pictures.FrameBitmap, start);
    EXPECT_TRUE(drive.box.texts.empty());
}

TEST(DrivingForm, AStartPictureThatDoesNotLoadIsReportedOncePerDrive) {
    REQUIRE_SET();
    std::string picture;
    {
        rvtest::ScopedCwd cwd(generated().root());
        Messages box;
        std::vector<QString> progress;
        auto form = loadDrive("train_731.dat", "line_local.dat", progress);
        picture = rv::cp932ToUtf8(rv::routeData().StartPicture);
        form->close();
    }
    // Backslashes become slashes so the path splits into its top folder and file name.
    std::replace(picture.begin(), picture.end(), '\\', '/');
    // The data folder with the start picture taken away.
    rvtest::TempDir dir;
    const std::string top = picture.substr(0, picture.find('/'));
    // Every top entry except the one holding the picture is linked into the temporary folder; that
    // one is copied so the picture can be removed without touching the data set.
    for (const auto& e : fs::directory_iterator(generated().root()))
        if (e.path().filename() != top) fs::create_symlink(e.path(), dir.path() / e.path().filename());
    fs::copy(generated().root() / top, dir.path() / top, fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(dir.path() / picture));
    rvtest::ScopedCwd cwd(dir.path());
    Messages box;
    std::vector<QString> progress;
    auto form = loadDrive("train_731.dat", "line_local.dat", progress);
    // The missing picture is not reported during the load itself.
    ASSERT_TRUE(box.texts.empty());
    // Three activations produce one message, naming the missing file.
    for (int i = 0; i < 3; ++i) form->FormActivate();
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_TRUE(box.texts[0].contains(QString::fromStdString(picture.substr(picture.rfind('/') + 1))))
        << box.texts[0].toStdString();
    form->close();
}

TEST(TitleMenu, HelpWithoutABrowserSaysSo) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    Messages box;
    QUrl opened;
    // The opener records the URL and reports failure, as if no program could open it.
    auto old = rv::setFileOpener([&](const QUrl& u) {
        opened = u;
        return false;
    });
    rv::TitleMenu menu;
    menu.helpclick();
    // The old opener is restored right after the click, before any assertion can return early.
    rv::setFileOpener(old);
    EXPECT_TRUE(opened.isLocalFile());
    EXPECT_TRUE(opened.toLocalFile().endsWith(QStringLiteral("readme.html")));
    ASSERT_EQ(box.texts.size(), 1u);
    // The message is the fixed prefix, the local path of readme.html and the fixed reason.
    EXPECT_EQ(box.texts[0], QStringLiteral("ヘルプを開けません: ") + opened.toLocalFile() +
                                QStringLiteral("（no program to open HTML pages）"));
}

}  // namespace
