#include "components/MMTimer.h"

namespace rv {

namespace {
// The timer whose handler runs on this thread, and whether that handler stopped it.
// After a handler that stopped its own timer the component is not touched again:
// the main thread may already be destroying it.
thread_local TMMTimer* tlFiring = nullptr;
thread_local bool tlStoppedInside = false;
}  // namespace

TMMTimer::TMMTimer(QObject* Owner, TimerService& service) : QObject(Owner), service_(service) {
    service_.getDevCaps(&Caps_, sizeof(Caps_));
    service_.beginPeriod(Caps_.wPeriodMin);
    Delay_ = Caps_.wPeriodMax;
    Resolution_ = Caps_.wPeriodMin;
    EventType_ = PERIODIC;
    Running_ = false;
}

TMMTimer::~TMMTimer() {
    if (Running_) Stop();
    service_.endPeriod(Caps_.wPeriodMin);
}

uint32_t TMMTimer::Clamp(uint32_t Value) const {
    if (Value < Caps_.wPeriodMin) return Caps_.wPeriodMin;
    if (Value > Caps_.wPeriodMax) return Caps_.wPeriodMax;
    return Value;
}

void TMMTimer::SetDelay(uint32_t Value) { Delay_ = Clamp(Value); }
void TMMTimer::SetResolution(uint32_t Value) { Resolution_ = Clamp(Value); }

bool TMMTimer::Start() {
    if (!OnTimer || Running_) return false;
    // Running is set before the event can first fire, so a one-shot handler that
    // fires at once still finds it True and the clear after the handler sticks.
    Running_ = true;
    const uint32_t id = service_.setEvent(Delay_, Resolution_, &TMMTimer::MMTimerProc,
                                          reinterpret_cast<uintptr_t>(this), EventType_.load());
    TimerId_ = id;
    if (id == 0) Running_ = false;
    return id != 0;
}

bool TMMTimer::Stop() {
    const bool ok = service_.killEvent(TimerId_.load()) == kTimerNoError;
    if (ok) {
        Running_ = false;
        if (tlFiring == this) tlStoppedInside = true;
    }
    return ok;
}

void TMMTimer::MMTimerProc(uint32_t uTimerID, uint32_t, uintptr_t dwUser, uintptr_t, uintptr_t) {
    auto* self = reinterpret_cast<TMMTimer*>(dwUser);
    // A short first delay can fire before Start has stored the identifier; a Stop
    // from inside the handler must kill this event.
    self->TimerId_ = uTimerID;
    const bool oneShot = self->EventType_.load() == ONESHOT;
    TMMTimer* const outer = tlFiring;
    tlFiring = self;
    tlStoppedInside = false;
    if (self->OnTimer) self->OnTimer(self);
    const bool stopped = tlStoppedInside;
    tlFiring = outer;
    if (oneShot && !stopped) self->Running_ = false;
}

}  // namespace rv
