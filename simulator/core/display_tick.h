#pragma once
// The 100 ms display tick: everything of a drive that is not physics, as an
// ordered table of steps run inside one error guard. An error in a step ends
// the tick at that step, silently; the next tick starts again from the top.
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/core/drive_context.h"

namespace rv {

// Values of the display tick the form shows or that last across ticks.
struct DisplayValues {
    long double Voltmeter = 0;        // V, the voltmeter's shown value
    long double Ammeter = 0;          // A, the ammeter's shown value
    std::string DigitalSpeed;         // "digi_speed" text, e.g. "-3km/h"
    std::string Caption = "Railvane"; // driving window caption (UTF-8)
    std::string ValueCaption;         // value display window caption: the serial controller's last chunk (CP932)
    std::string EventCommandText;     // commentary hook, this tick and the last
    std::string EventCommandPrev;
    bool MessageLabelVisible = false;
    std::string VehicleFileName;      // vehicle file of the drive (commentary hook argument)
    bool Ticking = false;             // a tick is running
};

DisplayValues& displayValues();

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
void commentaryHook(DriveContext& c, DisplayValues& d);

}  // namespace rv
