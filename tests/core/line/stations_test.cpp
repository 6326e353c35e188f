#include "simulator/core/line/stations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/core/cab/cab_outputs.h"
#include "simulator/core/cab/key_controls.h"
#include "tests/support/drive_steps_fixture.h"

namespace {

using namespace rv;
using Clips = std::vector<int>;

constexpr Fixed kKmh = kFixedScale;

// Four stations: A stops (area 100..200), B is passed, C stops, D is a
// departure-only station. Route sound n plays on channel 10 + n.
class Stations : public rvtest::DriveSteps {
protected:
    Stations() {
        allClips();
        route.StationCount = 4;
        route.StationTable[0] = {0, "A", 100, 200, 0, 1000, 1300, 5000};
        route.StationTable[1] = {1, "B", 400, 420, 1, 2000, 2300, 12000};
        route.StationTable[2] = {0, "C", 600, 700, 2, 3000, 3300, 20000};
        route.StationTable[3] = {2, "D", 900, 950, 3, 4000, 4300, 30000};
        strings.Stop = " stop";
        strings.Pass = " pass";
        strings.Stop2 = " dep";
        // One call-out row per occasion at every station: clip 30 + 10 x station + code.
        route.StationKankoCount = 0;
        for (int st = 0; st < 4; ++st)
            for (int code = 0; code < 3; ++code)
                route.StationKankoTable[static_cast<std::size_t>(route.StationKankoCount++)] = {st, code, 30 + 10 * st + code};
        state.SignalShown = kNone;
        state.SignShown = kNone;
        panel.PanelLamps[LampDoor].Visible = true;  // doors shut
    }

    void tick() { followStations(c, d); }
    // The door-close completion of the cab outputs, as the tick runs it first.
    void completion() { completeDoorClose(c, d); }
    void standAt(std::int32_t frame, Fixed speed = 0) {
        state.FramePos = frame;
        state.Speed = speed;
    }
    int melodyOf(int station) { return kDriveSounds + route.StationTable[static_cast<std::size_t>(station)].DepartureSound; }
};

TEST_F(Stations, LabelAndStopBoardAlongTheLine) {
    state.Speed = 40 * kKmh;  // passing through: no stop
    struct Step {
        std::int32_t frame;
        const char* label;
        int board;
        int stopStation;
    } steps[] = {
        {99, "", -1, 0},
        {100, "A", 0, 0},       // the area's start counts as inside
        {200, "A", 0, 0},       // and so does its end
        {201, "B pass", -1, 0}, // strictly between the areas: the next station
        {410, "B pass", -1, 0}, // a passed station shows no board
        {421, "C stop", -1, 0},
        {600, "C", 0, 2},
        {701, "D dep", -1, 2},
        {925, "D", 0, 3},
        {951, "D", -1, 3},      // the last station names no next one; past its area the board goes
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.frame);
        state.FramePos = s.frame;
        tick();
        EXPECT_EQ(panel.Label4, s.label);
        EXPECT_EQ(panel.stop.PictureIndex, s.board);
        EXPECT_EQ(state.StopStation, s.stopStation);
    }
    EXPECT_TRUE(queue().empty()) << "nothing stopped";
}

TEST_F(Stations, StoppedMeansRoundingToZeroAndInsideTheArea) {
    struct Case {
        std::int32_t frame;
        Fixed speed;
        bool opens;
    } cases[] = {
        {150, 4000, true}, {150, 5000, true}, {150, 6000, false}, {150, -4000, true},
        {201, 0, false},  // stopped beyond the area's end
        {200, 0, true}, {100, 0, true}, {99, 0, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.frame << " at " << t.speed);
        state = DriveState{};
        state.SignalShown = kNone;
        kanko_queue_clear(state);
        posted.clear();
        standAt(t.frame, t.speed);
        tick();
        EXPECT_EQ(state.DoorsOpen, t.opens);
        EXPECT_EQ(queue(), t.opens ? Clips{30} : Clips{});
        EXPECT_EQ(posted.size(), t.opens ? 1u : 0u) << "the Enter call-out follows the stop";
    }
}

