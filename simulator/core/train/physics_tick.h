#pragma once
// The 33 ms physics tick: traction from the notch or engine table, the diesel
// gears, the handle delays, the air brake, and the advance of position,
// distance and clock. One tick is 1/30 s of drive time.
#include <cstdint>
#include <functional>

#include "simulator/core/drive_state.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/vehicle_data.h"

namespace rv {

// What the tick needs of the main thread, filled in by the driving form.
struct PhysicsLink {
    // Frame count of the open video, taken when the load opens it; -1 none.
    std::int32_t VideoFrameCount = -1;
    // Called on the timer thread, with the drive lock held, when a gear change
    // completes. The form sets it to queue the refresh of the handle display
    // on the main thread; it must not draw or block.
    std::function<void()> GearChangeDone;
};

// The program-wide link; set it only while the tick is stopped, or under the
// drive lock.
PhysicsLink& physicsLink();

// Tractive effort of one power notch or gear, in km/h per second.
long double notchAcceleration(const NotchData& row, long double speed);
long double engineAcceleration(const EngineData& row, long double speed);

// One tick on the given state and tables; the caller holds the drive lock.
// Throws ArithmeticError where a division meets 0 or a value cannot be stored;
// the steps before it have then taken effect and the rest of the tick is lost.
void physicsTick(DriveState& s, const VehicleData& v, const RouteData& r, const PhysicsLink& link);

// The timer's handler: one tick on the program-wide state, tables and link,
// under the drive lock. An ArithmeticError ends the tick at its step, silently.
void physicsTimerTick();

}  // namespace rv
