// The title menu's opening movie and its sound, offscreen, on the scripted
// sound device.
#include "simulator/ui/title_menu.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/sound/openal.h"
#include "simulator/ui/picture_button.h"
#include "platform/fakes/dsound_scripted.h"
#include "platform/vfw_audio.h"
#include "tests/support/avi_writer.h"
#include "tests/support/captured_boxes.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using rv::ds::ScriptedSound;

const QString kCannotOpen = QStringLiteral("オープニングムービーを開けません");

enum class Movie { None, NotAMovie, Silent, WithSound, DamagedSound };

// A data folder with the title pictures, and a program folder whose
// "move/opening.avi" is the movie of the case.
struct Folders {
    rvtest::TempDir data, program;
    rvtest::ScopedCwd cwd{data.path()};

    explicit Folders(Movie movie, int fps = 30, int frames = 15) {
        QImage title(64, 48, QImage::Format_RGB32);
        title.fill(Qt::darkBlue);
        fs::create_directories(data.path() / "image" / "title");
        for (int i = 1; i <= 9; ++i)
            title.save(QString::fromStdString((data.path() / "image" / "title" / ("0" + std::to_string(i) + ".jpg")).string()), "jpg");
        if (movie == Movie::None) return;
        fs::create_directories(program.path() / "move");
        const fs::path file = program.path() / "move" / "opening.avi";
        if (movie == Movie::NotAMovie) {
            program.write("move/opening.avi", "not a movie");
            return;
        }
        rvtest::AviSpec shape;
        shape.width = 32;
        shape.height = 24;
        shape.frames = frames;
        shape.fps = fps;
        shape.audio = movie == Movie::Silent ? rvtest::AviSpec::Audio::None : rvtest::AviSpec::Audio::After;
        shape.audioEncoder = movie == Movie::DamagedSound ? "adpcm_ms" : "pcm_s16le";
        std::string error;
        EXPECT_TRUE(rvtest::writeNumberedAvi(file, shape, &error)) << error;
        if (movie == Movie::DamagedSound) {
            // Every audio chunk filled with noise that no ADPCM block starts with.
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            in.close();
            for (size_t at = bytes.find("01wb", bytes.find("movi")); at != std::string::npos && at + 8 <= bytes.size();
                 at = bytes.find("01wb", at + 8)) {
                uint32_t size;
                std::memcpy(&size, &bytes[at + 4], 4);
                if (at + 8 + size > bytes.size()) break;
                std::fill_n(bytes.begin() + ptrdiff_t(at + 8), size, '\xFF');
            }
            program.write("move/opening.avi", bytes);
        }
    }
    fs::path movie() const { return program.path() / "move" / "opening.avi"; }
};

