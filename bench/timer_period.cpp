// The multimedia timer's period error over 1000 ticks: for each tick the interval
// since the one before it against the period, and its lateness against its absolute
// deadline (the grid start + k periods); median and 99th percentile of each, and
// the deadlines skipped because the machine was too busy to meet them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "components/MMTimer.h"

namespace {

constexpr int kTicks = 1000;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_TimerPeriod(benchmark::State& state) {
    const uint32_t period = uint32_t(state.range(0));
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        std::vector<Clock::time_point> ticks;
        ticks.reserve(kTicks + 1);
        std::mutex mutex;
        std::atomic<bool> done{false};
        rv::TMMTimer timer;
        timer.SetDelay(period);
        timer.OnTimer = [&](QObject*) {
            std::lock_guard lock(mutex);
            if (ticks.size() <= size_t(kTicks)) ticks.push_back(Clock::now());
            if (ticks.size() > size_t(kTicks)) done = true;
        };
        const Clock::time_point start = Clock::now();
        timer.Start();
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        timer.Stop();

        std::vector<double> interval, lateness;
        for (size_t k = 1; k < ticks.size(); ++k) {
            const double gap = std::chrono::duration<double, std::micro>(ticks[k] - ticks[k - 1]).count();
            interval.push_back(std::fabs(gap - 1000.0 * period));
        }
        // Deadlines that a loaded machine made the timer skip move later ticks to later
        // grid points; lateness is measured against the grid point just before a tick.
        const double periodUs = 1000.0 * period;
        double lastGrid = 0;
        for (const auto& t : ticks) {
            const double since = std::chrono::duration<double, std::micro>(t - start).count();
            lateness.push_back(std::fmod(since, periodUs));
            lastGrid = std::floor(since / periodUs);
        }
        state.counters["skipped"] = lastGrid - double(ticks.size());
        state.counters["interval_err_median_us"] = percentile(interval, 0.5);
        state.counters["interval_err_p99_us"] = percentile(interval, 0.99);
        state.counters["late_median_us"] = percentile(lateness, 0.5);
        state.counters["late_p99_us"] = percentile(lateness, 0.99);
    }
}

BENCHMARK(BM_TimerPeriod)->Arg(33)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
