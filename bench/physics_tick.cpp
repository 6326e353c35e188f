// One physics tick plus one speed step of the display tick, on a small
// electric train running under power and on a diesel railcar.
#include <benchmark/benchmark.h>

#include "simulator/core/train/physics_tick.h"
#include "simulator/core/train/speed_integration.h"
#include "tests/support/physics_fixtures.h"

namespace {

void runTicks(benchmark::State& state, const rv::VehicleData& vehicle) {
    auto route = rvtest::testLine();
    rv::DriveState s = rvtest::readyToRun();
    rv::PhysicsLink link;
    link.VideoFrameCount = 100000;
    s.PowerHandle = s.PowerNotch = 4;
    s.Speed = 400000;
    s.FramePos = 100;
    s.PrecedingFrame = 400;
    for (auto _ : state) {
        // Hold the train at 40 km/h on the first filming row, so that every
        // iteration does the same work.
        s.Speed = 400000;
        s.FramePos = 100;
        rv::physicsTick(s, vehicle, *route, link);
        benchmark::DoNotOptimize(rv::integrateSpeed(s, vehicle));
    }
}

void BM_ElectricTickAndSpeedStep(benchmark::State& state) { runTicks(state, *rvtest::electricTrain()); }
void BM_DieselTickAndSpeedStep(benchmark::State& state) { runTicks(state, *rvtest::dieselRailcar()); }

BENCHMARK(BM_ElectricTickAndSpeedStep)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DieselTickAndSpeedStep)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