// The train runs into a stop area without stopping, then stands still at a
// frame: the board and the doors only inside the area, whichever side the
// train left it by and also at the last station. With `overlap` B is a stop
// whose area (150..300) overlaps A's: leaving one of the two areas while
// still in the other keeps the board.
TEST_F(Stations, BoardAndDoorsOnlyInsideTheAreaTheTrainPassedInto) {
    struct Case {
        const char* name;
        std::int32_t stations;  // C is the last station when there are 3
        std::int32_t station, through, standAt;
        bool inside;
        bool overlap = false;
    } cases[] = {
        {"overrun of the last stop area", 3, 2, 650, 701, false},
        {"stopped on the last area's end", 3, 2, 650, 700, true},
        {"overrun of a stop area with a station after it", 4, 2, 650, 701, false},
        {"rolled back out of the start side", 4, 2, 650, 599, false},
        {"rolled back onto the area's start", 4, 2, 650, 600, true},
        {"rolled back out of the first station's area", 4, 0, 150, 99, false},
        {"rolled back out of the last area's start side", 3, 2, 650, 599, false},
        {"out of A's area on into B's, which overlaps it", 4, 1, 180, 210, true, true},
        {"back out of B's area into A's, which overlaps it", 4, 0, 180, 140, true, true},
        {"on out of both overlapping areas", 4, 1, 180, 301, false, true},
    };
    const StationData passedB = route.StationTable[1];
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        state = DriveState{};
        state.SignalShown = kNone;
        kanko_queue_clear(state);
        route.StationCount = k.stations;
        route.StationTable[1] = passedB;
        if (k.overlap) route.StationTable[1] = {0, "B", 150, 300, 1, 2000, 2300, 12000};
        panel.stop.PictureIndex = -1;
        standAt(k.through, 5 * kKmh);
        tick();
        ASSERT_TRUE(state.StopShown[static_cast<std::size_t>(k.station)]);
        ASSERT_EQ(panel.stop.PictureIndex, 0);
        standAt(k.standAt);
        for (int i = 0; i < 3; ++i) tick();
        EXPECT_EQ(state.StopShown[static_cast<std::size_t>(k.station)], k.inside);
        EXPECT_EQ(panel.stop.PictureIndex, k.inside ? 0 : -1);
        EXPECT_EQ(state.DoorsOpen, k.inside);
        EXPECT_EQ(queue(), k.inside ? Clips{30 + 10 * k.station} : Clips{}) << "the arrival call-out";
    }
}

TEST_F(Stations, ReversingIntoTheAreaBringsTheDoorsBack) {
    standAt(205);
    tick();
    EXPECT_FALSE(state.DoorsOpen);
    standAt(195);
    tick();
    EXPECT_TRUE(state.DoorsOpen);
}

TEST_F(Stations, StopDepartureMelodyAndTheClosingThatWaitsForIt) {
    state.TickCount = 900;
    standAt(150);
    tick();
    ASSERT_TRUE(state.DoorsOpen);
    EXPECT_EQ(status(kDoorOpen), 1u);
    completion();
    EXPECT_FALSE(panel.PanelLamps[LampDoor].Visible);

    state.TickCount = 1000;  // the departure time itself is not yet past
    tick();
    EXPECT_EQ(status(melodyOf(0)), 0u);
    state.TickCount = 1001;
    tick();
    EXPECT_EQ(status(melodyOf(0)), 1u);
    EXPECT_EQ(state.NextStopDistance, 20000) << "C is the next stop; B is passed";
    EXPECT_EQ(queue(), (Clips{30, 31}));

    state.TickCount = 1301;  // door-close time past, melody still playing
    tick();
    EXPECT_TRUE(state.DoorsOpen);
    EXPECT_FALSE(state.StationDone[0]);
    end(melodyOf(0));
    end(kDoorOpen);
    tick();
    EXPECT_TRUE(state.StationDone[0]);
    EXPECT_TRUE(state.PowerCalloutPending);
    EXPECT_EQ(status(kDoorClose), 1u) << "closing requested";
    EXPECT_TRUE(state.DoorsOpen) << "open until the door sound ends";

    completion();
    EXPECT_TRUE(state.DoorsOpen);
    end(kDoorClose);
    completion();
    EXPECT_FALSE(state.DoorsOpen);
    EXPECT_TRUE(panel.PanelLamps[LampDoor].Visible);
    EXPECT_EQ(status(kDepSign), 1u);
    EXPECT_EQ(queue(), (Clips{30, 31, 120}));

    // Nothing more happens at this stop, also not on later ticks.
    tick();
    tick();
    EXPECT_FALSE(state.DoorsOpen);
    EXPECT_EQ(queue(), (Clips{30, 31, 120}));
}

