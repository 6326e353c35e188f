/*
 * Drives the speed-limit board from the route's speed-limit table and raises the track alarm at
 * the route's speed checks. Each call, showSpeedLimits looks at every row. A row up to 600 m ahead
 * is announced by blinking. The row whose section holds the train is shown steadily and ends the
 * blinking. When no row does either, the board is cleared. runSpeedLimits runs the board before
 * the checks.
 */
#include "simulator/core/line/speed_limits.h"

#include <algorithm>

#include "simulator/core/numeric.h"

namespace rv {

void showSpeedLimits(DriveContext& c) {
    DriveState& s = c.State;
    const RouteData& r = c.Route;
    PanelControl& board = c.Panel.SpeedLimitImage;
    const long double v = fixedToReal(s.Speed);
    // The board assumes braking at 60% of the vehicle's brake rate. A zero BrakeRate makes divide
    // throw ArithmeticError below.
    const long double rate = 0.6L * fixedToReal(c.Vehicle.BrakeRate);
    const std::int32_t count = std::clamp<std::int32_t>(r.SpeedLimitCount, 0, kRouteRows);
    bool found = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const SpeedLimitData& row = r.SpeedLimitTable[i];
        const long double limit = row.Limit;
        const long double d = static_cast<long double>(row.Distance) - s.Distance;
        if (0 < d && d < 60000) {
            // Metres needed to brake from v to the limit; negative below it.
            const long double b = divide(v - limit, rate) * ((limit + v) / 2 / 3.6L);
            const std::int64_t f = s.FramePos;
            // Distances are in cm, so d / 100 is metres, and the board warns 100 m before braking
            // would no longer fit. Example: v = 90, limit = 60, rate = 1.8 gives b = 30 / 1.8 *
            // (75 / 3.6) ≈ 347 m; with the row 400 m ahead, 400 - 100 = 300 < 347, so the row is
            // announced.
            const bool announced = b > d / 100 - 100 || (row.Start - 100LL < f && f < row.Start);
            if (announced) {
                // Drawn once per announcement: a board that blinks already is
                // not drawn again until a section ends the blinking.
                if (!s.LimitBlink) setPicture(board, row.Picture);
                s.LimitBlink = true;
                found = true;
            }
        }
        // Inside the section the board is redrawn only when the limit changes. LimitShown
        // remembers the limit drawn last.
        if (row.Start < s.FramePos && s.FramePos < row.End) {
            s.LimitBlink = false;
            setShown(board, true);
            if (row.Limit != s.LimitShown) setPicture(board, row.Picture);
            s.LimitShown = row.Limit;
            found = true;
        }
    }
    // Resetting LimitShown to 0 makes the next section redraw its picture.
    if (!found) {
        setPicture(board, -1);
        s.LimitShown = 0;
    }
}

void runSpeedChecks(DriveContext& c) {
    DriveState& s = c.State;
    const RouteData& r = c.Route;
    const std::int32_t count = std::clamp<std::int32_t>(r.SpeedCheckCount, 0, kRouteRows);
    for (std::int32_t i = 0; i < count; ++i) {
        const SpeedLimitData& row = r.SpeedCheckTable[i];
        const std::int64_t d = static_cast<std::int64_t>(s.FramePos) - row.Start;
        // Each check acts only in the 9 frames just past its start. The limit is scaled to fixed
        // point before comparing, so a limit of 45 trips above 450000.
        if (0 < d && d < 10 && s.Speed > static_cast<Fixed>(row.Limit) * kFixedScale) {
            s.AtsAlarm = true;
            s.AtsAck = false;
        }
    }
}

void runSpeedLimits(DriveContext& c, DisplayValues&) {
    showSpeedLimits(c);
    runSpeedChecks(c);
}

}  // namespace rv
