/*
 * Tests TMMTimer against a ManualTimerService that records each call and fires events on demand,
 * and against the real service for timing and threads. They check that construction begins a
 * period, destruction ends it, and delay and resolution are clamped to the device range. They also
 * cover when Start refuses, how periodic and one-shot events behave, and what Stop returns. The
 * thread tests check that Stop and destruction wait for a running handler, and that a handler may
 * stop its own timer.
 */
#include "components/MMTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Call = rv::ManualTimerService::Call;
using rv::TMMTimer;

size_t countCalls(const rv::ManualTimerService& svc, Call call) {
    size_t n = 0;
    // The bool comparison adds 0 or 1 for each recorded call.
    for (const auto& r : svc.calls()) n += r.call == call;
    return n;
}

TEST(MMTimer, NewComponentHoldsTheDeviceRangeAndThePeriodRequest) {
    // Device range from 10 to 500: a new timer takes the maximum as its delay and the minimum as
    // its resolution.
    rv::ManualTimerService svc({10, 500});
    {
        TMMTimer t(nullptr, svc);
        EXPECT_EQ(t.Delay(), 500u);
        EXPECT_EQ(t.Resolution(), 10u);
        EXPECT_EQ(t.EventType(), rv::PERIODIC);
        EXPECT_FALSE(t.Running());
        auto calls = svc.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].call, Call::GetDevCaps);
        EXPECT_EQ(calls[0].a, 8u);
        EXPECT_EQ(calls[1].call, Call::BeginPeriod);
        // The period is begun with the minimum resolution, and the same value is ended when the
        // timer leaves scope.
        EXPECT_EQ(calls[1].a, 10u);
    }
    auto calls = svc.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].call, Call::EndPeriod);
    EXPECT_EQ(calls[2].a, 10u);
}

TEST(MMTimer, SettersClampToTheDeviceRange) {
    rv::ManualTimerService svc({10, 500});
    TMMTimer t(nullptr, svc);
    const struct {
        uint32_t in, stored;
    } cases[] = {{0, 10}, {9, 10}, {10, 10}, {33, 33}, {500, 500}, {501, 500},
                 {std::numeric_limits<uint32_t>::max(), 500}, {0x80000000u, 500}};
    for (const auto& c : cases) {
        t.SetDelay(c.in);
        t.SetResolution(c.in);
        EXPECT_EQ(t.Delay(), c.stored) << c.in;
        EXPECT_EQ(t.Resolution(), c.stored) << c.in;
    }
}

TEST(MMTimer, DrivingFormSettingsSurviveTheClampOnTheRealDevice) {
    TMMTimer t;
    t.SetEventType(rv::PERIODIC);
    t.SetDelay(33);
    t.SetResolution(65535);
    // Both settings are expected to survive unchanged, so the real device's range must include 33
    // and 65535.
    EXPECT_EQ(t.Delay(), 33u);
    EXPECT_EQ(t.Resolution(), 65535u);
}

TEST(MMTimer, StartRefusals) {
    rv::ManualTimerService svc({1, 1000});
    TMMTimer t(nullptr, svc);
    // A timer without a handler refuses without asking the service, as the zero SetEvent count
    // shows.
    EXPECT_FALSE(t.Start()) << "no handler";
    EXPECT_EQ(countCalls(svc, Call::SetEvent), 0u);

    int fired = 0;
    t.OnTimer = [&](QObject*) { ++fired; };
    svc.refuseEvents(true);
    EXPECT_FALSE(t.Start()) << "refused by the service";
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(t.TimerId(), 0u);

    svc.refuseEvents(false);
    t.SetDelay(33);
    t.SetResolution(5);
    ASSERT_TRUE(t.Start());
    const uint32_t first = t.TimerId();
    auto set = svc.calls().back();
    EXPECT_EQ(set.call, Call::SetEvent);
    EXPECT_EQ(set.a, 33u);
    EXPECT_EQ(set.b, 5u);
    EXPECT_EQ(set.flags, rv::kTimePeriodic);

    EXPECT_FALSE(t.Start()) << "already running";
    // Two SetEvent calls, the refused one and the successful one, so the already-running refusal
    // makes no new service call.
    EXPECT_EQ(countCalls(svc, Call::SetEvent), 2u);
    EXPECT_EQ(t.TimerId(), first);
    EXPECT_TRUE(svc.isLive(first));
    EXPECT_TRUE(svc.fire(first));
    EXPECT_EQ(fired, 1);
}

