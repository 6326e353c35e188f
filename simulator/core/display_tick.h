#pragma once
// The 100 ms display tick: everything of a drive that is not physics, as an
// ordered table of steps run inside one error guard. An error in a step ends
// the tick at that step, silently; the next tick starts again from the top.
#include <cstdint>
#include <vector>

#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"

namespace rv {

struct DisplayStep {
    const char* What;
    void (*Run)(DriveContext& c, DisplayValues& d);  // null: not built yet
};

// The steps in their order.
const std::vector<DisplayStep>& displaySteps();

// One tick; the caller holds the drive lock. Returns the index of the step
// that raised an error, -1 when the tick ran through, or kTickSkipped when
// it was called while a tick was already running (nothing ran).
constexpr int kTickSkipped = -2;
int displayTick(DriveContext& c, DisplayValues& d);

// The needle angle of a value: Round(value x Scale + ZeroAngle), ties to even.
std::int64_t needleAngle(const Meter& m, long double value);

// The steps of the display tick's own.
void countTick(DriveContext& c, DisplayValues& d);
void turnNeedles(DriveContext& c, DisplayValues& d);
void showDigitalSpeed(DriveContext& c, DisplayValues& d);
void stepSpeed(DriveContext& c, DisplayValues& d);
void showCaption(DriveContext& c, DisplayValues& d);
void fillValueWindow(DriveContext& c, DisplayValues& d);
void commentaryHook(DriveContext& c, DisplayValues& d);
// What the hook does with a new command text: "0..." shows the text in the
// message label while the commentary mode is on; "1<file>" plays the wave
// file once on channel 255.
void commentaryCommand(DriveContext& c, DisplayValues& d, const std::string& text);

}  // namespace rv
