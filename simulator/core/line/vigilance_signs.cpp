/*
 * Three independent watchers for the display tick. Vigilance counts running ticks and rings, then
 * applies SafetyEmergency. The stop alarm loops from route points until the train stands with open
 * doors, and blinks its lamp while the sound plays. The sign board picture is kept in SignShown,
 * which enterCallout reads, including the two time-zone codes, to choose its call-out.
 */
#include "simulator/core/line/vigilance_signs.h"

#include <algorithm>

#include "simulator/core/cab/handle_display.h"
#include "simulator/core/sound/channels.h"

namespace rv {
namespace {

constexpr Fixed kOneKmh = kFixedScale;
constexpr long double kTimeZoneStopMargin = 10000;  // cm: no zone within 100 m of the stop

}  // namespace

void watchVigilance(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    if (s.VideoSpeedMode) c.Vehicle.EB = 0;  // off until a vehicle file sets it again
    // Counting happens only above 1 km/h and only with the device enabled. Resetting the counter
    // on a control input is outside this function.
    if (s.Speed > kOneKmh && c.Vehicle.EB == 1) s.VigilanceTicks += 1;
    TDDSDChannel* ring = soundChannel(c.Sound, c.Vehicle.Sounds.Sound_EBring);
    // Ticks 601 to 650 ring. The brake step resets the counter, so the cycle can start again.
    if (s.VigilanceTicks > kVigilanceRingTicks) {
        // Rings again whenever the bell has ended.
        if (channelIdle(ring)) restartOnce(ring);
        setShown(c.Panel.PanelLamps[LampEB], true);
    }
    if (s.VigilanceTicks > kVigilanceBrakeTicks) {
        stopChannel(ring);
        s.VigilanceTicks = 0;
        s.SafetyEmergency = true;
        showHandles(c);
        s.PowerDelayArmed = true;
        s.BrakeDelayArmed = true;
    }
}

void soundStopAlarm(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    const RouteData& r = c.Route;
    TDDSDChannel* alarm = soundChannel(c.Sound, c.Vehicle.Sounds.Stop);
    const std::int32_t points = std::clamp(r.StopSoundCount, 0, kRouteRows);
    for (std::int32_t i = 0; i < points; ++i) {
        const std::int64_t f = r.StopSoundTable[static_cast<std::size_t>(i)];
        // The loop starts in the 29 frames after a point, and only while silent, so a running
        // alarm is not restarted.
        if (f < s.FramePos && s.FramePos < f + 30 && channelIdle(alarm)) restartLoop(alarm);
    }
    PanelControl& lamp = c.Panel.PanelLamps[LampStopAlert];
    if (s.Speed < kOneKmh && s.DoorsOpen && !channelIdle(alarm)) {
        stopChannel(alarm);
        setShown(lamp, false);
    }
    if (!channelIdle(alarm)) {
        // Half a second on, half a second off.
        if (s.TimerTicks % 5 == 0 && s.TimerTicks % 10 != 0) setShown(lamp, false);
        // Example: ticks 10 and 20 light the lamp, and 15 and 25 darken it. Outside the alarm the
        // lamp is left as it is.
        if (s.TimerTicks % 10 == 0) setShown(lamp, true);
    }
}

void showSignBoard(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    const RouteData& r = c.Route;
    PanelControl& board = c.Panel.OtherImage;
    bool found = false;
    const std::int32_t signs = std::clamp(r.SignCount, 0, kRouteRows);
    for (std::int32_t i = 0; i < signs; ++i) {
        const SignData& sign = r.SignTable[static_cast<std::size_t>(i)];
        // Only the first board drawn sticks: later matches and later ticks leave SignShown and the
        // picture unchanged until no sign or zone matches.
        if (sign.Start <= s.FramePos && s.FramePos < sign.End) {
            found = true;
            if (s.SignShown == kNone) {
                setPicture(board, sign.Picture);
                s.SignShown = sign.Picture;
            }
        }
    }
    const std::int32_t zones = std::clamp(r.TimeCount, 0, kTimeRows);
    for (std::int32_t i = 0; i < zones; ++i) {
        const TimeData& zone = r.TimeTable[static_cast<std::size_t>(i)];
        // A zone shows only while moving above 1 km/h and more than 100 m from the stop.
        if (zone.Start < s.FramePos && s.FramePos < zone.End && s.Speed > kOneKmh &&
            s.DistanceToStop > kTimeZoneStopMargin) {
            found = true;
            if (s.SignShown == kNone) {
                setPicture(board, 0);
                // A zone of another kind shows the board but leaves it free for any sign.
                if (zone.Kind == 0) s.SignShown = kTimeZone0;
                if (zone.Kind == 1) s.SignShown = kTimeZone1;
            }
        }
    }
    // Clearing SignShown lets the next sign or zone draw its board.
    if (!found) {
        setPicture(board, -1);
        s.SignShown = kNone;
    }
}

void vigilanceStopAlarmSigns(DriveContext& c, DisplayValues& d) {
    watchVigilance(c, d);
    soundStopAlarm(c, d);
    showSignBoard(c, d);
}

}  // namespace rv
