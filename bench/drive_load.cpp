// The load of a demo drive through the drive session (the readers, pictures,
// video and sounds on the scripted device), and its end: the wait between the
// click on a route and the driving form. The goal is well under a second.
// RV_DEMO_DATA names a data folder to load (for example build/demo, the full
// set scripts/run makes); without it a small set is generated first.
#include <benchmark/benchmark.h>


#include "tests/support/headless_drive.h"
#include "bench/demo_data.h"

namespace {

using rvbench::demoData;

void BM_LoadAndEndADrive(benchmark::State& state) {
    rvtest::ScopedCwd cwd(demoData());
    const int route = static_cast<int>(state.range(0));
    for (auto _ : state) {
        rvtest::HeadlessDrive d(route);
        benchmark::DoNotOptimize(d.state().FramePos);
        d.end();
    }
}
BENCHMARK(BM_LoadAndEndADrive)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return rvbench::runDriveBenchmarks(argc, argv); }
