// Journeys on the demo data, one per route of the title menu, driven with the
// keyboard from the first station to the last: the departure at the
// timetable's time, the stop in each stop area, the doors, and the call-outs
// of every occasion heard in order on the call-out channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/sound/callouts.h"
#include "tests/support/headless_drive.h"
#include "tests/support/keyboard_driver.h"
#include "tests/tools/demo_data_set.h"

namespace {

using namespace rvtest::demo;
using rvtest::HeadlessDrive;
using rvtest::KeyboardDriver;

constexpr int kStopSign = 60;        // "stop position, clear": the route's arrival row
constexpr int kDepartureTime = 62;   // "departure time, clear": the route's departure row

// Whether `wanted` appears in `heard` in this order (other clips in between).
bool inOrder(const std::vector<int>& heard, const std::vector<int>& wanted) {
    auto it = heard.begin();
    for (int w : wanted) {
        it = std::find(it, heard.end(), w);
        if (it == heard.end()) return false;
        ++it;
    }
    return true;
}

// Whether the display tick has a step of this name.
bool stepBuilt(const char* what) {
    for (const auto& step : rv::displaySteps())
        if (std::string(step.What) == what) return step.Run != nullptr;
    return false;
}

void driveRoute(int button) {
    HeadlessDrive d(button);
    if (d.vehicle().Engine_Type == 0 && !stepBuilt("diesel engine sound"))
        GTEST_SKIP() << "a diesel railcar pulls only once its engine runs up";
    KeyboardDriver k(d);
    const rv::RouteData& r = d.route();
    const bool oneMan = r.OneMan == 1;
    d.start();
    k.step();
    ASSERT_EQ(d.panel().Label4, r.StationTable[0].Name);
    ASSERT_EQ(d.panel().stop.PictureIndex, 0) << "the first station's stop board";

    std::int32_t station = 0;
    std::int32_t last = r.StationCount - 1;
    int stops = 0;
    while (true) {
        SCOPED_TRACE(rv::cp932ToUtf8(r.StationTable[static_cast<std::size_t>(station)].Name));
        const rv::StationData& st = r.StationTable[static_cast<std::size_t>(station)];
        if (station == last) break;
        // The melody at the departure time, not before.
        ASSERT_TRUE(k.stepUntil([&] { return k.s().DepartureDone[static_cast<std::size_t>(station)] ||
                                             (oneMan && !k.s().DoorsOpen); }, 180000));
        if (oneMan && !k.s().DoorsOpen) {
            EXPECT_FALSE(k.s().DepartureDone[static_cast<std::size_t>(station)]) << "the melody waits for open doors";
            k.type('d');
            ASSERT_TRUE(k.stepUntil([&] { return k.s().DepartureDone[static_cast<std::size_t>(station)]; }, 180000));
        }
        EXPECT_GT(k.s().TickCount, st.DepartureTime);
        if (station == 0) {
            EXPECT_LE(k.s().TickCount, st.DepartureTime + 4) << "the first departure is on time";
        }
        ASSERT_TRUE(k.leaveStation()) << "the doors never shut";
        // The speed pattern holds the train at the platform while a signal
        // ahead is red: on route 1 until the preceding train has left the line.
        ASSERT_TRUE(k.stepUntil([&] { return rv::fixedToReal(k.s().Speed) > 3; }, 120000))
            << "no power: P" << k.s().PowerHandle << " B" << k.s().BrakeHandle << " notch " << k.s().PowerNotch
            << " doors " << k.s().DoorsOpen << " gear " << k.s().GearNow << " speed " << k.s().Speed << " keys "
            << k.typed() << " rev " << k.s().Reverser << " bc " << k.s().PressBC;

        const std::int32_t next = k.nextStop();
        ASSERT_GE(next, 0);
        ASSERT_TRUE(k.runToNextStop()) << "stopped at frame " << k.s().FramePos << ", "
                                       << k.s().DistanceToStop << " cm from the stop";
        station = next;
        ++stops;
        k.step();
        EXPECT_EQ(k.s().StopStation, station);
        EXPECT_EQ(d.panel().Label4, r.StationTable[static_cast<std::size_t>(station)].Name);
        EXPECT_EQ(d.panel().stop.PictureIndex, 0);
        EXPECT_EQ(k.s().DoorsOpen, !oneMan) << "the doors open by themselves unless the driver works them";
        if (oneMan) {
            for (int i = 0; i < 20; ++i) k.step();
            EXPECT_FALSE(k.s().DoorsOpen);
            k.type('d');
            k.step();
            EXPECT_TRUE(k.s().DoorsOpen);
        }
    }

    // Let the last call-outs play.
    k.stepUntil([&] { return k.s().KankoQueue[0] == rv::kNoKanko && !k.s().KankoPlaying; }, 20000);
    const std::vector<int> heard = k.heardEntries();
    const auto count = [&](int entry) { return std::count(heard.begin(), heard.end(), entry); };
    EXPECT_EQ(stops, 2) << "two stops after the first station";
    // Each occasion once per stop, in the order of the stop's life.
    EXPECT_EQ(count(kStopSign), stops);
    EXPECT_EQ(count(kDepartureTime), stops);  // the first station and the middle stop
    EXPECT_EQ(count(rv::kClipDoorsClosed), stops);
    EXPECT_EQ(count(rv::kClipFirstPower), stops);
    EXPECT_TRUE(inOrder(heard, {kDepartureTime, rv::kClipDoorsClosed, rv::kClipFirstPower, kStopSign, kDepartureTime,
                                rv::kClipDoorsClosed, rv::kClipFirstPower, kStopSign}));
    EXPECT_TRUE(d.failedDisplaySteps().empty());
    EXPECT_TRUE(d.end());
}

class StationJourney : public testing::TestWithParam<int> {};

TEST_P(StationJourney, FirstToLastStationWithTheKeyboard) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    driveRoute(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Routes, StationJourney, testing::Values(0, 1, 2, 3));

// Whether the arrival call-out was heard after `from` ms of drive time.
bool arrivalHeard(const KeyboardDriver& k, std::int64_t from) {
    for (const auto& h : k.heard())
        if (h.at >= from && h.entry == kStopSign) return true;
    return false;
}

TEST(StationStop, AnOverrunOfTheLastStationGetsNoBoardAndNoDoorsUntilTheTrainBacksIntoTheArea) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(3);
    KeyboardDriver k(d);
    const rv::RouteData& r = d.route();
    const std::int32_t last = r.StationCount - 1;
    const rv::StationData& st = r.StationTable[static_cast<std::size_t>(last)];
    ASSERT_EQ(st.Kind, 0);
    ASSERT_EQ(r.StationTable[static_cast<std::size_t>(last - 1)].Kind, 0);
    d.start();
    d.stationJump(last - 1);
    k.step();
    ASSERT_TRUE(k.leaveStation());

