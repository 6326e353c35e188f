#pragma once
// The air brake of the train, moved by one physics tick (1/30 s): one of three
// models chosen by [BrakeType], then the brake-cylinder gauge rule of [Mc].
//
// Rates of the vehicle file are kPa per second and act as one thirtieth per
// tick; a pressure changed by r kPa is stored as R(P + r x 10000), ties to even.
#include "simulator/core/drive_state.h"
#include "simulator/core/files/vehicle_data.h"

namespace rv {

// Steps the pressures of the model of [BrakeType] (0 automatic, 1 straight air
// with straight air pipe, 2 electric command; other values move nothing), then
// sets PressBCShown by [Mc]. The caller holds the drive lock.
void runAirBrake(DriveState& s, const VehicleData& v);

// Pipe threshold of the straight-air model and of the [Mc] rule: E - E / B kPa.
long double brakePipeThreshold(const VehicleData& v);

}  // namespace rv
