/*
 * Runs the display tick, a fixed table of named steps over the drive context and the shared
 * DisplayValues, which displayTick executes in order. The first exception ends the tick and that
 * step's index is returned. A Ticking flag, cleared on every exit, turns a nested call into
 * kTickSkipped. The steps defined here count ticks, turn panel needles, integrate speed, set the
 * caption, fill the value window and run the commentary hook, which acts only when EventCommand's
 * text differs from the last tick's.
 */
#include "simulator/core/display_tick.h"

#include <cmath>
#include <exception>

#include "components/ddsd.h"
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
#include "simulator/core/sound/channels.h"
#include "simulator/core/sound/route_sounds.h"
#include "simulator/core/sound/running_sounds.h"
#include "simulator/core/sound/sound_loading.h"
#include "simulator/core/train/speed_integration.h"

namespace rv {

// One instance serves the whole program, built on the first call.
DisplayValues& displayValues() {
    static DisplayValues values;
    return values;
}

std::int64_t needleAngle(const Meter& m, long double value) {
    // Scale 1.5 and ZeroAngle -120 put a value of 100 at 30.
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
    // The speed needle shows the magnitude below 160 km/h. A reverse speed moves it only from 1
    // km/h on, so -0.5 leaves it where it is and -3 shows 3.
    if (v < 160 && (s.Speed >= 0 || v >= 1)) turn(NeedleSpeed, v);
    // The ammeter needle moves only for readings strictly between -1500 and 1500.
    if (s.Ammeter > -1500 && s.Ammeter < 1500) turn(NeedleI, s.Ammeter);
    turn(NeedleV, fixedToReal(s.Voltmeter));
    turn(NeedleBC, fixedToReal(s.PressBCShown));
    turn(NeedleER, fixedToReal(s.PressBP));
    turn(NeedleBP, fixedToReal(s.PressBP));
    turn(NeedleMR, fixedToReal(s.PressMR));
    turn(NeedleSAP, fixedToReal(s.PressSAP));
}

void showDigitalSpeed(DriveContext& c, DisplayValues& d) {
    // Rounded half to even: 2.5 km/h shows "2km/h" and -2.5 shows "-2km/h".
    d.DigitalSpeed = std::to_string(roundHalfEven(fixedToReal(c.State.Speed))) + "km/h";
}

void stepSpeed(DriveContext& c, DisplayValues&) { integrateSpeed(c.State, c.Vehicle); }

void showCaption(DriveContext& c, DisplayValues& d) {
    // Only the initial caption is replaced, so the line name is set once and not rewritten each
    // tick.
    if (d.Caption == "Railvane") d.Caption = c.Route.LineName;  // CP932 bytes; the form converts
}

void fillValueWindow(DriveContext& c, DisplayValues& d) {
    // Figures are filled only while the window shows. A throw here (a train of no mass) ends the
    // tick before the commentary hook, the controller poll and the call-out queue.
    if (d.ValueWindowVisible) fillValueFigures(c.State, c.Vehicle, d.Values);
}

namespace {

constexpr std::size_t kMessageLabelBytes = 999;

// The first `limit` bytes of a CP932 text, without a lead byte cut off from
// its second byte.
std::string cp932Prefix(const std::string& text, std::size_t limit) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto b = static_cast<unsigned char>(text[at]);
        // Lead bytes 0x81–0x9F and 0xE0–0xFC begin two-byte characters. With limit 3, "a" followed
        // by two double-byte characters stops at 3 bytes, and a lead byte at the very end with no
        // second byte is dropped.
        const std::size_t len = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
        if (at + len > limit || at + len > text.size()) break;
        at += len;
    }
    return text.substr(0, at);
}

}  // namespace

void commentaryCommand(DriveContext& c, DisplayValues& d, const std::string& text) {
    // The first character picks the action; the rest is the text or the wave file name.
    if (text.empty()) return;
    if (text[0] == '0' && d.CommentaryMode) {
        d.MessageLabelVisible = true;
        d.MessageLabelText = cp932Prefix(text.substr(1), kMessageLabelBytes);
    }
    if (text[0] == '1' && c.Sound) {
        // The new wave is bound before the old one goes, so the channel never
        // holds a freed wave.
        auto wave = std::make_shared<TDDSDWaveData>(c.Sound, text.substr(1));
        TDDSDChannel* ch = soundChannel(c.Sound, kCommentaryChannel);
        if (ch) ch->SetWaveData(wave.get());
        // Kept in DisplayValues so the wave outlives this call while the channel plays it.
        d.CommentaryWave = std::move(wave);
        restartOnce(ch);
    }
}

void commentaryHook(DriveContext& c, DisplayValues& d) {
    // The hook catches its own errors, so they never end the tick and the later steps still run.
    try {
        const DriveState& s = c.State;
        d.EventCommandPrev = d.EventCommandText;
        d.EventCommandText = EventCommand(static_cast<std::int32_t>(roundHalfEven(fixedToReal(s.Speed))),
                                          s.TickCount, s.FramePos, s.PowerHandle, s.BrakeHandle,
                                          s.Reverser, s.SafetyEmergency, s.SpeedCheckBrake,
                                          s.DoorsOpen, d.VehicleFileName);
        // Only a changed command acts, so one command shows or plays once rather than on every
        // tick.
        if (d.EventCommandText != d.EventCommandPrev) commentaryCommand(c, d, d.EventCommandText);
        // The label stays visible only while the current command is a "0" text in commentary mode;
        // any other command, or the mode switched off, hides it.
        if (!(d.CommentaryMode && !d.EventCommandText.empty() && d.EventCommandText[0] == '0'))
            d.MessageLabelVisible = false;
    } catch (...) {
        // the hook's own guard: the tick goes on
    }
}

const std::vector<DisplayStep>& displaySteps() {
    // Steps run in this order and displayTick reports a failure by its index here. The needles and
    // the digital speed read the speed before this tick's integration.
    static const std::vector<DisplayStep> steps = {
        {"tick counter", countTick},
        {"needles", turnNeedles},
        {"digital speed text", showDigitalSpeed},
        {"speed integration", stepSpeed},
        {"brake squeak", squeakBrakes},
        {"door-close completion and door lamp", completeDoorClose},
        {"extra panel pictures made visible", showOtherPictures},
        {"lamps power, generator, electric brake, air", lightLamps},
        {"staff card slide", slideStaffCard},
        {"speed-limit board blink", blinkLimitBoard},
        {"clock every tenth tick", tickClock},
        {"voltmeter and ammeter", moveMeters},
        {"compressor", runCompressor},
        {"route sounds", playRouteSounds},
        {"announcements", playAnnouncements},
        {"passing sounds", playPassingSounds},
        {"train gradient over the cars", shiftCarGradients},
        {"slope board", showSlopeBoard},
        {"signal blocks, fixed aspects, tunnels, signal in view", runSignals},
        {"cab-signal check, ATS, speed pattern", runProtection},
        {"speed-limit boards, speed checks", runSpeedLimits},
        {"stations: stop board, doors, departure", followStations},
        {"vigilance, stop alarm, signs and time-check zones", vigilanceStopAlarmSigns},
        {"drive sounds", playDriveSounds},
        {"motor sounds", playMotorSounds},
        {"diesel engine sound", playEngineSound},
        {"gear picture and gear reset", showGearAndReset},
        {"stop-position marker", placeStopMarker},
        {"window caption", showCaption},
        {"value display window", fillValueWindow},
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
    // Clears Ticking on every return, the error return included, so a failed step does not block
    // later ticks.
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
            // A throw in the speed integration returns 3, and the steps after it wait for the next
            // tick.
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace rv
