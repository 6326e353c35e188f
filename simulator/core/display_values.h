#pragma once
// The values the display tick's steps share: what the driving form shows and
// what lasts from one tick to the next. The steps include this header, never
// the tick that runs them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "simulator/core/cab/value_display.h"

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

}  // namespace rv
