/*
 * Each call compares the current frame and speed with the route's three sound tables and starts,
 * stops, pitches or turns down the channels that follow the vehicle's drive-sound channels.
 * Route-sound rows remember in the drive state's RouteSoundPlayed whether they have started, one
 * flag per row. The announcement and passing tables keep no state, so they depend on whether the
 * channel is idle.
 */
#include "simulator/core/sound/route_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "components/ddsd.h"
#include "simulator/core/numeric.h"
#include "simulator/core/sound/channels.h"

namespace rv {
namespace {

static_assert(kRouteSoundPlayedEntries == static_cast<std::size_t>(kRouteRows),
              "one played flag per route sound row");

constexpr std::int64_t kTriggerFrames = 5;     // |frame - F| < 5
constexpr long double kSoundSpeed = 1220;      // km/h
constexpr std::int32_t kSilent = -10000;

// A count from the route file is clamped to 0..kRouteRows, so a negative or oversized count never
// indexes past a table.
std::int32_t rows(std::int32_t count) { return std::clamp<std::int32_t>(count, 0, kRouteRows); }

// Example: with F = 100, frames 96 to 104 count as near and frame 105 does not.
bool near(std::int64_t frame, std::int64_t f) { return std::llabs(frame - f) < kTriggerFrames; }

}  // namespace

TDDSDChannel* routeSoundChannel(DriveContext& c, std::int32_t number) {
    // The number is checked against the route's list before the drive-sound offset is added. A row
    // can therefore only reach channels DriveSoundCount to DriveSoundCount + SoundDataCount - 1.
    if (number < 0 || number >= c.Route.SoundDataCount) return nullptr;
    return soundChannel(c.Sound, static_cast<std::int64_t>(c.Vehicle.DriveSoundCount) + number);
}

void playRouteSounds(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    const RouteData& r = c.Route;
    const std::int32_t f = s.FramePos;
    const long double v = fixedToReal(s.Speed);
    for (std::int32_t i = 0; i < rows(r.RouteSoundCount); ++i) {
        const RouteSoundData& row = r.RouteSoundTable[static_cast<std::size_t>(i)];
        TDDSDChannel* ch = routeSoundChannel(c, row.Sound);
        bool& played = s.RouteSoundPlayed[static_cast<std::size_t>(i)];
        if (row.PlayType >= 0 && near(row.Start, f)) {
            // The flag is set even when the channel is null, so the row never tries again in this
            // drive. PlayType 0 plays once and higher types loop.
            if (!played) row.PlayType == 0 ? restartOnce(ch) : restartLoop(ch);
            played = true;
        }
        // Only looping types (1 and 2) are stopped at their end, and only after they have started.
        if (row.PlayType >= 1 && near(row.End, f) && played) stopChannel(ch);
        // A row without a positive reference speed has no pitch or volume.
        if (row.Start < f && f < row.End && row.Speed > 0) {
            // Example: at 40 km/h against a reference of 80, the ratio is 0.5. That gives rate 0.5
            // and volume round(2000 x log10 0.5) = -602. At 0 or in reverse the ratio has no
            // logarithm, so kSilent is used.
            const long double ratio = v / row.Speed;
            if (row.PlayType < 2) setRate(ch, ratio);
            if (row.PlayType == 2) setRate(ch, 1.0L);
            setVolume(ch, v > 0 ? roundToInt32(2000 * std::log10(ratio)) : kSilent);
        }
    }
}

void playAnnouncements(DriveContext& c, DisplayValues&) {
    const RouteData& r = c.Route;
    if (r.OneMan != 0) return;
    const std::int32_t f = c.State.FramePos;
    for (std::int32_t i = 0; i < rows(r.AnnounceCount); ++i) {
        const AnnounceData& row = r.AnnounceTable[static_cast<std::size_t>(i)];
        TDDSDChannel* ch = routeSoundChannel(c, row.Sound);
        // The idle test keeps a playing announcement from restarting on every tick inside the
        // window. A train still inside the window after the clip ends hears it again.
        if (near(row.Frame, f) && channelIdle(ch)) restartOnce(ch);
    }
}

void playPassingSounds(DriveContext& c, DisplayValues&) {
    const RouteData& r = c.Route;
    const std::int64_t f = c.State.FramePos;
    const long double v = fixedToReal(c.State.Speed);
    for (std::int32_t i = 0; i < rows(r.DopplerCount); ++i) {
        const DopplerData& row = r.DopplerTable[static_cast<std::size_t>(i)];
        TDDSDChannel* ch = routeSoundChannel(c, row.Sound);
        const std::int64_t a = row.Start, b = row.Passing, e = row.End;
        if (a <= f && f <= b && a < b) {
            // Approaching, the rate is 1220 / (1220 - v), so 122 km/h gives about 1.111. The
            // volume climbs from -1000 at the first frame to 0 at the passing frame, for example
            // -500 halfway. The a < b test keeps the division defined.
            setRate(ch, divide(kSoundSpeed, kSoundSpeed - v));
            setVolume(ch, -roundToInt32(1000.0L * static_cast<long double>(b - f) / static_cast<long double>(b - a)));
        }
        if (b < f && f < e) {
            // Receding, the rate is 1220 / (1220 + v), so 122 km/h gives about 0.909. The volume
            // falls from 0 at the passing frame toward -1000 at the last one; b < f < e keeps e -
            // b positive.
            setRate(ch, divide(kSoundSpeed, kSoundSpeed + v));
            setVolume(ch, -roundToInt32(1000.0L * static_cast<long double>(f - b) / static_cast<long double>(e - b)));
        }
        // The stop applies across frames e to e + 9, so it still happens when a tick lands a few
        // frames past the last frame.
        if (e <= f && f < e + 10) stopChannel(ch);
        // Not at the last frame itself: a train standing there would hear the
        // sound loop for ever.
        if (a <= f && f < e && channelIdle(ch)) restartLoop(ch);
    }
}

}  // namespace rv
