#pragma once
// Train protection, chosen by the vehicle's [ATS_Type]: 0 the track alarm
// (bell, acknowledgement, emergency brake after a delay), 1 the speed pattern
// towards the next red signal or lower limit, 2 the cab signal's speed check.
// It acts on the train through SafetyEmergency (until reset) and
// SpeedCheckBrake (released by the checks themselves); the space and r keys
// of the driver's controls acknowledge and reset the alarm.
#include <cstdint>

#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"
#include "simulator/core/train/distance_tables.h"

namespace rv {

// The tests of one signal row inside the signal loop: its alarm point (a red
// signal passed with the track alarm in mode 0) and its speed-check point (the
// restriction of the signal just passed).
void testAtsPoint(DriveContext& c, const SignalData& row);
void testCheckPoint(DriveContext& c, const SignalData& row);

// The cab signal's speed check: the brake while the train runs faster than
// the signal in view allows (at a red one even at standstill).
void checkCabSignal(DriveContext& c);

// The track alarm: trigger, bell, acknowledgement, restriction lamps, delay.
void runAts(DriveContext& c);

// What the speed pattern brakes for: the first marker in table order within
// 600 m ahead that is a speed limit or a red signal of a typed block signal.
struct PatternTarget {
    std::int32_t Speed = kNone;  // km/h; kNone: nothing to brake for
    long double Distance = 0;    // cm ahead
};
PatternTarget patternTarget(const DistanceMarkers& markers, const RouteData& r, long double distance);

// The speed pattern towards a target: warning, braking, release.
void runSpeedPattern(DriveContext& c, const PatternTarget& target);

// The step of the display tick: cab signal, track alarm, pattern target and
// speed pattern, in that order, each for the vehicle's [ATS_Type].
void runProtection(DriveContext& c, DisplayValues& d);

}  // namespace rv
