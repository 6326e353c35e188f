#pragma once
// Three watchers of the display tick, run after the stations: the vigilance
// device (brakes a running train whose driver touched no control for about a
// minute), the stop alarm (a looping warning from given points of the route
// until the train stands with open doors), and the sign board, which shows the
// route's signs and the time-check zones. Main thread, drive lock held.
#include <cstdint>

#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"

namespace rv {

// Display ticks of running without a control input after which the bell
// rings, and after which the emergency brake applies.
constexpr std::int32_t kVigilanceRingTicks = 600;
constexpr std::int32_t kVigilanceBrakeTicks = 650;

void watchVigilance(DriveContext& c, DisplayValues& d);
void soundStopAlarm(DriveContext& c, DisplayValues& d);
void showSignBoard(DriveContext& c, DisplayValues& d);

// The display tick's step: the three above in that order.
void vigilanceStopAlarmSigns(DriveContext& c, DisplayValues& d);

}  // namespace rv
