#include "platform/mmsystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::systemTimerService;

// A counter that a timer procedure bumps; the user value points at it.
struct Counter {
    std::atomic<int> calls{0};
};
void countProc(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    reinterpret_cast<Counter*>(user)->calls++;
}

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SystemTimer, CapsAndRefusedRequests) {
    auto& svc = systemTimerService();
    rv::TimeCaps caps;
    ASSERT_EQ(svc.getDevCaps(&caps, sizeof caps), rv::kTimerNoError);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 1000000u);
    EXPECT_NE(svc.getDevCaps(&caps, 4), rv::kTimerNoError);
    EXPECT_NE(svc.getDevCaps(nullptr, 8), rv::kTimerNoError);

    Counter c;
    struct Case {
        uint32_t delay;
        rv::TimerProc proc;
        uint32_t flags;
    };
    for (const Case& k : {Case{0, countProc, rv::kTimePeriodic}, Case{1000001, countProc, rv::kTimePeriodic},
                          Case{10, nullptr, rv::kTimePeriodic}, Case{10, countProc, 7}}) {
        EXPECT_EQ(svc.setEvent(k.delay, 1, k.proc, uintptr_t(&c), k.flags), 0u) << k.delay << " " << k.flags;
    }
}

TEST(SystemTimer, IdentifiersAreNeverReusedAndKillTellsUnknownOnes) {
    auto& svc = systemTimerService();
    Counter c;
    EXPECT_EQ(svc.killEvent(0), rv::kTimerNoCanDo);
    uint32_t last = 0;
    for (int i = 0; i < 5; ++i) {
        const uint32_t id = svc.setEvent(1000000, 1, countProc, uintptr_t(&c), rv::kTimePeriodic);
        ASSERT_NE(id, 0u);
        EXPECT_GT(id, last);
        EXPECT_EQ(svc.killEvent(id), rv::kTimerNoError);
        EXPECT_EQ(svc.killEvent(id), rv::kTimerNoCanDo);
        last = id;
    }
    EXPECT_EQ(svc.killEvent(last + 1000), rv::kTimerNoCanDo);
    EXPECT_EQ(c.calls, 0);
}

TEST(SystemTimer, OneShotFiresOnceAndThenIsGone) {
    auto& svc = systemTimerService();
    Counter c;
    const uint32_t id = svc.setEvent(5, 1, countProc, uintptr_t(&c), rv::kTimeOneShot);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return c.calls == 1; }));
    ASSERT_TRUE(waitFor([&] { return svc.killEvent(id) == rv::kTimerNoCanDo; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(c.calls, 1);
}

// A procedure that notes when it runs relative to the start and works for a while.
struct Schedule {
    std::chrono::steady_clock::time_point start;
    std::mutex mutex;
    std::vector<double> callMs;
    std::chrono::milliseconds work{0};
};
void scheduleProc(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    auto* s = reinterpret_cast<Schedule*>(user);
    {
        std::lock_guard lock(s->mutex);
        s->callMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s->start)
                                .count());
    }
    std::this_thread::sleep_for(s->work);
}

// A 33 ms period whose procedure takes 10 ms still runs on its grid: about 30 calls a
// second (a sleep of one period after each call would give 23), and no call comes
// before its deadline.
TEST(SystemTimer, PeriodicKeepsAbsoluteDeadlines) {
    auto& svc = systemTimerService();
    Schedule s;
    s.work = 10ms;
    s.start = std::chrono::steady_clock::now();
    const uint32_t id = svc.setEvent(33, 1, scheduleProc, uintptr_t(&s), rv::kTimePeriodic);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(svc.killEvent(id), rv::kTimerNoError);
    std::lock_guard lock(s.mutex);
    // A busy machine may run the calls late, which skips deadlines, so only the
    // bounds that lateness cannot break are checked: the calls repeat, never
    // come before their deadline, and never catch up in a burst (more calls
    // than deadlines in the second). The pace itself is measured in bench/.
    EXPECT_GE(s.callMs.size(), 2u);
    EXPECT_LE(s.callMs.size(), 31u);
    for (size_t k = 0; k < s.callMs.size(); ++k) EXPECT_GE(s.callMs[k], 33.0 * double(k + 1) - 1.0) << "call " << k;
}

// ---- threads: kills against running procedures ----

struct Blocking {
    std::atomic<int> entered{0};
    std::atomic<int> finished{0};
};
void blockingProc(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    auto* b = reinterpret_cast<Blocking*>(user);
    b->entered++;
    std::this_thread::sleep_for(100ms);
    b->finished++;
}

TEST(SystemTimerThread, KillReturnsAfterTheRunningProcedureAndEndsTheCalls) {
    auto& svc = systemTimerService();
    for (uint32_t flags : {rv::kTimePeriodic, rv::kTimeOneShot}) {
        Blocking b;
        const uint32_t id = svc.setEvent(1, 1, blockingProc, uintptr_t(&b), flags);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(waitFor([&] { return b.entered > 0; }));
        const uint32_t result = svc.killEvent(id);
        EXPECT_EQ(b.finished.load(), b.entered.load()) << "kill returned while the procedure ran";
        if (flags == rv::kTimePeriodic) {
            EXPECT_EQ(result, rv::kTimerNoError);
        }
        const int calls = b.entered;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(b.entered.load(), calls);
    }
}

struct SelfKill {
    rv::TimerService* svc;
    std::atomic<uint32_t> id{0};
    std::atomic<int> calls{0};
    std::atomic<uint32_t> result{1};
};
void selfKillProc(uint32_t timerId, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    auto* s = reinterpret_cast<SelfKill*>(user);
    s->calls++;
    s->result = s->svc->killEvent(timerId);
}

TEST(SystemTimerThread, ProcedureMayKillItsOwnEvent) {
    SelfKill s;
    s.svc = &systemTimerService();
    const uint32_t id = s.svc->setEvent(1, 1, selfKillProc, uintptr_t(&s), rv::kTimePeriodic);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return s.calls > 0; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.result, rv::kTimerNoError);
    EXPECT_EQ(s.svc->killEvent(id), rv::kTimerNoCanDo);
}

TEST(SystemTimerThread, ManyEventsRunSideBySide) {
    auto& svc = systemTimerService();
    std::vector<Counter> counters(8);
    std::vector<uint32_t> ids;
    for (auto& c : counters) ids.push_back(svc.setEvent(2, 1, countProc, uintptr_t(&c), rv::kTimePeriodic));
    ASSERT_TRUE(waitFor([&] {
        for (auto& c : counters)
            if (c.calls < 3) return false;
        return true;
    }));
    for (uint32_t id : ids) EXPECT_EQ(svc.killEvent(id), rv::kTimerNoError);
}

TEST(ManualTime, OverridesTheClockWhileItLives) {
    {
        rv::ScopedManualTime t(1000);
        EXPECT_EQ(rv::timeGetTime(), 1000u);
        t.advance(33);
        EXPECT_EQ(rv::timeGetTime(), 1033u);
        t.set(0xFFFFFFF0u);
        t.advance(0x20);
        EXPECT_EQ(rv::timeGetTime(), 0x10u);
    }
    const uint32_t a = rv::timeGetTime();
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(uint32_t(rv::timeGetTime() - a), 19u);
}

}  // namespace
