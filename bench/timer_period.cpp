// The multimedia timer's period error over 1000 ticks: for each tick the interval
// since the one before it against the period, and its lateness against its absolute
// deadline (the grid start + k periods); median and 99th percentile of each, and
// the deadlines skipped because the machine was too busy to meet them. The
// scheduling the timer thread got is reported ("realtime" 1 or 0). Beside it, in the
// same run, the kernel's own timer: a thread sleeping to absolute deadlines, at
// normal and at real-time priority.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "components/MMTimer.h"
#include "platform/mmsystem.h"

namespace {

constexpr int kTicks = 1000;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void report(benchmark::State& state, const std::vector<Clock::time_point>& ticks, Clock::time_point start,
            uint32_t period) {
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

void BM_TimerPeriod(benchmark::State& state) {
    const uint32_t period = uint32_t(state.range(0));
    for (auto _ : state) {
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
        report(state, ticks, start, period);
        state.counters["realtime"] = rv::lastTimerScheduling() == rv::TimerScheduling::RealTime ? 1 : 0;
    }
}

// The kernel's timer alone: one thread sleeping to absolute deadlines.
void BM_KernelTimer(benchmark::State& state) {
    const uint32_t period = uint32_t(state.range(0));
    const bool realTime = state.range(1) != 0;
    for (auto _ : state) {
        std::vector<Clock::time_point> ticks;
        ticks.reserve(kTicks + 1);
        bool gotRealTime = false;
        const Clock::time_point start = Clock::now();
        std::thread t([&] {
            if (realTime) {
                sched_param p{};
                p.sched_priority = rv::kTimerRealTimePriority;
                gotRealTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
            }
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (int k = 0; k <= kTicks; ++k) {
                next.tv_nsec += long(period) * 1'000'000;
                while (next.tv_nsec >= 1'000'000'000) {
                    next.tv_nsec -= 1'000'000'000;
                    ++next.tv_sec;
                }
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
                }
                ticks.push_back(Clock::now());
            }
        });
        t.join();
        report(state, ticks, start, period);
        state.counters["realtime"] = gotRealTime ? 1 : 0;
    }
}

BENCHMARK(BM_TimerPeriod)->Arg(33)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_KernelTimer)->Args({33, 0})->Args({33, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
