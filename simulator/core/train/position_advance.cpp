#include "simulator/core/train/position_advance.h"

#include <algorithm>
#include <cstdlib>

namespace rv {

namespace {

using Real = long double;

// Every FrameSpeed whole km/h accumulated advance the video by one frame; the
// remainder stays for the next tick.
void advanceFrame(DriveState& s) {
    const std::int64_t wholeKmh = roundHalfEven(static_cast<Real>(s.Speed) / kFixedScale);
    s.FrameAccum += static_cast<std::int32_t>(std::llabs(wholeKmh));
    if (s.FrameAccum >= s.FrameSpeed) {
        if (s.FrameSpeed <= 0) s.FrameSpeed = 1;
        const auto frames = static_cast<std::int32_t>(intDiv(s.FrameAccum, s.FrameSpeed));
        s.FrameAccum = static_cast<std::int32_t>(intMod(s.FrameAccum, s.FrameSpeed));
        if (s.Speed > 0) s.FramePos += frames;
        else if (s.Speed < 0) s.FramePos -= frames;
    }
}

// Finds the profile row that holds the frame: entering another row puts the
// distance at that row's start (not after a station jump, which set it), and
// the filming speed is interpolated along the row.
void lookUpFilmingSpeed(DriveState& s, const RouteData& r) {
    const std::int32_t rows = std::min<std::int32_t>(r.SpeedUnitCount, kRouteRows);
    for (std::int32_t i = 0; i < rows; ++i) {
        const SpeedUnitData& row = r.SpeedUnitTable[i];
        if (s.FramePos < row.Start || s.FramePos >= row.End) continue;
        if (i != s.SpeedUnitIndex && s.SpeedUnitIndex != -1)
            s.Distance = i == 0 ? 0 : r.SpeedUnitTable[i - 1].Distance;
        const Real v0 = row.SpeedStart, v1 = row.SpeedEnd;
        const Real length = static_cast<Real>(row.End) - row.Start;
        const Real along = static_cast<Real>(s.FramePos) - row.Start;
        s.FrameSpeed = roundToInt32(v0 + divide(v1 - v0, length) * along);
        s.SpeedUnitIndex = i;
    }
}

void movePrecedingTrain(DriveState& s, const RouteData& r, std::int32_t videoFrameCount) {
    const std::int64_t every = intDiv(30, r.FrameRate);
    if (intMod(s.TickCount, every) == 0 && s.PrecedingFrame != 0) s.PrecedingFrame += 1;
    if (s.PrecedingFrame > videoFrameCount) s.PrecedingFrame = 0;
}

}  // namespace

long double tickDistance(Fixed speed) {
    // v km/h for 1/30 s is v x (100000 / 3) / 36000 cm; the tick takes 33333
    // for 100000 / 3.
    return static_cast<Real>(speed) / 36000 * 33333 / 10000;
}

void advancePosition(DriveState& s, const RouteData& r, std::int32_t videoFrameCount) {
    advanceFrame(s);
    lookUpFilmingSpeed(s, r);
    s.TickDistance = tickDistance(s.Speed);
    s.Distance += s.TickDistance;
    s.DistanceToStop = s.NextStopDistance - s.Distance;
    s.TickCount += 1;
    if (s.VideoSpeedMode) s.Speed = static_cast<Fixed>(s.FrameSpeed) * kFixedScale;
    movePrecedingTrain(s, r, videoFrameCount);
}

}  // namespace rv
