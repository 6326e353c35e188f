#pragma once
// The 100 ms display tick: everything of a drive that is not physics, as an
// ordered table of steps run inside one error guard. An error in a step ends
// the tick at that step, silently; the next tick starts again from the top.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simulator/core/cab/value_display.h"
#include "simulator/core/drive_context.h"

namespace rv {

class TDDSDGenWave;

// One hand of the analogue clock: a line from the centre to the tip, in the
// clock picture's pixels (50 x 50).
struct ClockHand {
    std::int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool operator==(const ClockHand&) const = default;
};

// Values of the display tick the form shows or that last across ticks.
struct DisplayValues {
    std::string DigitalSpeed;         // "digi_speed" text, e.g. "-3km/h"
    std::string ClockText;            // the clock label "Label3", e.g. "07:05:09"
    bool ClockDrawn = false;          // the hands were drawn (a vehicle with an analogue clock)
    std::array<ClockHand, 3> ClockHands{};  // hour, minute, second
    std::string SlopeText;            // "SlopeText": the gradient board's per mille, "" none
    std::string Caption = "Railvane"; // driving window caption (UTF-8)
    std::string ValueCaption;         // value display window caption: the serial controller's last chunk (CP932)
    std::string EventCommandText;     // commentary hook, this tick and the last
    std::string EventCommandPrev;
    bool MessageLabelVisible = false;
    std::string MessageLabelText;     // CP932, the commentary's text
    std::string VehicleFileName;      // vehicle file of the drive (commentary hook argument)
    bool Ticking = false;             // a tick is running
    bool CommentaryMode = false;      // the commentary mode's menu item is checked
    std::shared_ptr<TDDSDGenWave> CommentaryWave;  // the hook's sound, bound to channel 255

    bool ValueWindowVisible = false;  // the value display window shows: fill its figures
    ValueFigures Values;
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
void fillValueWindow(DriveContext& c, DisplayValues& d);
void commentaryHook(DriveContext& c, DisplayValues& d);
// What the hook does with a new command text: "0..." shows the text in the
// message label while the commentary mode is on; "1<file>" plays the wave
// file once on channel 255.
void commentaryCommand(DriveContext& c, DisplayValues& d, const std::string& text);

}  // namespace rv
