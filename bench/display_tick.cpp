// One display tick with every step built, on a demo drive under way: the
// train runs under power between stations with the value window filled,
// its sounds on OpenAL's loopback device. The tick runs ten times a second on
// the main thread; the goal is a few tens of microseconds. Beside it the idle
// drawing of the cab view's frame while the train runs, on films of the view's
// size and of users' sizes.
// RV_DEMO_DATA names a data folder (for example build/demo); without it a
// small set is generated first.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>

#include "platform/paths.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/drive_video.h"
#include "simulator/core/train/physics_tick.h"
#include "tests/support/avi_writer.h"
#include "tests/support/headless_drive.h"
#include "bench/demo_data.h"

namespace {

using rvbench::demoData;

// Off at the departure time (the driver shuts the doors on a one-man line), then
// under power to about 40 km/h, the sounds rendered on the way.
void getUnderWay(rvtest::HeadlessDrive& d) {
    rv::DriveState& s = d.state();
    auto step = [&] { d.advanceHeard(100); };
    d.start();
    for (int i = 0; i < 3000 && !s.StationDone[0]; ++i) step();
    if (d.route().OneMan == 1 && s.DoorsOpen) d.typeKey('d');
    for (int i = 0; i < 200 && s.DoorsOpen; ++i) step();
    d.typeKey('5');
    for (int i = 0; i < 20 && s.PowerHandle < 4; ++i) d.typeKey('8');
    for (int i = 0; i < 600 && rv::fixedToReal(s.Speed) < 40; ++i) step();
}

// The idle drawing while the train runs: the frame of the train's position decoded
// into the frame bitmap, the whole picture stretched to the 480 x 240 cab view, and
// painted into the view as the cab view paints itself, after every physics tick.
// On the demo's film (480 x 240, the view's size) and on the same film at 640 x 480
// and 1280 x 720 in its place, as users film.
void BM_DrawWhileDriving(benchmark::State& state) {
    rvtest::ScopedCwd cwd(demoData());
    rvtest::HeadlessDrive d(0, false, rvtest::HeadlessDrive::Output::Loopback);
    const std::filesystem::path film =
        std::filesystem::absolute(rv::resolveDataPath("movie\\" + d.route().DataName + ".avi"));
    const int width = int(state.range(0)), height = int(state.range(1));
    static rvtest::TempDir scratch;
    std::filesystem::path file = film;
    if (width != 480) {
        file = scratch.path() / ("film_" + std::to_string(height) + ".avi");
        rvtest::AviSpec shape;
        shape.encoder = "mpeg4";
        shape.from = film;
        shape.fromWidth = width;
        shape.fromHeight = height;
        shape.gop = 30;
        std::string error;
        if (!std::filesystem::exists(file) && !rvtest::writeNumberedAvi(file, shape, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    rv::AviVideo video;
    if (!video.open(file)) {
        state.SkipWithError("the film does not open");
        return;
    }
    getUnderWay(d);
    const std::int32_t from = d.state().FramePos;
    const QSize view(480, 240);
    QImage frame(view, QImage::Format_RGB32), shown(view, QImage::Format_RGB32);
    frame.fill(Qt::black);
    int drawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rv::physicsTimerTick();  // the train moves on by a frame or so
        const std::int32_t at = d.state().FramePos;
        state.ResumeTiming();
        drawn += video.frame(at < video.frameCount() ? at : video.frameCount() - 1, frame, view);
        QPainter p(&shown);
        p.fillRect(shown.rect(), Qt::black);
        p.drawImage(QPoint(0, 0), frame);
    }
    state.SetLabel(std::to_string(width) + " x " + std::to_string(height));
    state.counters["drawn"] = drawn;
    state.counters["frames on"] = d.state().FramePos - from;
    state.counters["km/h"] = static_cast<double>(rv::fixedToReal(d.state().Speed));
}
// 600 frames: 20 s of drive at the filming speed.
BENCHMARK(BM_DrawWhileDriving)
    ->Args({480, 240})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

void BM_DisplayTickUnderWay(benchmark::State& state) {
    rvtest::ScopedCwd cwd(demoData());
    rvtest::HeadlessDrive d(static_cast<int>(state.range(0)), false, rvtest::HeadlessDrive::Output::Loopback);
    rv::DriveState& s = d.state();
    getUnderWay(d);
    d.display().ValueWindowVisible = true;
    for (auto _ : state) {
        // The three physics ticks between two display ticks, not timed: they
        // move the train on and rebuild the forces the display tick adds to.
        state.PauseTiming();
        for (int i = 0; i < 3; ++i) rv::physicsTimerTick();
        state.ResumeTiming();
        benchmark::DoNotOptimize(d.session().displayTick());
    }
    state.counters["km/h"] = static_cast<double>(rv::fixedToReal(s.Speed));
}
// A thousand ticks: 100 s of drive, the train still under way.
BENCHMARK(BM_DisplayTickUnderWay)->DenseRange(0, 3)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return rvbench::runDriveBenchmarks(argc, argv); }
