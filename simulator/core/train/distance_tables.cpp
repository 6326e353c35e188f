/*
 * Works out, once per load, how far each profile row, signal, speed limit and station lies along
 * the line. Three passes run over the filming-speed rows, each restarting its own running total,
 * and each row's distance comes from its frame count and average filming speed. Signal markers go
 * in before speed-limit markers because the passes run in that order. The station pass runs last
 * because it reads the cumulative row distances that the first pass wrote.
 */
#include "simulator/core/train/distance_tables.h"

#include <algorithm>

namespace rv {

namespace {

using Real = long double;

// Clamps a table count to 0..kRouteRows, so a negative count runs no loop.
std::int32_t rowsOf(std::int32_t count) { return std::clamp<std::int32_t>(count, 0, kRouteRows); }

// Running sums are kept wide and stored as 32-bit centimetres.
std::int32_t stored(std::int64_t cm) { return static_cast<std::int32_t>(cm); }

void addMarker(DistanceMarkers& m, std::int32_t distance, std::int32_t kind, std::int32_t signal) {
    // Once the table is full, later markers are dropped without notice.
    if (m.DistanceMarkerCount < 0 || m.DistanceMarkerCount >= kDistanceMarkers) return;
    m.Markers[m.DistanceMarkerCount++] = {distance, kind, signal};
}

}  // namespace

DistanceMarkers& distanceMarkers() {
    static DistanceMarkers markers;
    return markers;
}

// Uses the average speed (vs + ve) / 2 km/h over frames / 30 s, in cm, which reduces to (vs + ve)
// x frames / 2.16. For example, 60 and 60 km/h over 216 frames gives 120 x 216 / 2.16 = 12000 cm,
// which is 120 m in 7.2 s.
std::int32_t wholeRowDistance(const SpeedUnitData& row) {
    const std::int64_t product = (static_cast<std::int64_t>(row.SpeedStart) + row.SpeedEnd) *
                                 (static_cast<std::int64_t>(row.End) - row.Start);
    return stored(roundHalfEven(static_cast<Real>(product) / 2.16L));
}

std::int32_t partRowDistance(const SpeedUnitData& row, long double p) {
    const Real fs = row.Start, fe = row.End, vs = row.SpeedStart, ve = row.SpeedEnd;
    if (p == fs) return 0;
    // Sums the speed interpolated at p and the start speed; dividing by 7.2 turns that sum into
    // the average speed in m/s.
    const Real speedSum = divide(ve - vs, fe - fs) * (p - fs) + vs + vs;
    return stored(roundHalfEven(speedSum / 7.2L * ((p - fs) / 30) * 100));
}

void computeDistanceTables(RouteData& r, DistanceMarkers& m) {
    const std::int32_t rows = rowsOf(r.SpeedUnitCount);
    m.DistanceMarkerCount = 0;

    std::int64_t total = 0;
    for (std::int32_t i = 0; i < rows; ++i) {
        SpeedUnitData& row = r.SpeedUnitTable[i];
        for (std::int32_t s = 0; s < rowsOf(r.SignalCount); ++s) {
            const std::int32_t c = r.SignalTable[s].CheckPoint;
            // Only the row strictly containing the checkpoint matches, so a checkpoint on a row's
            // first or last frame gets no marker.
            if (row.Start < c && c < row.End) addMarker(m, stored(total + partRowDistance(row, c)), 0, s);
        }
        total += wholeRowDistance(row);
        row.Distance = stored(total);
    }

    total = 0;
    for (std::int32_t i = 0; i < rows; ++i) {
        const SpeedUnitData& row = r.SpeedUnitTable[i];
        for (std::int32_t l = 0; l < rowsOf(r.SpeedLimitCount); ++l) {
            SpeedLimitData& limit = r.SpeedLimitTable[l];
            // Both ends are inclusive, so a limit on the frame shared by two rows adds two
            // markers, and the later row's distance is the one kept.
            if (row.Start <= limit.Start && limit.Start <= row.End) {
                const std::int32_t d = stored(total + partRowDistance(row, limit.Start));
                addMarker(m, d, limit.Limit, 0);
                limit.Distance = d;
            }
        }
        total += wholeRowDistance(row);
    }

    for (std::int32_t i = 0; i < rows; ++i) {
        const SpeedUnitData& row = r.SpeedUnitTable[i];
        // Uses row i - 1's cumulative distance from the first pass as row i's start.
        const std::int64_t base = i == 0 ? 0 : r.SpeedUnitTable[i - 1].Distance;
        for (std::int32_t k = 0; k < rowsOf(r.StationCount); ++k) {
            StationData& station = r.StationTable[k];
            // Only station kinds 0 and 2 get a stop distance.
            if (station.Kind != 0 && station.Kind != 2) continue;
            const Real mid = (static_cast<Real>(station.StopStart) + station.StopEnd) / 2;
            if (row.Start < mid && mid <= row.End) station.Distance = stored(base + partRowDistance(row, mid));
        }
    }
}

}  // namespace rv
