#include "platform/mmsystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unordered_map>

namespace rv {

namespace {

constexpr TimeCaps kSystemCaps{1, 1000000};
// A sleeping event thread wakes at least this often to notice that it was killed,
// so a killed thread with a long delay does not linger.
constexpr int64_t kWakeSliceNs = 20'000'000;

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleepUntilNs(int64_t deadline) {
    timespec ts{};
    ts.tv_sec = time_t(deadline / 1'000'000'000);
    ts.tv_nsec = long(deadline % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

std::atomic<TimerScheduling> g_lastScheduling{TimerScheduling::Normal};
std::atomic<RealTimeRequest> g_realTimeRequest{nullptr};

bool kernelRealTime(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

// Asks for real-time scheduling of the calling event thread, at a modest priority
// within what the user's limits allow; where they allow none the thread stays on
// normal scheduling, without a message.
TimerScheduling raiseEventThread() {
    const RealTimeRequest request = g_realTimeRequest.load();
    auto tryPriority = [request](int priority) {
        if (priority < sched_get_priority_min(SCHED_FIFO)) return false;
        priority = std::min(priority, sched_get_priority_max(SCHED_FIFO));
        return request ? request(priority) : kernelRealTime(priority);
    };
    if (tryPriority(kTimerRealTimePriority)) return TimerScheduling::RealTime;
    // An unprivileged user may have a lower real-time ceiling of their own.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < rlim_t(kTimerRealTimePriority) && tryPriority(int(limit.rlim_cur)))
        return TimerScheduling::RealTime;
    return TimerScheduling::Normal;
}

struct EventState {
    uint32_t id = 0;
    TimerProc proc = nullptr;
    uintptr_t user = 0;
    int64_t delayNs = 0;
    bool periodic = false;

    std::atomic<bool> killed{false};
    std::mutex mutex;
    std::condition_variable idle;
    bool inProc = false;      // guarded by mutex
    std::thread::id thread;   // guarded by mutex; set by the event thread itself
};

class SystemTimerService final : public TimerService {
public:
    uint32_t getDevCaps(TimeCaps* caps, uint32_t size) override {
        if (!caps || size != sizeof(TimeCaps)) return kTimerStruct;
        *caps = kSystemCaps;
        return kTimerNoError;
    }
    // Linux timers are as fine as the kernel makes them; there is nothing to raise.
    uint32_t beginPeriod(uint32_t periodMs) override { return inRange(periodMs) ? kTimerNoError : kTimerNoCanDo; }
    uint32_t endPeriod(uint32_t periodMs) override { return inRange(periodMs) ? kTimerNoError : kTimerNoCanDo; }

    uint32_t setEvent(uint32_t delayMs, uint32_t, TimerProc proc, uintptr_t user, uint32_t flags) override {
        if (!proc || !inRange(delayMs) || (flags != kTimeOneShot && flags != kTimePeriodic)) return 0;
        auto state = std::make_shared<EventState>();
        state->proc = proc;
        state->user = user;
        state->delayNs = int64_t(delayMs) * 1'000'000;
        state->periodic = flags == kTimePeriodic;
        {
            std::lock_guard lock(mutex_);
            if (nextId_ == 0) nextId_ = 1;  // after 2^32 events; 0 means failure
            state->id = nextId_++;
            live_[state->id] = state;
        }
        try {
            std::thread(&SystemTimerService::run, this, state, monotonicNs() + state->delayNs).detach();
        } catch (const std::system_error&) {
            std::lock_guard lock(mutex_);
            live_.erase(state->id);
            return 0;
        }
        return state->id;
    }

    uint32_t killEvent(uint32_t timerId) override {
        std::shared_ptr<EventState> state;
        {
            std::lock_guard lock(mutex_);
            auto it = live_.find(timerId);
            if (it == live_.end()) return kTimerNoCanDo;
            state = std::move(it->second);
            live_.erase(it);
        }
        state->killed = true;
        std::unique_lock lock(state->mutex);
        // From inside the event's own procedure: the procedure returns to a loop that
        // sees the kill; waiting here would wait for ourselves.
        if (state->thread == std::this_thread::get_id()) return kTimerNoError;
        state->idle.wait(lock, [&] { return !state->inProc; });
        return kTimerNoError;
    }

private:
    static bool inRange(uint32_t ms) { return ms >= kSystemCaps.wPeriodMin && ms <= kSystemCaps.wPeriodMax; }

    void run(std::shared_ptr<EventState> state, int64_t deadline) {
        g_lastScheduling = raiseEventThread();
        {
            std::lock_guard lock(state->mutex);
            state->thread = std::this_thread::get_id();
        }
        for (;;) {
            for (int64_t now = monotonicNs(); now < deadline; now = monotonicNs()) {
                if (state->killed) return;
                sleepUntilNs(std::min(deadline, now + kWakeSliceNs));
            }
            {
                std::lock_guard lock(state->mutex);
                if (state->killed) return;
                state->inProc = true;
            }
            state->proc(state->id, 0, state->user, 0, 0);
            {
                std::lock_guard lock(state->mutex);
                state->inProc = false;
            }
            state->idle.notify_all();
            if (!state->periodic) {
                std::lock_guard lock(mutex_);
                auto it = live_.find(state->id);
                if (it != live_.end() && it->second == state) live_.erase(it);
                return;
            }
            // The next deadline lies on the grid of the first one. A late call is
            // made at once; deadlines missed by more than a period are skipped, not
            // made up in a burst, and the grid stays where it was.
            deadline += state->delayNs;
            const int64_t behind = monotonicNs() - deadline;
            if (behind >= state->delayNs) deadline += behind / state->delayNs * state->delayNs;
        }
    }

    std::mutex mutex_;
    uint32_t nextId_ = 1;
    std::unordered_map<uint32_t, std::shared_ptr<EventState>> live_;
};

std::atomic<bool> g_manualTime{false};
std::atomic<uint32_t> g_manualNow{0};

}  // namespace

TimerService& systemTimerService() {
    // Never destroyed: event threads may still be winding down at exit.
    static auto* service = new SystemTimerService;
    return *service;
}

TimerScheduling lastTimerScheduling() { return g_lastScheduling.load(); }

RealTimeRequest setRealTimeRequest(RealTimeRequest request) { return g_realTimeRequest.exchange(request); }

uint32_t timeGetTime() {
    if (g_manualTime.load(std::memory_order_acquire)) return g_manualNow.load(std::memory_order_acquire);
    return uint32_t(uint64_t(monotonicNs() / 1'000'000));
}

ScopedManualTime::ScopedManualTime(uint32_t startMs) {
    g_manualNow = startMs;
    g_manualTime = true;
}
ScopedManualTime::~ScopedManualTime() { g_manualTime = false; }
void ScopedManualTime::set(uint32_t ms) { g_manualNow = ms; }
void ScopedManualTime::advance(uint32_t ms) { g_manualNow += ms; }

// ---- ManualTimerService ----

uint32_t ManualTimerService::getDevCaps(TimeCaps* caps, uint32_t size) {
    std::lock_guard lock(mutex_);
    uint32_t result = kTimerStruct;
    if (caps && size == sizeof(TimeCaps)) {
        *caps = caps_;
        result = kTimerNoError;
    }
    calls_.push_back({Call::GetDevCaps, size, 0, 0, result});
    return result;
}

uint32_t ManualTimerService::beginPeriod(uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    calls_.push_back({Call::BeginPeriod, periodMs, 0, 0, kTimerNoError});
    return kTimerNoError;
}

uint32_t ManualTimerService::endPeriod(uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    calls_.push_back({Call::EndPeriod, periodMs, 0, 0, kTimerNoError});
    return kTimerNoError;
}

uint32_t ManualTimerService::setEvent(uint32_t delayMs, uint32_t resolutionMs, TimerProc proc, uintptr_t user,
                                      uint32_t flags) {
    std::lock_guard lock(mutex_);
    uint32_t id = 0;
    if (!refuse_ && proc && delayMs >= caps_.wPeriodMin && delayMs <= caps_.wPeriodMax &&
        (flags == kTimeOneShot || flags == kTimePeriodic)) {
        id = nextId_++;
        live_[id] = Event{proc, user, flags};
    }
    calls_.push_back({Call::SetEvent, delayMs, resolutionMs, flags, id});
    return id;
}

uint32_t ManualTimerService::killEvent(uint32_t timerId) {
    std::lock_guard lock(mutex_);
    const uint32_t result = live_.erase(timerId) ? kTimerNoError : kTimerNoCanDo;
    calls_.push_back({Call::KillEvent, timerId, 0, 0, result});
    return result;
}

void ManualTimerService::refuseEvents(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
}

bool ManualTimerService::fire(uint32_t timerId) {
    Event event;
    {
        std::lock_guard lock(mutex_);
        auto it = live_.find(timerId);
        if (it == live_.end()) return false;
        event = it->second;
    }
    event.proc(timerId, 0, event.user, 0, 0);
    if (event.flags == kTimeOneShot) {
        std::lock_guard lock(mutex_);
        live_.erase(timerId);
    }
    return true;
}

bool ManualTimerService::isLive(uint32_t timerId) const {
    std::lock_guard lock(mutex_);
    return live_.count(timerId) != 0;
}

std::deque<ManualTimerService::Record> ManualTimerService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace rv
