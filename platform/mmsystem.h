#pragma once
// The multimedia timer service and the millisecond clock.
//
// A timer event calls its procedure every `delay` milliseconds (periodic) or once
// (one-shot), each event on a thread of its own. Periods keep to absolute deadlines
// on the monotonic clock, so the schedule does not drift. Identifiers are never
// reused. killEvent returns only after a procedure that is running has returned, so
// the caller may free what the procedure uses; a procedure may kill its own event.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace rv {

// The device's period range in milliseconds.
struct TimeCaps {
    uint32_t wPeriodMin = 0;
    uint32_t wPeriodMax = 0;
};

// Event kinds, the value passed as the flags of setEvent.
constexpr uint32_t kTimeOneShot = 0;
constexpr uint32_t kTimePeriodic = 1;

// Results: 0 is success, failures have the top bit set.
constexpr uint32_t kTimerNoError = 0;
constexpr uint32_t kTimerNoCanDo = 0x80000061u;  // unknown identifier, refused request
constexpr uint32_t kTimerStruct = 0x80000081u;   // a capabilities record of the wrong size

// The procedure of a timer event: identifier, message (always 0), the user value and
// two reserved values (0).
using TimerProc = void (*)(uint32_t timerId, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

class TimerService {
public:
    virtual ~TimerService() = default;
    // Fills the device's period range; `size` must be sizeof(TimeCaps) (8).
    virtual uint32_t getDevCaps(TimeCaps* caps, uint32_t size) = 0;
    virtual uint32_t beginPeriod(uint32_t periodMs) = 0;
    virtual uint32_t endPeriod(uint32_t periodMs) = 0;
    // Starts an event; returns its identifier, or 0 when the request is refused
    // (no procedure, a delay outside the device's range, unknown flags).
    virtual uint32_t setEvent(uint32_t delayMs, uint32_t resolutionMs, TimerProc proc, uintptr_t user,
                              uint32_t flags) = 0;
    // Ends an event; kTimerNoError, or kTimerNoCanDo for an identifier that is not
    // a live event (never issued, killed already, or a one-shot that has fired).
    virtual uint32_t killEvent(uint32_t timerId) = 0;
};

// The process's real timer service (threads on CLOCK_MONOTONIC). Range 1..1000000 ms.
// Event threads ask for real-time scheduling (SCHED_FIFO at a modest priority) and
// stay on normal scheduling where the user's limits do not allow it.
TimerService& systemTimerService();

constexpr int kTimerRealTimePriority = 10;
enum class TimerScheduling { Normal, RealTime };
// What the most recently started event thread got.
TimerScheduling lastTimerScheduling();

// The request an event thread makes for itself: SCHED_FIFO at `priority`; true
// when granted. Tests put in one that refuses, as a user's limits would.
using RealTimeRequest = bool (*)(int priority);
// Sets the request of the event threads started from now on (nullptr: the
// kernel's own); returns the one before.
RealTimeRequest setRealTimeRequest(RealTimeRequest request);

// Milliseconds on the monotonic clock, wrapping at 2^32.
uint32_t timeGetTime();

// A timer service that tests step by hand: it records every call and fires an
// event's procedure only when told to, on the calling thread.
class ManualTimerService final : public TimerService {
public:
    enum class Call { GetDevCaps, BeginPeriod, EndPeriod, SetEvent, KillEvent };
    struct Record {
        Call call;
        uint32_t a = 0;  // period, delay or identifier
        uint32_t b = 0;  // resolution
        uint32_t flags = 0;
        uint32_t result = 0;
    };

    explicit ManualTimerService(TimeCaps caps = {1, 1000000}) : caps_(caps) {}

    uint32_t getDevCaps(TimeCaps* caps, uint32_t size) override;
    uint32_t beginPeriod(uint32_t periodMs) override;
    uint32_t endPeriod(uint32_t periodMs) override;
    uint32_t setEvent(uint32_t delayMs, uint32_t resolutionMs, TimerProc proc, uintptr_t user,
                      uint32_t flags) override;
    uint32_t killEvent(uint32_t timerId) override;

    // Makes setEvent return 0 (a refused request) while set.
    void refuseEvents(bool refuse);
    // Fires a live event once, as its own thread would; a one-shot event ends after
    // its procedure returns. Returns false for an identifier that is not live.
    bool fire(uint32_t timerId);
    bool isLive(uint32_t timerId) const;
    std::deque<Record> calls() const;

private:
    struct Event {
        TimerProc proc;
        uintptr_t user;
        uint32_t flags;
    };
    mutable std::mutex mutex_;
    TimeCaps caps_;
    bool refuse_ = false;
    uint32_t nextId_ = 1;
    std::map<uint32_t, Event> live_;
    std::deque<Record> calls_;
};

// Tests: while one of these exists, timeGetTime() returns the value it holds
// instead of the monotonic clock. One at a time.
class ScopedManualTime {
public:
    explicit ScopedManualTime(uint32_t startMs = 0);
    ~ScopedManualTime();
    ScopedManualTime(const ScopedManualTime&) = delete;
    ScopedManualTime& operator=(const ScopedManualTime&) = delete;
    void set(uint32_t ms);
    void advance(uint32_t ms);
};

}  // namespace rv
