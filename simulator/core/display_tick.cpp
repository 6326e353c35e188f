#include "simulator/core/display_tick.h"

#include <cmath>
#include <exception>

#include "simulator/core/Event.h"
#include "simulator/core/cab/cab_outputs.h"
#include "simulator/core/input/console_controller.h"
#include "simulator/core/line/signals.h"
#include "simulator/core/line/speed_limits.h"
#include "simulator/core/line/stations.h"
#include "simulator/core/line/train_protection.h"
#include "simulator/core/line/vigilance_signs.h"
#include "simulator/core/numeric.h"
#include "simulator/core/sound/callouts.h"
#include "simulator/core/train/speed_integration.h"

namespace rv {

DisplayValues& displayValues() {
    static DisplayValues values;
    return values;
}

std::int64_t needleAngle(const Meter& m, long double value) {
    return roundHalfEven(value * m.Scale + static_cast<long double>(m.ZeroAngle));
}

void countTick(DriveContext& c, DisplayValues&) { c.State.TimerTicks += 1; }

void turnNeedles(DriveContext& c, DisplayValues& d) {
    const DriveState& s = c.State;
    auto turn = [&](PanelMeterSlot slot, long double value) {
        PanelControl& needle = c.Panel.PanelMeters[slot];
        if (!needle.Exists) return;
        const long double angle = static_cast<long double>(needleAngle(c.Vehicle.PanelMeters[slot], value));
        if (needle.Angle != angle) {
            needle.Angle = angle;
        }
    };
    const long double v = std::fabs(fixedToReal(s.Speed));
    if (v < 160 && (s.Speed >= 0 || v >= 1)) turn(NeedleSpeed, v);
    if (std::fabs(d.Ammeter) < 1500) turn(NeedleI, d.Ammeter);
    turn(NeedleV, d.Voltmeter);
    turn(NeedleBC, fixedToReal(s.PressBCShown));
    turn(NeedleER, fixedToReal(s.PressBP));
    turn(NeedleBP, fixedToReal(s.PressBP));
    turn(NeedleMR, fixedToReal(s.PressMR));
    turn(NeedleSAP, fixedToReal(s.PressSAP));
}

void showDigitalSpeed(DriveContext& c, DisplayValues& d) {
    d.DigitalSpeed = std::to_string(roundHalfEven(fixedToReal(c.State.Speed))) + "km/h";
}

void stepSpeed(DriveContext& c, DisplayValues&) { integrateSpeed(c.State, c.Vehicle); }

void showCaption(DriveContext& c, DisplayValues& d) {
    if (d.Caption == "Railvane") d.Caption = c.Route.LineName;  // CP932 bytes; the form converts
}

void commentaryHook(DriveContext& c, DisplayValues& d) {
    try {
        const DriveState& s = c.State;
        d.EventCommandPrev = d.EventCommandText;
        d.EventCommandText = EventCommand(static_cast<std::int32_t>(roundHalfEven(fixedToReal(s.Speed))),
                                          s.TickCount, s.FramePos, s.PowerHandle, s.BrakeHandle,
                                          s.Reverser, s.SafetyEmergency, s.SpeedCheckBrake,
                                          s.DoorsOpen, d.VehicleFileName);
        // The commentary mode's menu item is never checked here, so its text
        // label stays hidden; its sound command has no source of texts yet.
        d.MessageLabelVisible = false;
    } catch (...) {
        // the hook's own guard: the tick goes on
    }
}

const std::vector<DisplayStep>& displaySteps() {
    static const std::vector<DisplayStep> steps = {
        {"tick counter", countTick},
        {"needles", turnNeedles},
        {"digital speed text", showDigitalSpeed},
        {"speed integration", stepSpeed},
        {"brake squeak", nullptr},
        {"door-close completion and door lamp", completeDoorClose},
        {"extra panel pictures made visible", nullptr},
        {"lamps power, generator, electric brake, air", lightLamps},
        {"staff card slide", nullptr},
        {"speed-limit board blink", nullptr},
        {"clock every tenth tick", nullptr},
        {"voltmeter and ammeter", nullptr},
        {"compressor", nullptr},
        {"route sounds", nullptr},
        {"announcements", nullptr},
        {"passing sounds", nullptr},
        {"train gradient over the cars", nullptr},
        {"slope board", nullptr},
        {"signal blocks, fixed aspects, tunnels, signal in view", runSignals},
        {"cab-signal check, ATS, speed pattern", runProtection},
        {"speed-limit boards, speed checks", runSpeedLimits},
        {"stations: stop board, doors, departure", followStations},
        {"vigilance, stop alarm, signs and time-check zones", vigilanceStopAlarmSigns},
        {"drive sounds", nullptr},
        {"motor sounds", nullptr},
        {"diesel engine sound", nullptr},
        {"gear picture and gear reset", nullptr},
        {"stop-position marker", nullptr},
        {"window caption", showCaption},
        {"value display window", nullptr},
        {"commentary hook", commentaryHook},
        {"console controller poll", USBScan},
        {"call-out queue", kanko_queue_play},
    };
    return steps;
}

int displayTick(DriveContext& c, DisplayValues& d) {
    // A modal loop opened while a tick runs keeps the timers firing: a tick
    // never runs inside another.
    if (d.Ticking) return kTickSkipped;
    d.Ticking = true;
    struct Done {
        bool& ticking;
        ~Done() { ticking = false; }
    } done{d.Ticking};
    const auto& steps = displaySteps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].Run) continue;
        try {
            steps[i].Run(c, d);
        } catch (...) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace rv
