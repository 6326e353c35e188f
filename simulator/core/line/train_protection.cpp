/*
 * Implements the three train-protection modes on shared DriveState fields. testAtsPoint and
 * testCheckPoint run from the signal loop and set AtsLimit; runAts reads it on the display tick to
 * raise, ring and time the alarm. checkCabSignal and runSpeedPattern apply or release
 * SpeedCheckBrake. runAts and watchVigilance raise SafetyEmergency. After each change to these
 * brakes, showHandles is called so the handle display follows. runProtection computes the pattern
 * target on every tick, but uses it only in mode 1.
 */
#include "simulator/core/line/train_protection.h"

#include <algorithm>

#include "simulator/core/cab/handle_display.h"
#include "simulator/core/line/signals.h"
#include "simulator/core/numeric.h"
#include "simulator/core/sound/channels.h"

namespace rv {
namespace {

// A speed of the data files (km/h) as the fixed-point speed is held.
Fixed kmh(std::int32_t v) { return static_cast<Fixed>(v) * kFixedScale; }

// Frame positions are subtracted in 64 bits, so points far apart cannot overflow.
std::int64_t past(std::int32_t frame, std::int32_t point) {
    return static_cast<std::int64_t>(frame) - point;
}

bool isRedCode(std::int32_t field) {
    switch (field) {
        case 0: case 3: case 6: case 9: case 13: case 17: return true;
        default: return false;
    }
}

}  // namespace

// Fires only in the 9 frames after the alarm point. Only a typed signal counts, and only in mode 0
// without speed alert. kAtsRedPassed is what runAts triggers on.
void testAtsPoint(DriveContext& c, const SignalData& row) {
    const VehicleData& v = c.Vehicle;
    const std::int64_t d = past(c.State.FramePos, row.AtsPoint);
    // The field holds the aspect code of a signal out of view, the picture of
    // the one in view: a red picture and the codes 0 and 3 all count here.
    if (0 < d && d < 10 && v.ATS_Type == 0 && v.ATS_Alert == 0 && row.Type >= 1 && isRedCode(row.Aspect))
        c.State.AtsLimit = kAtsRedPassed;
}

void testCheckPoint(DriveContext& c, const SignalData& row) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    const RouteData& r = c.Route;
    const std::int64_t d = past(s.FramePos, row.CheckPoint);
    if (!(0 < d && d < 30)) return;
    // Without speed alert, the limit is cleared and then set to 0 only for a red aspect. With
    // speed alert, the aspect maps to the route's speed for that aspect. Green lifts the limit
    // except for picture 2, which keeps the previous one.
    if (v.ATS_Alert == 0) s.AtsLimit = kNone;
    const std::int32_t shown = s.SignalShown;
    if (shown != 0 && signalSet(shown) == SignalSet::Red) s.AtsLimit = 0;
    if (v.ATS_Alert == 1) {
        switch (signalSet(shown)) {
            case SignalSet::DoubleYellow: s.AtsLimit = r.Speed_YY; break;
            case SignalSet::Yellow: s.AtsLimit = r.Speed_Y; break;
            case SignalSet::YellowGreen: s.AtsLimit = r.Speed_YG; break;
            case SignalSet::Green:
                if (shown != 2) s.AtsLimit = kNone;
                break;
            default: break;
        }
    }
    // Forgets the signal in view, so the next check point starts from a fresh signal.
    s.SignalShown = s.SignalDrawn = s.SignalNumber = kNone;
}

void checkCabSignal(DriveContext& c) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    const RouteData& r = c.Route;
    const SignalSet set = signalSet(s.SignalShown);
    // The green speed caps every aspect. Because a non-negative speed always counts, a red aspect
    // holds the brake even at standstill.
    const bool tooFast = (set == SignalSet::DoubleYellow && s.Speed > kmh(r.Speed_YY)) ||
                         (set == SignalSet::Yellow && s.Speed > kmh(r.Speed_Y)) ||
                         (set == SignalSet::YellowGreen && s.Speed > kmh(r.Speed_YG)) || s.Speed > kmh(r.Speed_G) ||
                         (set == SignalSet::Red && s.Speed >= 0);
    if (tooFast) {
        // At the highest service notch or in the emergency position the driver
        // already brakes as hard as the check would.
        if (s.BrakeHandle > -v.Brake + 1) {
            s.SpeedCheckBrake = true;
            s.BrakeDelayArmed = true;
            s.PowerDelayArmed = true;
            showHandles(c);
            s.AtcBraking = true;
        }
    } else if (s.AtcBraking) {
        s.SpeedCheckBrake = false;
        s.BrakeDelayArmed = true;
        s.PowerDelayArmed = true;
        showHandles(c);
        s.AtcBraking = false;
    }
}

