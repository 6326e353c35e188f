#include "platform/mmsystem.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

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
    ASSERT_TRUE(rvtest::waitUntil([&] { return c.calls == 1; }));
    ASSERT_TRUE(rvtest::waitUntil([&] { return svc.killEvent(id) == rv::kTimerNoCanDo; }));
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

// A 33 ms period whose procedure takes 10 ms runs on its grid: no call comes
// before its deadline, and late calls never catch up in a burst.
TEST(SystemTimer, PeriodicKeepsAbsoluteDeadlines) {
    auto& svc = systemTimerService();
    Schedule s;
    s.work = 10ms;
    s.start = std::chrono::steady_clock::now();
    const uint32_t id = svc.setEvent(33, 1, scheduleProc, uintptr_t(&s), rv::kTimePeriodic);
    ASSERT_NE(id, 0u);
    const bool repeated = rvtest::waitUntil([&] {
        std::lock_guard lock(s.mutex);
        return s.callMs.size() >= 10;
    });
    ASSERT_EQ(svc.killEvent(id), rv::kTimerNoError);
    const double ranMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s.start).count();
    std::lock_guard lock(s.mutex);
    // A busy machine may run the calls late, which skips deadlines, so only the
    // bounds that lateness cannot break are checked: the calls repeat, never
    // come before their deadline, and never outnumber the deadlines in the time
    // the event really ran (however late the test thread woke to end it). The
    // pace is measured in bench/.
    EXPECT_TRUE(repeated) << s.callMs.size() << " calls";
    // Each call may come up to 1 ms before its deadline (the check below).
    EXPECT_LE(double(s.callMs.size()), (ranMs + 1.0) / 33.0) << "in " << ranMs << " ms";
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
        ASSERT_TRUE(rvtest::waitUntil([&] { return b.entered > 0; }));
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
    ASSERT_TRUE(rvtest::waitUntil([&] { return s.calls > 0; }));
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
    ASSERT_TRUE(rvtest::waitUntil([&] {
        for (auto& c : counters)
            if (c.calls < 3) return false;
        return true;
    }));
    for (uint32_t id : ids) EXPECT_EQ(svc.killEvent(id), rv::kTimerNoError);
}

// Where the user may not have real-time scheduling. Each event's procedure notes
// the scheduling its thread really runs with; every message is counted.
struct SchedulingSeen {
    std::atomic<int> calls{0};
    std::atomic<int> realTimeCalls{0};
};
void schedulingProc(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    auto* seen = reinterpret_cast<SchedulingSeen*>(user);
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy != SCHED_OTHER) seen->realTimeCalls++;
    seen->calls++;
}

std::atomic<int> g_messages{0};
void countMessage(QtMsgType, const QMessageLogContext&, const QString&) { g_messages++; }

// What a run of one periodic event on the system's timer saw. Messages are Qt's
// and whatever reached stderr, which goes to a file of its own meanwhile.
struct RefusedRun {
    bool ran = false;
    int realTimeCalls = 0;
    int messages = 0;
    rv::TimerScheduling reported = rv::TimerScheduling::RealTime;
};
RefusedRun runOneEvent() {
    RefusedRun run;
    SchedulingSeen seen;
    g_messages = 0;
    const int err = memfd_create("stderr", MFD_CLOEXEC), saved = dup(STDERR_FILENO);
    if (err < 0 || saved < 0 || dup2(err, STDERR_FILENO) < 0) return run;
    const QtMessageHandler old = qInstallMessageHandler(countMessage);
    auto& svc = systemTimerService();
    const uint32_t id = svc.setEvent(2, 1, schedulingProc, uintptr_t(&seen), rv::kTimePeriodic);
    run.ran = id != 0 && rvtest::waitUntil([&] { return seen.calls >= 3; });
    if (id != 0) svc.killEvent(id);
    qInstallMessageHandler(old);
    dup2(saved, STDERR_FILENO);
    struct stat written {};
    run.messages = g_messages + (fstat(err, &written) == 0 && written.st_size == 0 ? 0 : 1);
    close(saved);
    close(err);
    run.realTimeCalls = seen.realTimeCalls;
    run.reported = rv::lastTimerScheduling();
    return run;
}

bool refuseRealTime(int) { return false; }

TEST(SystemTimerThread, RefusedRealTimeKeepsNormalSchedulingWithoutAMessage) {
    const rv::RealTimeRequest before = rv::setRealTimeRequest(refuseRealTime);
    const RefusedRun run = runOneEvent();
    rv::setRealTimeRequest(before);
    EXPECT_TRUE(run.ran) << "the procedure was not called";
    EXPECT_EQ(run.realTimeCalls, 0);
    EXPECT_EQ(run.messages, 0);
    EXPECT_EQ(run.reported, rv::TimerScheduling::Normal);
}

// The same with the kernel's own answer, in a child that has neither a real-time
// priority limit above 0 nor the capability that overrides it (as root has).
enum ChildFailure { kChildStillPrivileged = 2, kChildNoCalls, kChildRealTimeThread, kChildMessage, kChildReported };

void dropNiceCapability() {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &head, data) != 0) return;
    const uint32_t bit = 1u << (CAP_SYS_NICE % 32);
    for (auto* set : {&data[CAP_SYS_NICE / 32].effective, &data[CAP_SYS_NICE / 32].permitted,
                      &data[CAP_SYS_NICE / 32].inheritable})
        *set &= ~bit;
    syscall(SYS_capset, &head, data);
}

[[noreturn]] void runWithoutRealTimeRights() {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0) std::_Exit(kChildStillPrivileged);
    dropNiceCapability();
    sched_param probe{};
    probe.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &probe) == 0) std::_Exit(kChildStillPrivileged);
    const RefusedRun run = runOneEvent();
    if (!run.ran) std::_Exit(kChildNoCalls);
    if (run.realTimeCalls != 0) std::_Exit(kChildRealTimeThread);
    if (run.messages != 0) std::_Exit(kChildMessage);
    if (run.reported != rv::TimerScheduling::Normal) std::_Exit(kChildReported);
    std::_Exit(0);
}

TEST(SystemTimerThreadDeathTest, WithoutRealTimeRightsTheTimerRunsOnNormalScheduling) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWithoutRealTimeRights(), testing::ExitedWithCode(0), "");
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
