#pragma once
// Distances along the line, in centimetres from the start frame of the first
// filming-speed row: the cumulative distance of every row, a marker for every
// signal and speed limit, and the distance of every speed limit and of every
// station's stop position. Computed once per drive at load.
#include <array>
#include <cstdint>

#include "simulator/core/files/route_data.h"

namespace rv {

constexpr int kDistanceMarkers = 501;

struct DistanceMarker {
    std::int32_t Distance = 0;  // cm
    std::int32_t Kind = 0;      // 0 a signal; otherwise the speed limit in km/h
    std::int32_t Signal = 0;    // row of SignalTable (signal markers only)
};

// Signal markers first, then speed-limit markers. Program-wide, like the
// route tables they are made from.
struct DistanceMarkers {
    std::array<DistanceMarker, kDistanceMarkers> Markers{};
    std::int32_t DistanceMarkerCount = 0;
};

DistanceMarkers& distanceMarkers();

// Distance over a whole profile row, and over the part of a row from its start
// frame up to position p (which may end in .5).
std::int32_t wholeRowDistance(const SpeedUnitData& row);
std::int32_t partRowDistance(const SpeedUnitData& row, long double p);

// The signal, speed-limit and station passes, in that order. Writes the rows'
// cumulative distances, the speed limits' and stations' distances and the
// markers. Markers beyond the table's capacity are not kept.
void computeDistanceTables(RouteData& r, DistanceMarkers& m);

}  // namespace rv
