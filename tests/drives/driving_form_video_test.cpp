// The driving form on a demo route whose cab-ride video is stored as older
// encoders wrote it: MPEG-4 with B-frames, each anchor packed with the B-frame
// after it into one chunk, a not-coded frame holding its place; H.264 with intra
// refresh, whose recovery points are whole only frames later; XviD with B-frames
// copied into AVI from Matroska; or filmed at another size than the cab view's.
// After the Move menu's jumps to stations, backwards too, and on from there frame
// by frame, the cab view shows the frame of the train's position as FFmpeg's
// straight decode of the file has it, the whole picture scaled to the view.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/demo_data_set.h"
#include "simulator/core/drive_session.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/files/route_data.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/message_box.h"
#include "tests/support/avi_writer.h"
#include "tests/support/captured_log.h"
#include "tests/support/stepped_drive.h"

namespace {

using namespace rvtest::demo;

// Re-encodes the video `from` into `to`.
using Reencode = std::function<bool(const fs::path& from, const fs::path& to, std::string* error)>;

// The demo data as links in `dir`, with the video of `choice`'s route re-encoded
// into *file.
testing::AssertionResult linkDemoWithVideo(const rvtest::TempDir& dir, const rv::TitleChoice& choice,
                                           const Reencode& reencode, fs::path* file) {
    const fs::path demo = generated().root();
    const std::string video = valueAfter(linesOf(demo / choice.RouteFileName), "[DataName]") + ".avi";
    for (const auto& e : fs::directory_iterator(demo))
        if (e.path().filename() != "movie") fs::create_symlink(e.path(), dir.path() / e.path().filename());
    fs::create_directory(dir.path() / "movie");
    for (const auto& e : fs::directory_iterator(demo / "movie"))
        if (e.path().filename() != video) fs::create_symlink(e.path(), dir.path() / "movie" / e.path().filename());
    std::string error;
    *file = dir.path() / "movie" / video;
    if (!reencode(demo / "movie" / video, *file, &error)) return testing::AssertionFailure() << error;
    return testing::AssertionSuccess();
}

// With `timed`, frame n shows FFmpeg's picture of its time (a file whose chunks
// are not one a picture); else FFmpeg's n-th picture.
void expectStationJumpsShowFFmpegsFrames(const Reencode& reencode, bool timed = false) {
    const rv::TitleChoice choice = rv::titleChoiceFor(0, false);
    rvtest::TempDir dir;
    fs::path file;
    ASSERT_TRUE(linkDemoWithVideo(dir, choice, reencode, &file));

    rvtest::ScopedCwd cwd(dir.path());
    std::vector<QString> shown;
    auto old = rv::setMessageBoxHandler([&](QWidget*, rv::MessageKind, const QString& t) { shown.push_back(t); });
    rvtest::CapturedWarnings log;
    rv::titleChoice() = choice;
    auto form = std::make_unique<rv::DrivingForm>();
    form->FormCreate();
    ASSERT_TRUE(shown.empty()) << shown.front().toStdString();

    // The frames the drive shows: each station's, then the next five.
    const std::vector<std::int32_t> stations = {3, 1, 4, 0, 2};
    std::vector<std::int32_t> visits;
    for (std::int32_t s : stations) {
        form->session().stationJump(s);
        std::lock_guard g(rv::driveMutex());
        visits.push_back(rv::drive().FramePos);
    }
    const int chunks = int(rvtest::videoChunkSizes(file).size());
    std::vector<int> shows;
    if (timed) {
        shows = rvtest::ffmpegPicturesByTime(file, chunks);
    } else {
        for (int n = 0; n < chunks; ++n) shows.push_back(n);
    }
    std::set<int> wanted;
    for (std::int32_t f : visits)
        for (int k = 0; k < 6; ++k)
            if (size_t(f + k) < shows.size()) wanted.insert(shows[size_t(f + k)]);
    const QSize view = form->CabView->size();
    ASSERT_EQ(view, QSize(480, 240));
    const std::vector<QImage> ffmpeg = rvtest::ffmpegPicturesStretched(file, view.width(), view.height(),
                                                                       [&](int i) { return wanted.count(i) > 0; });

    for (std::int32_t s : stations) {
        SCOPED_TRACE(testing::Message() << "station " << s);
        form->session().stationJump(s);
        std::int32_t at;
        {
            std::lock_guard g(rv::driveMutex());
            at = rv::drive().FramePos;
        }
        for (int k = 0; k < 6; ++k) {
            {
                std::lock_guard g(rv::driveMutex());
                rv::drive().FramePos = at + k;
            }
            form->menu_d2Click();
            ASSERT_LT(size_t(at + k), shows.size());
            ASSERT_LT(size_t(shows[size_t(at + k)]), ffmpeg.size());
            // What the view shows, as it paints itself.
            const QImage shown = form->CabView->grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_TRUE(shown == ffmpeg[size_t(shows[size_t(at + k)])]) << "frame " << at + k;
        }
    }
    EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join("\n").toStdString();
    form->close();
    rv::setMessageBoxHandler(old);
}

TEST(DrivingFormVideo, PackedBFramesShowTheFrameOfThePositionAfterStationJumps) {
    REQUIRE_SET();
    if (!rvtest::aviEncoderAvailable("mpeg4")) GTEST_SKIP() << "no encoder mpeg4";
    expectStationJumpsShowFFmpegsFrames([](const fs::path& from, const fs::path& to, std::string* error) {
        rvtest::Mpeg4ChunksSpec packed;
        packed.from = from;
        packed.gop = 30;
        packed.maxBFrames = 2;
        return rvtest::writeMpeg4ChunksAvi(to, packed, error);
    });
}

TEST(DrivingFormVideo, IntraRefreshShowsTheFrameOfThePositionAfterStationJumps) {
    REQUIRE_SET();
    if (!rvtest::aviEncoderAvailable("libx264")) GTEST_SKIP() << "no encoder libx264";
    expectStationJumpsShowFFmpegsFrames([](const fs::path& from, const fs::path& to, std::string* error) {
        rvtest::AviSpec shape;
        shape.encoder = "libx264";
        shape.from = from;
        shape.gop = 30;
        shape.x264Params = "intra-refresh=1";
        return rvtest::writeNumberedAvi(to, shape, error);
    });
}

TEST(DrivingFormVideo, XvidCopiedFromMatroskaShowsTheFrameOfThePositionAfterStationJumps) {
    REQUIRE_SET();
    if (!rvtest::aviEncoderAvailable("libxvid")) GTEST_SKIP() << "no encoder libxvid";
    expectStationJumpsShowFFmpegsFrames(
        [](const fs::path& from, const fs::path& to, std::string* error) {
            rvtest::AviSpec shape;
            shape.encoder = "libxvid";
            shape.from = from;
            shape.gop = 12;
            shape.maxBFrames = 2;
            shape.closedGop = false;
            shape.quantiser = 4;
            const fs::path matroska = fs::path(to).replace_extension(".mkv");
            return rvtest::writeNumberedAvi(matroska, shape, error) && rvtest::copyIntoAvi(matroska, to, "XVID", error);
        },
        true);
}

// Users film at their camera's size: a 640 x 480 video in place of the demo's
// (decoded on the read-ahead worker) fills the 480 x 240 cab view with its whole
// picture. The reader's own tests hold the other sizes; a whole demo film
// re-encoded at 1280 x 720 would take minutes here.
TEST(DrivingFormVideo, AVideoOfAnotherSizeFillsTheCabView) {
    REQUIRE_SET();
    if (!rvtest::aviEncoderAvailable("mpeg4")) GTEST_SKIP() << "no encoder mpeg4";
    expectStationJumpsShowFFmpegsFrames([](const fs::path& from, const fs::path& to, std::string* error) {
        rvtest::AviSpec shape;
        shape.encoder = "mpeg4";
        shape.from = from;
        shape.fromWidth = 640;
        shape.fromHeight = 480;
        shape.gop = 30;
        return rvtest::writeNumberedAvi(to, shape, error);
    });
}

// A video as cameras film it today, 1920 x 1080 H.264 in one long group, in place
// of the demo route's: the train driven through a stretch at four times the speed
// it was filmed at, the physics ticks stepped by hand and the idle drawing run
// after each. Every view painted is FFmpeg's picture of the frame it was drawn
// for, the whole picture scaled to the view, so the reader keeps up exactly.
TEST(DrivingFormVideo, A1080pVideoDrivenAtFourTimesItsFilmingSpeedShowsEveryFrameDrawn) {
    REQUIRE_SET();
    if (!rvtest::aviEncoderAvailable("libx264")) GTEST_SKIP() << "no encoder libx264";
    const rv::TitleChoice choice = rv::titleChoiceFor(0, false);
    // The route's frames 90 to 180 are filmed at 30 km/h.
    constexpr std::int32_t kFrom = 90, kTicks = 20, kFrames = 180;
    rvtest::TempDir dir;
    fs::path file;
    ASSERT_TRUE(linkDemoWithVideo(dir, choice,
                                  [](const fs::path& from, const fs::path& to, std::string* error) {
                                      rvtest::AviSpec shape;
                                      shape.encoder = "libx264";
                                      shape.x264Preset = "fast";
                                      shape.from = from;
                                      shape.fromWidth = 1920;
                                      shape.fromHeight = 1080;
                                      shape.fromFrames = kFrames;
                                      shape.gop = 300;
                                      shape.maxBFrames = 3;
                                      return rvtest::writeNumberedAvi(to, shape, error);
                                  },
                                  &file));
    const int chunks = int(rvtest::videoChunkSizes(file).size());
    ASSERT_EQ(chunks, kFrames);
    const std::vector<int> shows = rvtest::ffmpegPicturesByTime(file, chunks);
    ASSERT_EQ(int(shows.size()), chunks);

    rvtest::ScopedCwd cwd(dir.path());
    std::vector<QString> shown;
    auto old = rv::setMessageBoxHandler([&](QWidget*, rv::MessageKind, const QString& t) { shown.push_back(t); });
    rvtest::CapturedWarnings log;
    rv::titleChoice() = choice;
    rvtest::SteppedDrive stepped;
    auto form = std::make_unique<rv::DrivingForm>(nullptr, nullptr, stepped.ticks());
    form->FormCreate();
    ASSERT_TRUE(shown.empty()) << shown.front().toStdString();
    form->start1Click();
    // Standing at the stretch's start for a tick, which looks up its filming speed.
    {
        std::lock_guard g(rv::driveMutex());
        rv::drive().FramePos = kFrom;
        rv::drive().Speed = 0;
    }
    ASSERT_TRUE(stepped.physicsTick(*form));
    // Then each tick at four times the filming speed where the train is; what the
    // view paints after each idle drawing.
    std::vector<std::pair<std::int32_t, QImage>> painted;
    for (int tick = 0; tick < kTicks; ++tick) {
        {
            std::lock_guard g(rv::driveMutex());
            rv::DriveState& s = rv::drive();
            ASSERT_EQ(s.FrameSpeed, 30);
            s.Speed = 4 * s.FrameSpeed * rv::kFixedScale;
        }
        ASSERT_TRUE(stepped.physicsTick(*form));
        if (tick % 3 == 2) form->Timer1Timer();
        stepped.clock.advance(33);
        form->AppIdle();
        painted.emplace_back(form->FrameShown,
                             form->CabView->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
    ASSERT_EQ(painted.back().first, kFrom + 4 * kTicks) << "the train went at four times the filming speed";

    std::set<int> wanted;
    for (const auto& [frame, view] : painted) wanted.insert(shows[size_t(frame)]);
    const QSize view = form->CabView->size();
    const std::vector<QImage> ffmpeg = rvtest::ffmpegPicturesStretched(file, view.width(), view.height(),
                                                                       [&](int i) { return wanted.count(i) > 0; });
    std::int32_t previous = kFrom;
    for (const auto& [frame, picture] : painted) {
        EXPECT_EQ(frame - previous, 4) << "a frame drawn every tick";
        ASSERT_LT(size_t(shows[size_t(frame)]), ffmpeg.size());
        EXPECT_TRUE(picture == ffmpeg[size_t(shows[size_t(frame)])]) << "frame " << frame;
        previous = frame;
    }
    // The route says that what lies past the short video's end is out of reach;
    // the video itself says nothing.
    for (const QString& text : log.texts) EXPECT_FALSE(text.contains("movie")) << text.toStdString();
    form->close();
    rv::setMessageBoxHandler(old);
}

}  // namespace