TEST(MMTimer, PeriodicCallsTheHandlerWithTheComponentUntilStopped) {
    rv::ManualTimerService svc;
    TMMTimer t(nullptr, svc);
    QObject* sender = nullptr;
    int fired = 0;
    t.OnTimer = [&](QObject* s) {
        sender = s;
        ++fired;
    };
    ASSERT_TRUE(t.Start());
    const uint32_t id = t.TimerId();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(svc.fire(id));
    EXPECT_EQ(fired, 3);
    // The handler receives the timer itself as sender.
    EXPECT_EQ(sender, &t);
    EXPECT_TRUE(t.Running());
    EXPECT_TRUE(t.Stop());
    EXPECT_FALSE(t.Running());
    // After Stop the identifier is no longer live, so the service cannot fire it.
    EXPECT_FALSE(svc.fire(id));
}

TEST(MMTimer, OneShotEndsAfterItsHandler) {
    rv::ManualTimerService svc;
    TMMTimer t(nullptr, svc);
    t.SetEventType(rv::ONESHOT);
    bool runningInside = false, startInside = true;
    t.OnTimer = [&](QObject*) {
        runningInside = t.Running();
        startInside = t.Start();
    };
    ASSERT_TRUE(t.Start());
    const uint32_t first = t.TimerId();
    EXPECT_EQ(svc.calls().back().flags, rv::kTimeOneShot);
    ASSERT_TRUE(svc.fire(first));
    EXPECT_TRUE(runningInside);
    // Inside a one-shot's handler the timer still counts as running, so Start is refused; once the
    // handler returns, Running is false.
    EXPECT_FALSE(startInside);
    EXPECT_FALSE(t.Running());
    EXPECT_FALSE(t.Stop()) << "the fired one-shot is gone";

    ASSERT_TRUE(t.Start());
    // Restarting after a one-shot gets a new identifier from the service.
    EXPECT_NE(t.TimerId(), first);
}

TEST(MMTimer, StopAlwaysAsksTheServiceWithTheLastIdentifier) {
    rv::ManualTimerService svc;
    TMMTimer t(nullptr, svc);
    EXPECT_FALSE(t.Stop()) << "never started: identifier 0";
    EXPECT_EQ(svc.calls().back().call, Call::KillEvent);
    EXPECT_EQ(svc.calls().back().a, 0u);

    t.OnTimer = [](QObject*) {};
    ASSERT_TRUE(t.Start());
    const uint32_t id = t.TimerId();
    EXPECT_TRUE(t.Stop());
    EXPECT_FALSE(t.Stop());
    auto last = svc.calls().back();
    EXPECT_EQ(last.call, Call::KillEvent);
    EXPECT_EQ(last.a, id);
    // A second Stop resends the same identifier, and the service answers kTimerNoCanDo because
    // that event is already gone.
    EXPECT_EQ(last.result, rv::kTimerNoCanDo);
    EXPECT_FALSE(t.Running());
}

TEST(MMTimer, DestroyingARunningTimerStopsItBeforeReleasingThePeriod) {
    rv::ManualTimerService svc;
    uint32_t id = 0;
    {
        auto owner = std::make_unique<QObject>();
        // Owned by its QObject parent, so leaving the scope deletes it and runs its destructor.
        auto* t = new TMMTimer(owner.get(), svc);  // freed with its owner
        t->OnTimer = [](QObject*) {};
        ASSERT_TRUE(t->Start());
        id = t->TimerId();
    }
    auto calls = svc.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].call, Call::KillEvent);
    EXPECT_EQ(calls[calls.size() - 2].a, id);
    EXPECT_EQ(calls.back().call, Call::EndPeriod);
    EXPECT_FALSE(svc.isLive(id));
}