namespace {

// Lights one restriction lamp for a limit just taken up; the alarm's own
// lamp and the other restriction lamps go dark.
bool lightRestriction(CabPanel& p, PanelLampSlot lamp) {
    // Returning false for a lamp already lit means AtsHandled is reset only when a new restriction
    // is taken up.
    if (p.PanelLamps[lamp].Visible) return false;
    setShown(p.PanelLamps[LampAts], false);
    for (PanelLampSlot other : {LampYG, LampY, LampYY}) setShown(p.PanelLamps[other], other == lamp);
    return true;
}

}  // namespace

void runAts(DriveContext& c) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    const RouteData& r = c.Route;
    const SoundNumbers& n = v.Sounds;
    auto& lamps = c.Panel.PanelLamps;

    // Trigger.
    if (s.BrakeHandle != -v.Brake && !s.AtsHandled) {
        // With speed alert the margin is 5 km/h: at AtsLimit 45 the alarm sounds above 50 km/h.
        // Nothing triggers with the handle in emergency or once the alarm was handled.
        const bool trigger = (v.ATS_Alert == 1 && s.Speed > kmh(s.AtsLimit) + kmh(5)) ||
                             (v.ATS_Alert == 0 && (s.AtsLimit == kAtsRedPassed || s.AtsLimit == 0));
        if (trigger) {
            s.AtsAlarm = true;
            s.AtsAck = false;
        }
    }
    // Bell.
    if (s.AtsAlarm && channelIdle(reportedChannel(c.Sound, n.Sound_Ats1))) {
        // The limit at the moment of the alarm chooses which restriction lamp comes on after the
        // acknowledgement.
        s.AtsLimitAtAlarm = s.AtsLimit;
        stopChannel(reportedChannel(c.Sound, n.Sound_Ats1));
        stopChannel(reportedChannel(c.Sound, n.Sound_Ats2));
        playLooped(reportedChannel(c.Sound, n.Sound_Ats1));
        setShown(lamps[LampAts], true);
        for (PanelLampSlot lamp : {LampYG, LampY, LampYY}) setShown(lamps[lamp], false);
        if (s.AtsLimit == 0) {  // a red signal passed brakes at once
            s.SafetyEmergency = true;
            showHandles(c);
        }
    }
    // Acknowledged: the bell gives way to the chime once an earlier chime has ended.
    if (s.AtsAck && channelIdle(reportedChannel(c.Sound, n.Sound_Ats2))) {
        stopChannel(reportedChannel(c.Sound, n.Sound_Ats1));
        if (v.ATS_Cnt == 0) {
            stopChannel(reportedChannel(c.Sound, n.Sound_Ats2));
            playLooped(reportedChannel(c.Sound, n.Sound_Ats2));
        } else if (v.ATS_Cnt == 1) {
            restartOnce(reportedChannel(c.Sound, n.Sound_Ats2));
        }
        s.AtsAck = false;
        setShown(lamps[LampAts], false);
        if (s.AtsLimitAtAlarm == r.Speed_Y) setShown(lamps[LampY], true);
        if (s.AtsLimitAtAlarm == r.Speed_YG) setShown(lamps[LampYG], true);
    }
    // Restriction lamps: a newly lit one opens the way to a new alarm.
    if (!s.AtsAlarm && s.AtsLimit == r.Speed_YY && lightRestriction(c.Panel, LampYY)) s.AtsHandled = false;
    if (!s.AtsAlarm && s.AtsLimit == r.Speed_Y && lightRestriction(c.Panel, LampY)) s.AtsHandled = false;
    if (!s.AtsAlarm && s.AtsLimit == r.Speed_YG && lightRestriction(c.Panel, LampYG)) s.AtsHandled = false;
    // No limit at all darkens every lamp and allows a new alarm.
    if (s.AtsLimit == kNone) {
        for (PanelLampSlot lamp : {LampAts, LampYG, LampY, LampYY}) setShown(lamps[lamp], false);
        s.AtsHandled = false;
    }
    // Delay: no acknowledgement in time brings the emergency brake.
    if (s.AtsAlarm) {
        s.AtsTimer += 1;
        // The timer counts display ticks: with ATS_Time 5 the brake comes on the 51st tick of an
        // unacknowledged alarm. The timer then restarts. The emergency sound plays only while
        // SafetyEmergency is not yet set.
        if (static_cast<std::int64_t>(s.AtsTimer) > static_cast<std::int64_t>(v.ATS_Time) * 10) {
            if (!s.SafetyEmergency) restartOnce(reportedChannel(c.Sound, n.Sound_EB));
            s.SafetyEmergency = true;
            showHandles(c);
            s.AtsTimer = 0;
        }
    }
}

