#pragma once
// Cab outputs of the display tick that follow the drive state: the door lamp
// and the closing of the doors, the lamps, the extra pictures, the staff card,
// the blinking limit board, the clock, the voltmeter and ammeter, the
// compressor, the gradient under the train and its board, the gear picture
// with the gear reset, and the stop-position marker.
#include <cstdint>

#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"

namespace rv {

// The doors count as closed once a close was requested and both door sounds
// have ended: the door lamp lights, traction is no longer cut, the departure
// signal sounds and the doors-closed call-out is queued. While the doors are open the door lamp is dark.
void completeDoorClose(DriveContext& c, DisplayValues& d);

// Power, generator, electric-brake and air lamps lit from the notches in effect.
void lightLamps(DriveContext& c, DisplayValues& d);

// Every extra panel picture that exists and is hidden is shown.
void showOtherPictures(DriveContext& c, DisplayValues& d);

// The staff card slides 30 pixels a tick in from the right edge of the
// window while it is wanted, and out again while not.
void slideStaffCard(DriveContext& c, DisplayValues& d);

// While a lower limit is announced the limit board is hidden for half of
// every second.
void blinkLimitBoard(DriveContext& c, DisplayValues& d);

// The clock every tenth tick: the text "hh:mm:ss" and the three hands of a
// drive-clock value in 1/30 s.
void tickClock(DriveContext& c, DisplayValues& d);
void timecalc(const ClockData& clock, std::int32_t t, DisplayValues& d);

// The voltmeter moves 100 V a tick toward the line voltage; the ammeter moves
// toward a target from the tractive force, by 100, 50 or 10 A a tick.
void moveMeters(DriveContext& c, DisplayValues& d);

// The main-reservoir compressor: starts below the low pressure with its start
// and running sounds, stops at the high pressure with its end sound, and adds
// 0.3 kPa a tick while it runs.
void runCompressor(DriveContext& c, DisplayValues& d);

// Every 20 m each car takes over the gradient of the car ahead, the leading
// car that of the board; the train's gradient is their mean.
void shiftCarGradients(DriveContext& c, DisplayValues& d);

// The gradient board: the up- or down-grade picture and the per mille text of
// the slope row under the head of the train, cleared between rows.
void showSlopeBoard(DriveContext& c, DisplayValues& d);

// The gear picture under power (the no-power picture otherwise), then the
// drop back to the torque converter below 25 km/h.
void showGearAndReset(DriveContext& c, DisplayValues& d);

// The stop-position marker beside the cab view: 1.2 pixels per metre above
// its mark at the stop position, out of sight from 200 m.
void placeStopMarker(DriveContext& c, DisplayValues& d);

}  // namespace rv
