#include "simulator/core/line/stations.h"

#include <algorithm>

#include "simulator/core/cab/handle_display.h"
#include "simulator/core/sound/callouts.h"
#include "simulator/core/sound/channels.h"

namespace rv {
namespace {

enum StationKind : std::int32_t { kStop = 0, kPass = 1, kDepartureOnly = 2 };

// The channel of a station's departure sound (route sounds follow the drive
// sounds), or null when the number leads outside the component's channels.
TDDSDChannel* departureChannel(DriveContext& c, const StationData& st) {
    const std::int64_t drive = std::clamp(c.Vehicle.DriveSoundCount, 0, kDriveSoundNames);
    return soundChannel(c.Sound, drive + st.DepartureSound);
}

std::string nextStopText(const StringData& t, const StationData& next) {
    switch (next.Kind) {
        case kStop: return next.Name + t.Stop;
        case kPass: return next.Name + t.Pass;
        case kDepartureOnly: return next.Name + t.Stop2;
        default: return next.Name;
    }
}

// The stop position of the first stop station after row i, or far away.
long double nextStopDistance(const RouteData& r, std::int32_t i, std::int32_t count) {
    for (std::int32_t j = i + 1; j < count; ++j) {
        const StationData& st = r.StationTable[static_cast<std::size_t>(j)];
        if (st.Kind == kStop) return st.Distance;
    }
    return kNoNextStop;
}

}  // namespace

void followStations(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    const RouteData& r = c.Route;
    CabPanel& panel = c.Panel;
    const bool oneMan = r.OneMan == 1;
    const std::int32_t count = std::clamp<std::int32_t>(r.StationCount, 0, static_cast<std::int32_t>(kStationFlagEntries));
    auto inStopArea = [&](const StationData& st) { return st.StopStart <= s.FramePos && s.FramePos <= st.StopEnd; };

    // The board and the doors belong to a train inside the stop area: leaving
    // it on either side (past its end, also beyond the last station, or back
    // out of its start) takes the board away, unless the train is still in
    // the area of another station whose board it shows (overlapping areas).
    // All stations first, so that the board of the area the train is in now
    // is drawn after the one it left has been cleared.
    bool boardHeld = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        boardHeld = boardHeld || (s.StopShown[at] && inStopArea(r.StationTable[at]));
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (!s.StopShown[at] || inStopArea(r.StationTable[at])) continue;
        if (!boardHeld) setPicture(panel.stop, -1);
        s.StopShown[at] = false;
    }

    for (std::int32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const StationData& st = r.StationTable[at];
        const bool inArea = inStopArea(st);

        // Between this stop area and the next one: name the next station.
        if (i + 1 < count) {
            const StationData& next = r.StationTable[at + 1];
            if (st.StopEnd < s.FramePos && s.FramePos < next.StopStart) panel.Label4 = nextStopText(c.Strings, next);
        }

        if (!inArea || s.DoorsOpen) s.ArrivalCalledOut[at] = false;
        if (inArea && st.Kind != kPass) {
            if (!s.StopShown[at]) {
                setPicture(panel.stop, 0);
                s.ArrivalCalledOut[at] = false;
            }
            panel.Label4 = st.Name;
            s.StopStation = i;
            s.StopShown[at] = true;
        }

        if (!s.StopShown[at] || s.StationDone[at]) continue;

        // Arrival: stopped in the area with the doors shut. The call-outs come
        // once per stop, also while a one-man driver keeps the doors shut.
        if (st.Kind == kStop && !s.DoorsOpen && atStandstill(s.Speed) && !s.ArrivalCalledOut[at]) {
            if (!oneMan && c.Controls) Door_operate(*c.Controls);
            s.ArrivalCalledOut[at] = !s.DoorsOpen;
            Stationkanko(c, 1);
        }

        TDDSDChannel* melody = departureChannel(c, st);
        if (st.DepartureTime < s.TickCount && !s.DepartureDone[at] &&
            (st.Kind == kDepartureOnly || (st.Kind == kStop && s.DoorsOpen))) {
            restartOnce(melody);
            s.DepartureDone[at] = true;
            s.NextStopDistance = nextStopDistance(r, i, count);
            Stationkanko(c, 2);
        }

        // The doors close once the melody has ended.
        if (st.DoorCloseTime < s.TickCount && s.DoorsOpen && channelIdle(melody)) {
            if (!oneMan && c.Controls) Door_operate(*c.Controls);
            s.StationDone[at] = true;
            s.PowerCalloutPending = true;
        }
    }
}

}  // namespace rv
