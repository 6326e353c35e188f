#pragma once
// A driving form's clock, timers and sound for tests, each stepped by hand:
// the physics timer runs on a timer service that fires only when the test
// says so, no window timer starts (the test calls Timer1Timer and AppIdle
// itself), the multimedia clock stands still until the test moves it, and the
// sounds play on the scripted device, where a sound ends only when told. So
// nothing changes the drive while a test reads it. Make it before the form.
#include "platform/fakes/dsound_scripted.h"
#include "platform/mmsystem.h"
#include "simulator/ui/driving_form.h"

namespace rvtest {

struct SteppedDrive {
    rv::ManualTimerService physics;
    rv::ScopedManualTime clock{1000};
    rv::ds::ScriptedSound sound;

    rv::DriveTicks ticks() { return {&physics, false}; }
    // One physics tick of the form's running timer; false while it is stopped.
    bool physicsTick(rv::DrivingForm& form) { return physics.fire(form.MMTimer1.TimerId()); }
};

}  // namespace rvtest
