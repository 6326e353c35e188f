#pragma once
// TMMTimer: calls OnTimer every Delay milliseconds (PERIODIC) or once (ONESHOT) on
// the timer's own thread. The handler is called straight from that thread; it must
// do its own exclusion against the main thread.
//
// Start and Stop are called from the main thread. Stop returns only after a handler
// that is running has returned (also when called from inside the handler itself),
// so the caller may free what the handler uses. Assign OnTimer and EventType only
// while the timer is stopped.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/mmsystem.h"

namespace rv {

enum TTimerEventType : uint32_t { ONESHOT = 0, PERIODIC = 1 };

class TMMTimer : public QObject {
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TMMTimer(QObject* Owner = nullptr, TimerService& service = systemTimerService());
    ~TMMTimer() override;
    TMMTimer(const TMMTimer&) = delete;
    TMMTimer& operator=(const TMMTimer&) = delete;

    bool Start();
    bool Stop();

    // Setters clamp to the device's period range.
    void SetDelay(uint32_t Value);
    void SetResolution(uint32_t Value);
    uint32_t Delay() const { return Delay_; }
    uint32_t Resolution() const { return Resolution_; }

    TTimerEventType EventType() const { return EventType_.load(); }
    void SetEventType(TTimerEventType Value) { EventType_ = Value; }

    bool Running() const { return Running_.load(); }
    uint32_t TimerId() const { return TimerId_.load(); }
    const TimeCaps& Caps() const { return Caps_; }

    TNotifyEvent OnTimer;

private:
    static void MMTimerProc(uint32_t uTimerID, uint32_t uMsg, uintptr_t dwUser, uintptr_t dw1, uintptr_t dw2);
    uint32_t Clamp(uint32_t Value) const;

    TimerService& service_;
    TimeCaps Caps_{};
    std::atomic<TTimerEventType> EventType_{PERIODIC};
    uint32_t Delay_ = 0;
    uint32_t Resolution_ = 0;
    std::atomic<bool> Running_{false};
    std::atomic<uint32_t> TimerId_{0};
};

}  // namespace rv
