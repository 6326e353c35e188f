// One display tick with every step built, on a demo drive under way: the
// train runs under power between stations with the value window filled,
// its sounds on OpenAL's loopback device. The tick runs ten times a second on
// the main thread; the goal is a few tens of microseconds.
// RV_DEMO_DATA names a data folder (for example build/demo); without it a
// small set is generated first.
#include <benchmark/benchmark.h>


#include "simulator/core/display_tick.h"
#include "simulator/core/train/physics_tick.h"
#include "tests/support/headless_drive.h"
#include "bench/demo_data.h"

namespace {

using rvbench::demoData;

void BM_DisplayTickUnderWay(benchmark::State& state) {
    rvtest::ScopedCwd cwd(demoData());
    rvtest::HeadlessDrive d(static_cast<int>(state.range(0)), false, rvtest::HeadlessDrive::Output::Loopback);
    rv::DriveState& s = d.state();
    d.start();
    // Off at the departure time (the driver shuts the doors on a one-man
    // line), then under power to about 40 km/h.
    for (int i = 0; i < 3000 && !s.StationDone[0]; ++i) d.advanceHeard(100);
    if (d.route().OneMan == 1 && s.DoorsOpen) d.typeKey('d');
    for (int i = 0; i < 200 && s.DoorsOpen; ++i) d.advanceHeard(100);
    d.typeKey('5');
    for (int i = 0; i < 20 && s.PowerHandle < 4; ++i) d.typeKey('8');
    for (int i = 0; i < 600 && rv::fixedToReal(s.Speed) < 40; ++i) d.advanceHeard(100);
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