    // Through the last stop area without stopping, to a stand past its end.
    ASSERT_TRUE(k.runTo(st.StopEnd + 6, 6));
    ASSERT_GT(k.s().FramePos, st.StopEnd);
    const std::int64_t stopped = d.now();
    for (int i = 0; i < 30; ++i) {
        k.step();
        ASSERT_FALSE(k.s().DoorsOpen) << "the doors stay shut outside the area";
    }
    EXPECT_FALSE(k.s().StopShown[static_cast<std::size_t>(last)]);
    EXPECT_EQ(d.panel().stop.PictureIndex, -1) << "no stop board";
    EXPECT_FALSE(arrivalHeard(k, stopped));

    // Backing into the area brings the board and the doors.
    k.type('b');
    ASSERT_EQ(k.s().Reverser, -1);
    ASSERT_TRUE(k.runTo(st.StopEnd - 8, 4));
    ASSERT_GE(k.s().FramePos, st.StopStart);
    ASSERT_LE(k.s().FramePos, st.StopEnd);
    k.step();
    EXPECT_TRUE(k.s().DoorsOpen);
    EXPECT_EQ(d.panel().stop.PictureIndex, 0);
    EXPECT_EQ(k.s().StopStation, last);
    k.stepUntil([&] { return arrivalHeard(k, stopped); }, 3000);
    EXPECT_TRUE(arrivalHeard(k, stopped));
    EXPECT_TRUE(d.failedDisplaySteps().empty());
    EXPECT_TRUE(d.end());
}

TEST(StationJump, AtAStopTheDoorsOpenOnTheNextTickAtADepartureOnlyStationTheyStayShut) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    {
        HeadlessDrive d(0);
        KeyboardDriver k(d);
        d.start();
        k.step();
        d.stationJump(2);
        EXPECT_FALSE(k.s().DoorsOpen);
        k.step();
        EXPECT_TRUE(k.s().DoorsOpen);
        EXPECT_EQ(k.s().StopStation, 2);
        ASSERT_TRUE(k.stepUntil([&] { return k.s().DepartureDone[2]; }, 10000)) << "5 s before departure";
        ASSERT_TRUE(k.stepUntil([&] { return !k.s().DoorsOpen; }, 30000));
        EXPECT_TRUE(d.end());
    }
    {
        HeadlessDrive d(2);  // its first station is departure-only
        KeyboardDriver k(d);
        const rv::RouteData& r = d.route();
        ASSERT_EQ(r.StationTable[0].Kind, 2);
        d.start();
        d.stationJump(0);
        ASSERT_TRUE(k.stepUntil([&] { return k.s().DepartureDone[0]; }, 10000));
        EXPECT_FALSE(k.s().DoorsOpen);
        EXPECT_GT(k.s().TickCount, r.StationTable[0].DepartureTime);
        for (int i = 0; i < 300; ++i) k.step();  // well past the door-close time
        EXPECT_GT(k.s().TickCount, r.StationTable[0].DoorCloseTime);
        EXPECT_FALSE(k.s().StationDone[0]) << "the door close needs open doors";
        EXPECT_TRUE(d.end());
    }
}

}  // namespace