TEST_F(Stations, OneManCallsOutTheStopOnceAndTheDriverWorksTheDoors) {
    route.OneMan = 1;
    state.TickCount = 1100;  // already past the departure time
    standAt(150);
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_FALSE(state.DoorsOpen);
    EXPECT_EQ(queue(), (Clips{30})) << "once per stop";
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(status(melodyOf(0)), 0u) << "the melody of a stop waits for open doors";

    char key = 'd';
    AsciiDown(controls, key);
    ASSERT_TRUE(state.DoorsOpen);
    tick();
    EXPECT_EQ(status(melodyOf(0)), 1u);
    EXPECT_EQ(queue(), (Clips{30, 31}));

    end(melodyOf(0));
    state.TickCount = 1301;
    tick();
    EXPECT_TRUE(state.StationDone[0]);
    EXPECT_EQ(status(kDoorClose), 0u) << "the driver closes the doors himself";
    key = 'd';
    AsciiDown(controls, key);
    EXPECT_EQ(status(kDoorClose), 1u);
}

TEST_F(Stations, OneManArrivalIsArmedAgainWhenTheTrainLeavesTheArea) {
    route.OneMan = 1;
    standAt(150);
    tick();
    tick();
    standAt(210, 2 * kKmh);
    tick();
    standAt(199);
    tick();
    EXPECT_EQ(queue(), (Clips{30, 30}));
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(Stations, DepartureOnlyAfterAJumpPlaysTheMelodyWithDoorsShut) {
    // After a station jump to D: doors shut, flags clear.
    state.TickCount = 4001;
    standAt(925);
    tick();
    EXPECT_FALSE(state.DoorsOpen) << "no arrival at a departure-only station";
    EXPECT_EQ(status(melodyOf(3)), 1u);
    EXPECT_EQ(state.NextStopDistance, kNoNextStop) << "no stop station after D";
    end(melodyOf(3));
    state.TickCount = 4301;
    tick();
    EXPECT_FALSE(state.StationDone[3]) << "the door close needs open doors";
    EXPECT_EQ(queue(), (Clips{61}));
}

TEST_F(Stations, DepartureFromTheLastStopLeavesTheNextStopFarAway) {
    route.StationCount = 3;  // C is the last station
    state.NextStopDistance = 20000;
    state.TickCount = 3001;
    standAt(650);
    tick();
    tick();
    EXPECT_TRUE(state.DepartureDone[2]);
    EXPECT_EQ(state.NextStopDistance, kNoNextStop);
}

TEST_F(Stations, FirstPowerAfterTheStopCallsOutOnce) {
    state.PowerCalloutPending = true;
    state.DoorsOpen = false;
    state.StopStation = 2;
    state.BrakeHandle = 0;
    char z = 'z';
    AsciiDown(controls, z);
    AsciiDown(controls, z);
    EXPECT_EQ(queue(), (Clips{101, 52}));
    EXPECT_EQ(posted.size(), 1u);
}

}  // namespace
