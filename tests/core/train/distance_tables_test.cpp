/*
 * Turns filming rows, which are frame ranges with a start and end speed, into distances. The two
 * per-row helpers are checked directly. Then computeDistanceTables runs on a modified test line,
 * and the test reads the running row totals, the signal and speed limit markers, and the limit and
 * station distances it writes. Every later value builds on the row totals, so a wrong sum shows up
 * in all of them.
 */
#include "simulator/core/train/distance_tables.h"

#include <gtest/gtest.h>

#include "tests/support/physics_fixtures.h"

namespace {

TEST(DistanceTablesRows, WholeAndPartDistances) {
    // Distance follows the mean speed. Half of a 300-frame row at 60 is half of 16667. The first
    // half of 0 to 60 averages 15, a quarter of 8333, giving 2083. The first half of 60 to 30
    // averages 52.5, giving 8333 x 52.5 / 60 = 7292. And 11.5 frames at 60 give 638.9, rounded to
    // 639.
    const struct {
        const char* name;
        rv::SpeedUnitData row;
        long double p;
        std::int32_t whole, part;
    } cases[] = {
        {"60 to 60 over 300 frames, half way", {0, 300, 60, 60, 0}, 150, 16667, 8333},
        {"0 to 60, half way at 30 km/h", {0, 300, 0, 60, 0}, 150, 8333, 2083},
        {"60 to 30, half way", {300, 600, 60, 30, 0}, 450, 12500, 7292},
        {"at the row's start", {300, 600, 60, 30, 0}, 300, 12500, 0},
        {"at the row's end", {0, 300, 60, 60, 0}, 300, 16667, 16667},
        {"at a half frame", {0, 300, 60, 60, 0}, 11.5L, 16667, 639},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rv::wholeRowDistance(c.row), c.whole) << c.name;
        EXPECT_EQ(rv::partRowDistance(c.row, c.p), c.part) << c.name;
    }
}

struct TablesFixture {
    std::unique_ptr<rv::RouteData> route = rvtest::testLine();
    rv::DistanceMarkers markers;

    TablesFixture() {
        // Starting every row total at -1 shows which ones the pass writes.
        for (auto& row : route->SpeedUnitTable) row.Distance = -1;
        route->SignalTable[0].CheckPoint = 450;  // inside row 1
        route->SignalTable[1].CheckPoint = 300;  // on a row boundary
        route->SignalTable[2].CheckPoint = 150;  // inside row 0
        route->SignalCount = 3;
        route->SpeedLimitTable[0] = {45, 1, 0, 300, 600, 0};  // end of row 0, start of row 1
        route->SpeedLimitTable[1] = {70, 1, 0, 750, 800, 0};
        route->SpeedLimitCount = 2;
        route->StationTable[0] = {0, "Alpha", 40, 61, 1, 0, 0, 0};
        route->StationTable[1] = {1, "Beta", 400, 420, 1, 0, 0, 0};
        route->StationTable[2] = {0, "Gamma", 740, 761, 1, 0, 0, 0};
        route->StationTable[3] = {2, "Delta", 299, 301, 1, 0, 0, 0};
        route->StationTable[4] = {0, "Past the end", 950, 960, 1, 0, 0, 777};
        route->StationCount = 5;
    }
};

TEST(DistanceTables, SignalLimitAndStationPasses) {
    TablesFixture f;
    rv::computeDistanceTables(*f.route, f.markers);

    // Totals accumulate: 16667, plus 12500 for the 60 to 30 row, plus 8333.
    EXPECT_EQ(f.route->SpeedUnitTable[0].Distance, 16667);
    EXPECT_EQ(f.route->SpeedUnitTable[1].Distance, 29167);
    EXPECT_EQ(f.route->SpeedUnitTable[2].Distance, 37500);

    // Signals in row order (row 0 first), then the limits; the limit on the
    // boundary has a marker from each row and keeps the later distance.
    const rv::DistanceMarker expected[] = {
        {8333, 0, 2}, {23959, 0, 0}, {16667, 45, 0}, {16667, 45, 0}, {29167 + 4167, 70, 0},
    };
    // Signal markers have Kind 0 and their signal index, while limit markers hold the limit in
    // Kind, so Signal is compared only for Kind 0. Signal 0 at frame 450 gives 16667 + 7292 =
    // 23959.
    ASSERT_EQ(f.markers.DistanceMarkerCount, static_cast<std::int32_t>(std::size(expected)));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(f.markers.Markers[i].Distance, expected[i].Distance) << i;
        EXPECT_EQ(f.markers.Markers[i].Kind, expected[i].Kind) << i;
        if (expected[i].Kind == 0) {
            EXPECT_EQ(f.markers.Markers[i].Signal, expected[i].Signal) << i;
        }
    }
    EXPECT_EQ(f.route->SpeedLimitTable[0].Distance, 16667);
    EXPECT_EQ(f.route->SpeedLimitTable[1].Distance, 33334);

    // Alpha's middle frame 50.5 in the 300-frame row of 16667 gives 16667 x 50.5 / 300 = 2805.6,
    // stored as 2806.
    const struct { int station; std::int32_t distance; } stations[] = {
        {0, 2806},          // middle 50.5 in row 0
        {1, 0},             // a passing station keeps what it had
        {2, 29167 + 4181},  // middle 750.5 in row 2
        {3, 16667},         // middle 300 ends row 0 and belongs to it
        {4, 777},           // in no row: unchanged
    };
    for (const auto& c : stations)
        EXPECT_EQ(f.route->StationTable[c.station].Distance, c.distance) << c.station;
}

TEST(DistanceTables, RowsAreSummedInTableOrder) {
    TablesFixture f;
    // Table order differs from frame order here, and the totals follow the table.
    f.route->SpeedUnitTable[0] = {300, 600, 60, 30, 0};
    f.route->SpeedUnitTable[1] = {0, 300, 60, 60, 0};
    f.route->SpeedUnitCount = 2;
    rv::computeDistanceTables(*f.route, f.markers);
    EXPECT_EQ(f.route->SpeedUnitTable[0].Distance, 12500);
    EXPECT_EQ(f.route->SpeedUnitTable[1].Distance, 29167);
    // Alpha lies in the second row: base 12500.
    EXPECT_EQ(f.route->StationTable[0].Distance, 12500 + 2806);
}

TEST(DistanceTables, NoProfileRowsMakeNoMarkers) {
    TablesFixture f;
    f.route->SpeedUnitCount = 0;
    // A stale count of 9 shows the count is reset rather than left as it was.
    f.markers.DistanceMarkerCount = 9;
    rv::computeDistanceTables(*f.route, f.markers);
    EXPECT_EQ(f.markers.DistanceMarkerCount, 0);
    EXPECT_EQ(f.route->StationTable[0].Distance, 0);
    EXPECT_EQ(f.route->StationTable[4].Distance, 777);
}

TEST(DistanceTables, MarkersBeyondTheTableAreNotKept) {
    TablesFixture f;
    // Every signal at frame 100 gives more candidate markers than the table holds, and the count
    // stops at kDistanceMarkers.
    f.route->SignalCount = rv::kRouteRows;
    for (auto& signal : f.route->SignalTable) signal.CheckPoint = 100;
    rv::computeDistanceTables(*f.route, f.markers);
    EXPECT_EQ(f.markers.DistanceMarkerCount, rv::kDistanceMarkers);
    // The speed limits still get their distances.
    EXPECT_EQ(f.route->SpeedLimitTable[0].Distance, 16667);
}

}  // namespace