// Markers behind the train or 600 m or more ahead are skipped. A marker of nonzero Kind is a speed
// limit of that many km/h. A marker of Kind 0 names a signal row, and an index outside the table
// is skipped.
PatternTarget patternTarget(const DistanceMarkers& markers, const RouteData& r, long double distance) {
    PatternTarget t;
    const std::int32_t count = std::clamp<std::int32_t>(markers.DistanceMarkerCount, 0, kDistanceMarkers);
    const std::int32_t signals = std::clamp<std::int32_t>(r.SignalCount, 0, kRouteRows);
    for (std::int32_t i = 0; i < count; ++i) {
        const DistanceMarker& m = markers.Markers[i];
        const long double d = static_cast<long double>(m.Distance) - distance;
        if (d <= 0 || d >= 60000) {
            t = PatternTarget{};
            continue;
        }
        if (m.Kind != 0) {
            t.Speed = m.Kind;
            t.Distance = d;
            return t;
        }
        if (m.Signal < 0 || m.Signal >= signals) continue;
        const SignalData& s = r.SignalTable[m.Signal];
        // Per signal type 2 to 5, the picture that is red. Aspect 0 counts as red for every type,
        // and types below 2 never count.
        static constexpr std::int32_t kRedPicture[] = {-1, -1, 6, 9, 13, 17};  // by type 2..5
        const bool red = s.Type >= 2 && s.Type <= 5 && (s.Aspect == 0 || s.Aspect == kRedPicture[s.Type]);
        if (red) {
            t.Speed = 0;
            t.Distance = d;
            return t;
        }
    }
    return t;
}

// A limit is aimed at with 5 km/h to spare, a red signal at 0. D is metres. Braking assumes 80% of
// the brake rate. Example: v = 60, limit 40 gives T = 45; at rate 2.4, b = 15 / 2.4 * (52.5 / 3.6)
// ≈ 91 m, so with D = 95 m (91 > 85) the state becomes 2. While SpeedCheckBrake holds, the warning
// test is skipped and the state stays.
void runSpeedPattern(DriveContext& c, const PatternTarget& target) {
    DriveState& s = c.State;
    const long double v = fixedToReal(s.Speed);
    const long double rate = 0.8L * fixedToReal(c.Vehicle.BrakeRate);
    const long double D = target.Distance / 100;
    const long double T = target.Speed > 0 ? target.Speed + 5 : target.Speed;
    if (v > T) {
        const long double b = divide(v - T, rate) * ((T + v) / 2 / 3.6L);
        if (b > D - 10) {
            s.PatternState = 2;
        } else if (!s.SpeedCheckBrake) {
            const long double b5 = divide(v + 5 - T, rate) * ((v + 5 + T) / 2 / 3.6L);
            s.PatternState = b5 > D - 50 ? 1 : 0;
        }
    }
    // The pattern is released only when T exceeds the rounded speed. At a rounded speed equal to T
    // the previous state stays.
    if (T > static_cast<long double>(roundHalfEven(v))) s.PatternState = 0;

    auto& lamps = c.Panel.PanelLamps;
    const std::int32_t sound = c.Vehicle.Sounds.Sound_Atc;
    // Sound, lamps and brake change only on a change of state. State 1 lights the first lamp and
    // leaves the brake as it is.
    if (s.PatternState != s.PatternPrev) {
        restartOnce(reportedChannel(c.Sound, sound));
        setShown(lamps[LampATSP1], s.PatternState != 0);
        setShown(lamps[LampATSP2], s.PatternState == 2);
        if (s.PatternState == 2) s.SpeedCheckBrake = true;
        if (s.PatternState == 0) s.SpeedCheckBrake = false;
        showHandles(c);
    }
    s.PatternPrev = s.PatternState;
}

void runProtection(DriveContext& c, DisplayValues&) {
    const std::int32_t type = c.Vehicle.ATS_Type;
    if (type == 2) checkCabSignal(c);
    if (type == 0) runAts(c);
    const PatternTarget target =
        c.Markers ? patternTarget(*c.Markers, c.Route, c.State.Distance) : PatternTarget{};
    if (type == 1) runSpeedPattern(c, target);
}

}  // namespace rv
