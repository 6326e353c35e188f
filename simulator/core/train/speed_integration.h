#pragma once
// The force balance and speed step of one display tick (0.1 s): brake force
// from the brake cylinder, adhesion limits, gradient, starting and running
// resistance, the holding brake and the stop clamp, then the new speed.
#include "simulator/core/drive_state.h"
#include "simulator/core/files/vehicle_data.h"

namespace rv {

// Brake-shoe friction coefficient at a speed in km/h.
long double shoeFriction(long double kmh);

// One step on the drive state; the caller holds the drive lock. Returns the
// projected speed of the stop test (the speed one tick ahead with the forces
// before the clamp). Throws ArithmeticError on a zero [EBPress] or [Tons]; the
// speed then keeps its value.
Fixed integrateSpeed(DriveState& s, const VehicleData& v);

}  // namespace rv