// On the real service: a 33 ms periodic handler keeps its schedule.
TEST(MMTimer, RealPeriodicTimerKeepsItsSchedule) {
    TMMTimer t;
    t.SetDelay(33);
    std::atomic<int> fired{0};
    t.OnTimer = [&](QObject*) {
        fired++;
        std::this_thread::sleep_for(5ms);
    };
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.Start());
    EXPECT_TRUE(rvtest::waitUntil([&] { return fired >= 10; })) << fired << " ticks";
    EXPECT_TRUE(t.Stop());
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    // Lateness on a busy machine only skips deadlines: the ticks repeat and
    // never outnumber the deadlines that passed while the timer ran (no burst
    // after a late one). The test thread itself may wake late, so the count of
    // deadlines comes from the time that really passed.
    const int n = fired;
    // For example, 400 ms of running allows at most 400 / 33 + 1 = 13 ticks; the handler's 5 ms
    // sleep stays well under the 33 ms period.
    EXPECT_LE(n, ran.count() / 33 + 1) << "in " << ran.count() << " ms";
}

// ---- threads ----

TEST(MMTimerThread, StopReturnsAfterTheRunningHandler) {
    TMMTimer t;
    t.SetDelay(1);
    std::atomic<int> entered{0}, finished{0};
    t.OnTimer = [&](QObject*) {
        entered++;
        std::this_thread::sleep_for(80ms);
        finished++;
    };
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(rvtest::waitUntil([&] { return entered > 0; }));
    EXPECT_TRUE(t.Stop());
    // With a 1 ms delay and an 80 ms handler, equal counts mean Stop waited for the handler in
    // progress; the count staying the same afterwards means no tick followed.
    EXPECT_EQ(finished.load(), entered.load());
    const int calls = entered;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(entered.load(), calls);
    EXPECT_FALSE(t.Running());
}

TEST(MMTimerThread, HandlerMayStopItsOwnTimer) {
    TMMTimer t;
    t.SetDelay(1);
    std::atomic<int> fired{0};
    std::atomic<bool> stopped{false};
    t.OnTimer = [&](QObject*) {
        fired++;
        stopped = t.Stop();
    };
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(rvtest::waitUntil([&] { return fired > 0; }));
    std::this_thread::sleep_for(30ms);
    // A single call after a further 30 ms shows that the Stop made inside the handler took effect
    // without blocking on its own handler.
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(t.Running());
}

TEST(MMTimerThread, RealOneShotClearsRunningAndRestarts) {
    TMMTimer t;
    t.SetEventType(rv::ONESHOT);
    t.SetDelay(2);
    std::atomic<int> fired{0};
    t.OnTimer = [&](QObject*) { fired++; };
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(t.Start());
        // Each round needs the previous one-shot to have cleared Running before Start succeeds
        // again.
        ASSERT_TRUE(rvtest::waitUntil([&] { return !t.Running(); }));
        EXPECT_EQ(fired, round);
    }
}

TEST(MMTimerThread, DestroyWhileRunningWaitsForTheHandler) {
    std::atomic<int> entered{0}, finished{0};
    {
        TMMTimer t;
        t.SetDelay(1);
        t.OnTimer = [&](QObject*) {
            entered++;
            std::this_thread::sleep_for(50ms);
            finished++;
        };
        ASSERT_TRUE(t.Start());
        ASSERT_TRUE(rvtest::waitUntil([&] { return entered > 0; }));
    }
    // Equal counts show that the destructor waited for the 50 ms handler to finish.
    EXPECT_EQ(finished.load(), entered.load());
}

}  // namespace