// Which movies play, which have sound, and what is said: the sound needs a
// movie that opens, a track that decodes and a device; nothing of the sound
// shows a message box.
TEST(TitleMenuMovie, SoundOnlyWithAMovieThatHasOne) {
    const struct Case {
        const char* name;
        Movie movie;
        bool deviceFails;
        bool plays, sound, cannotOpen, logged;
    } cases[] = {
        {"no movie", Movie::None, false, false, false, false, false},
        {"a file that is no movie", Movie::NotAMovie, false, false, false, true, false},
        {"a movie without sound", Movie::Silent, false, true, false, false, false},
        {"a movie with sound", Movie::WithSound, false, true, true, false, false},
        {"a movie whose sound does not decode", Movie::DamagedSound, false, true, false, false, true},
        {"a movie with sound and no sound device", Movie::WithSound, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders(c.movie);
        ScriptedSound script;
        if (c.deviceFails) script.fail(ScriptedSound::Op::CreateDevice, rv::ds::kErrNoDevice);
        rvtest::CapturedBoxes box;
        rvtest::CapturedWarnings log;
        rv::TitleMenu menu;
        menu.ProgramDir = folders.program.path();
        menu.FormCreate();
        menu.nextMovieFrame();
        EXPECT_EQ(!menu.DXDraw1->pixmap().isNull(), c.plays);
        EXPECT_EQ(script.liveBuffers(), c.sound ? 1 : 0);
        EXPECT_EQ(script.devicesCreated(), c.sound || c.deviceFails ? 1 : 0);
        if (c.sound) {
            EXPECT_TRUE(script.buffer(1).playing);
        }
        EXPECT_EQ(box.texts, c.cannotOpen ? std::vector<QString>{kCannotOpen} : std::vector<QString>{});
        EXPECT_EQ(log.texts.size(), c.logged ? 1 : 0) << log.texts.join("\n").toStdString();
    }
}

// The sound starts with the first frame, once, from the start of the track,
// and it stops and goes at the end of the movie phase: a click, the timer's
// 1400th tick, or the menu's end.
TEST(TitleMenuMovie, TheSoundPlaysWithTheMovieAndStopsWithIt) {
    Folders folders(Movie::WithSound);
    rv::AviSound track;
    ASSERT_EQ(rv::readAviSound(folders.movie(), 60, track), rv::AviSoundRead::Ok);

    enum class End { Click, Timeout, Destroyed };
    for (End end : {End::Click, End::Timeout, End::Destroyed}) {
        SCOPED_TRACE(int(end));
        ScriptedSound script;
        rvtest::CapturedBoxes box;
        auto menu = std::make_unique<rv::TitleMenu>();
        menu->ProgramDir = folders.program.path();
        menu->FormCreate();
        ASSERT_EQ(script.bufferCount(), 1);
        ScriptedSound::Buffer& b = script.buffer(1);
        EXPECT_EQ(b.format.samplesPerSec, track.format.samplesPerSec);
        EXPECT_EQ(b.format.channels, track.format.channels);
        EXPECT_EQ(b.format.bitsPerSample, 16);
        ASSERT_TRUE(b.data);
        EXPECT_EQ(*b.data, track.samples);
        EXPECT_FALSE(b.playing) << "no sound before the first frame";

        menu->nextMovieFrame();
        EXPECT_TRUE(b.playing);
        EXPECT_FALSE(b.looping);
        EXPECT_EQ(b.position, 0u);
        menu->nextMovieFrame();
        menu->Timer1Timer();
        EXPECT_EQ(std::count(script.calls().begin(), script.calls().end(), "Play #1 once"), 1);

        if (end == End::Click) {
            menu->aviclick();
        } else if (end == End::Timeout) {
            menu->TitleTicks = 1400;
            menu->Timer1Timer();
            EXPECT_TRUE(menu->DXDraw1->isHidden());
        } else {
            menu.reset();
        }
        EXPECT_FALSE(b.playing);
        EXPECT_FALSE(b.alive);
        EXPECT_EQ(script.calls().back(), "ReleaseDevice");
        if (menu) {
            menu->nextMovieFrame();
            menu->Timer1Timer();
            EXPECT_EQ(script.liveBuffers(), 0);
        }
        EXPECT_TRUE(box.texts.empty());
    }
}

// The pictures follow the clock at the movie's own frame rate, so they keep
// time with the sound: a late look skips frames, an early one shows none, and
// after the last frame its picture stays.
TEST(TitleMenuMovie, PicturesKeepTheMoviesOwnTime) {
    for (int fps : {15, 30}) {
        SCOPED_TRACE(fps);
        Folders folders(Movie::WithSound, fps, 20);
        ScriptedSound script;
        rvtest::CapturedBoxes box;
        rv::TitleMenu menu;
        menu.ProgramDir = folders.program.path();
        std::int64_t now = 5000;
        menu.MovieClock = [&] { return now; };
        menu.FormCreate();
        auto shown = [&] { return rvtest::frameNumberOf(menu.DXDraw1->pixmap().toImage()); };
        menu.nextMovieFrame();
        EXPECT_EQ(shown(), 0);
        EXPECT_TRUE(script.buffer(1).playing);
        // At the first millisecond of frame f (and half a frame before frame 1).
        auto at = [&](int f) { return 5000 + (std::int64_t(f) * 1000 + fps - 1) / fps; };
        const struct {
            std::int64_t time;
            int frame;
        } steps[] = {{5000 + 500 / fps, 0}, {at(1), 1}, {at(1) + 1, 1}, {at(7), 7}, {at(19), 19}, {at(20), 19},
                     {at(60), 19}};
        for (const auto& step : steps) {
            now = step.time;
            menu.nextMovieFrame();
            EXPECT_EQ(shown(), step.frame) << "at " << step.time - 5000 << " ms";
        }
        EXPECT_EQ(std::count(script.calls().begin(), script.calls().end(), "Play #1 once"), 1);
    }
}

// On OpenAL's loopback output the movie's tone is heard from the first frame
// on, and the click ends it and gives up the device.
TEST(TitleMenuMovie, OnARealDeviceTheToneSoundsUntilTheClick) {
    Folders folders(Movie::WithSound);
    rvtest::CapturedBoxes box;
    rv::ds::setDeviceFactory({});
    rv::ds::openal::useLoopback(22050, 1);
    auto level = [] {
        const std::vector<float> out = rv::ds::openal::renderLoopback(2205);
        double sum = 0;
        for (float v : out) sum += double(v) * v;
        return out.empty() ? -1.0 : std::sqrt(sum / double(out.size()));
    };
    {
        rv::TitleMenu menu;
        menu.ProgramDir = folders.program.path();
        menu.FormCreate();
        ASSERT_TRUE(rv::ds::openal::deviceOpen());
        EXPECT_LT(level(), 1e-4) << "nothing before the first frame";
        menu.nextMovieFrame();
        EXPECT_NEAR(level(), 0.5 / std::sqrt(2.0), 0.05);
        menu.aviclick();
        EXPECT_FALSE(rv::ds::openal::deviceOpen());
    }
    rv::ds::openal::useDefaultOutput();
}

// A title picture that does not load: its error box stands while the timer
// ticks on, and the menu that grows to 640 x 480 meanwhile is centred on the
// screen all the same.
TEST(TitleMenuPlace, AfterATitlePictureErrorTheMenuIsCentred) {
    rvtest::TempDir data, program;
    rvtest::ScopedCwd cwd(data.path());
    rv::TitleMenu menu;
    menu.ProgramDir = program.path();
    int boxes = 0;
    const rv::MessageBoxHandler old = rv::setMessageBoxHandler([&](QWidget*, rv::MessageKind, const QString&) {
        ++boxes;
        menu.Timer1Timer();  // the tick that comes while the box stands
    });
    menu.FormCreate();
    menu.show();
    rv::setMessageBoxHandler(old);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(menu.size(), QSize(640, 480));
    const QRect area = menu.screen()->availableGeometry();
    EXPECT_EQ(menu.pos(), QPoint(area.x() + (area.width() - 640) / 2, area.y() + (area.height() - 480) / 2));
}

// The route buttons' rounded corners show the title picture, and their
// captions stand clear of the alternate-train overlays laid over their left
// ends: no white caption pixel lies under an overlay.
TEST(TitleMenuPictures, RouteCaptionsStandClearOfTheOverlaysAndCornersShowThrough) {
    rv::TitleMenu menu;
    const struct {
        const char* name;
        rv::PictureButton* route;
        rv::PictureButton* overlay;
    } cases[] = {{"Train1", menu.Train1, nullptr},
                 {"Train2", menu.Train2, menu.TrainA},
                 {"Train3", menu.Train3, menu.TrainB},
                 {"train4", menu.train4, menu.TrainC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage face = c.route->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(face.size(), c.route->size());
        EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(face.pixel(face.width() - 1, face.height() - 1)), 0);
        const int covered = c.overlay ? c.overlay->geometry().right() - c.route->x() : 52;
        if (c.overlay) {
            EXPECT_EQ(c.overlay->y(), c.route->y());
        }
        int captionLeft = face.width();
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                if (face.pixel(x, y) == qRgb(255, 255, 255)) captionLeft = std::min(captionLeft, x);
        EXPECT_LT(captionLeft, face.width()) << "the caption is drawn";
        EXPECT_GT(captionLeft, covered);
    }
}

}  // namespace
