// Journeys on the demo data, one per train of the title menu, driven with the
// keyboard from the first station to the last: the departure at the
// timetable's time, the stop in each stop area, the doors, the call-outs of
// every occasion heard in order on the call-out channel, and no red signal
// holding the train behind the preceding train longer than the data promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/sound/callouts.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/sound/sound_loading.h"
#include "tests/support/captured_log.h"
#include "tests/support/headless_drive.h"
#include "tests/support/keyboard_driver.h"
#include "tests/support/demo_data_set.h"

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

// The longest a red signal may hold a train of the demo data that keeps the
// timetable, as the generator plans the preceding train; the driver's own
// start from a stand (brake release, the power delay) counts in as well.
constexpr std::int64_t kLongestHoldMs = 20000;

void driveRoute(int button, bool alternate = false) {
    HeadlessDrive d(button, alternate);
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
        // ahead is red, a while at most (checked at the end).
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
    EXPECT_LE(k.longestHold(), kLongestHoldMs) << "held at a stand on the way";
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

// The trains the title menu gives with Shift held, on the same routes.
class AlternateJourney : public testing::TestWithParam<int> {};

TEST_P(AlternateJourney, FirstToLastStationWithTheKeyboard) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    driveRoute(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Routes, AlternateJourney, testing::Values(1, 2, 3));

// Route 4 on to one of its stop stations, through the stop area without
// stopping, to a stand just past its end: the last station, on level track,
// or 新町, which the train reaches down a 15 per mille grade and where it
// stands with most of its cars still on it (a braked train there never comes
// to exactly 0 km/h).
enum class Overrun { LastStop, DownGrade };

class PastAStop : public testing::TestWithParam<Overrun> {
protected:
    void SetUp() override {
        REQUIRE_SET();
        cwd_ = std::make_unique<rvtest::ScopedCwd>(generated().root());
        d_ = std::make_unique<HeadlessDrive>(3);
        k_ = std::make_unique<KeyboardDriver>(*d_);
        const rv::RouteData& r = d_->route();
        d_->start();
        if (GetParam() == Overrun::LastStop) {
            target = r.StationCount - 1;
            ASSERT_EQ(r.StationTable[static_cast<std::size_t>(target - 1)].Kind, 0);
            d_->stationJump(target - 1);
        }
        k_->step();
        ASSERT_TRUE(k_->leaveStation());
        if (GetParam() == Overrun::DownGrade) {
            target = k_->nextStop();
            ASSERT_EQ(rv::cp932ToUtf8(station().Name), "新町");
        }
        ASSERT_EQ(station().Kind, 0);
        ASSERT_TRUE(k_->runTo(station().StopEnd + 6, 6));
        ASSERT_GT(k_->s().FramePos, station().StopEnd);
        if (GetParam() == Overrun::DownGrade) {
            ASSERT_LT(k_->s().Gradient, -8 * rv::kFixedScale) << "the train stands on the grade";
            ASSERT_GT(k_->s().Speed, 0) << "held by the brake, it still rolls forward a little";
        }
    }
    void TearDown() override {
        if (d_) {
            EXPECT_TRUE(d_->failedDisplaySteps().empty());
        }
        k_.reset();
        d_.reset();
        cwd_.reset();
    }

    const rv::StationData& station() const { return d_->route().StationTable[static_cast<std::size_t>(target)]; }
    bool inArea() { return station().StopStart <= k_->s().FramePos && k_->s().FramePos <= station().StopEnd; }
    // Standing outside the area for three seconds: the doors stay shut, no
    // board, no arrival call-out.
    void standsWithTheDoorsShut() {
        const std::int64_t from = d_->now();
        for (int i = 0; i < 30; ++i) {
            k_->step();
            ASSERT_FALSE(k_->s().DoorsOpen) << "the doors stay shut outside the area";
        }
        EXPECT_FALSE(k_->s().StopShown[static_cast<std::size_t>(target)]);
        EXPECT_EQ(d_->panel().stop.PictureIndex, -1) << "no stop board";
        for (const auto& h : k_->heard()) EXPECT_FALSE(h.at >= from && h.entry == kStopSign) << "an arrival call-out";
    }
    // Stopped inside the area: on the next tick the board and the doors.
    void stopsAtTheStation() {
        ASSERT_TRUE(inArea()) << "at frame " << k_->s().FramePos;
        k_->step();
        EXPECT_TRUE(k_->s().DoorsOpen);
        EXPECT_EQ(d_->panel().stop.PictureIndex, 0);
        EXPECT_EQ(d_->panel().Label4, station().Name);
        EXPECT_EQ(k_->s().StopStation, target);
    }

    std::unique_ptr<rvtest::ScopedCwd> cwd_;
    std::unique_ptr<HeadlessDrive> d_;
    std::unique_ptr<KeyboardDriver> k_;
    std::int32_t target = 0;
};

TEST_P(PastAStop, NoBoardAndNoDoorsUntilTheTrainBacksIntoTheArea) {
    ASSERT_NO_FATAL_FAILURE(standsWithTheDoorsShut());
    k_->type('b');
    ASSERT_EQ(k_->s().Reverser, -1);
    ASSERT_TRUE(k_->runTo(station().StopEnd - 8, 4, 120000)) << "still at frame " << k_->s().FramePos;
    stopsAtTheStation();
}

// Backing out of the stop area: back through the area and out of its start
// side (down the last station's rise, up 新町's grade), then forward into it
// again.
TEST_P(PastAStop, ARollBackOutOfTheAreaKeepsTheDoorsShutUntilTheTrainIsBackInside) {
    k_->type('b');
    ASSERT_EQ(k_->s().Reverser, -1);
    bool boardOnTheWay = false;
    ASSERT_TRUE(k_->stepUntil(
        [&] {
            boardOnTheWay = boardOnTheWay || k_->s().StopShown[static_cast<std::size_t>(target)];
            k_->moveHandleTo(2);
            return k_->s().FramePos < station().StopStart + 10;
        },
        60000));
    EXPECT_TRUE(boardOnTheWay) << "the board while the train backs through the area";
    ASSERT_TRUE(k_->runTo(station().StopStart - 10, 6));
    ASSERT_LT(k_->s().FramePos, station().StopStart);
    ASSERT_GT(k_->s().FramePos, d_->route().StationTable[static_cast<std::size_t>(target - 1)].StopEnd);
    ASSERT_NO_FATAL_FAILURE(standsWithTheDoorsShut());
    EXPECT_EQ(d_->panel().Label4, station().Name + d_->session().context().Strings.Stop) << "the next-stop text again";

    k_->type('f');
    ASSERT_EQ(k_->s().Reverser, 1);
    ASSERT_TRUE(k_->runTo(station().StopStart + 6, 4));
    stopsAtTheStation();
}

INSTANTIATE_TEST_SUITE_P(Route4, PastAStop, testing::Values(Overrun::LastStop, Overrun::DownGrade),
                         [](const testing::TestParamInfo<Overrun>& i) {
                             return i.param == Overrun::LastStop ? "LastStop" : "DownGrade";
                         });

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

TEST(StationJump, FromTheHoldPositionTheHandleStaysInEmergency) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(3);  // train 721, with a hold position
    KeyboardDriver k(d);
    const rv::VehicleData& v = d.vehicle();
    const rv::RouteData& r = d.route();
    d.start();
    k.type('5');
    k.type('a');
    ASSERT_EQ(rv::cp932ToUtf8(d.labels().BrakeLabel), "抑速");
    k.step();

    // Move to the first stop after the start.
    const auto& items = d.session().loaded().MoveItems;
    ASSERT_GE(items.size(), 2u);
    const rv::MoveItem& item = items[1];
    ASSERT_EQ(rv::cp932ToUtf8(r.StationTable[static_cast<std::size_t>(item.Station)].Name), "新町");
    d.stationJump(rv::DriveSession::stationOfItem(item.Name, r.StationCount));
    EXPECT_EQ(rv::cp932ToUtf8(d.labels().BrakeLabel), "非常");
    k.type('a');
    EXPECT_EQ(k.s().BrakeHandle, -v.Brake) << "a step toward the brake from emergency stays there";
    EXPECT_EQ(rv::cp932ToUtf8(d.labels().BrakeLabel), "非常");
    k.step();
    k.step();
    EXPECT_EQ(k.s().BrakeNotch, -v.Brake);
    EXPECT_EQ(d.panel().Lamp_B.PictureIndex, v.Brake + 1) << "the emergency picture";
    EXPECT_TRUE(d.failedDisplaySteps().empty());
    EXPECT_TRUE(d.end());
}

// Two drives of the one-man route 2 in one program: in the first the driver
// plays the first two announcements, then moves on to the next stop and plays
// its first; the second drive starts again with the first announcement.
TEST(OneManAnnouncements, EachDriveOfRoute2PlaysItsFirstAnnouncementAtTheFirstStation) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    for (int drive = 0; drive < 2; ++drive) {
        SCOPED_TRACE(drive + 1);
        HeadlessDrive d(1);
        KeyboardDriver k(d);
        const rv::RouteData& r = d.route();
        ASSERT_EQ(r.OneMan, 1);
        const auto channelOf = [&](std::int32_t row) {
            return d.vehicle().DriveSoundCount + r.AnnounceTable[static_cast<std::size_t>(row)].Sound;
        };
        const auto playingRows = [&] {
            std::vector<std::int32_t> rows;
            for (std::int32_t row = 0; row < r.AnnounceCount; ++row)
                if (d.playing(channelOf(row))) rows.push_back(row);
            return rows;
        };
        d.start();
        k.step();
        ASSERT_EQ(d.panel().Label4, r.StationTable[0].Name);
        k.type('1');
        EXPECT_EQ(playingRows(), std::vector<std::int32_t>{0}) << "the first announcement";
        if (drive == 1) break;

        d.endSound(channelOf(0));
        k.type('1');
        EXPECT_EQ(playingRows(), std::vector<std::int32_t>{1});
        const auto& items = d.session().loaded().MoveItems;
        ASSERT_GE(items.size(), 2u);
        d.stationJump(items[1].Station);
        k.step();
        k.type('1');
        EXPECT_EQ(playingRows(), std::vector<std::int32_t>{2}) << "the first announcement of the next stop";
        EXPECT_TRUE(d.end());
    }
}

// The value display window on route 4 from the last but one stop to the
// last: the distances to the next stop while there is one, then none.
TEST(ValueDisplayJourney, AfterTheDepartureFromTheLastStopTheNextStopFieldsAreEmpty) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(3);
    KeyboardDriver k(d);
    const rv::RouteData& r = d.route();
    const std::int32_t last = r.StationCount - 1;
    d.display().ValueWindowVisible = true;
    d.start();
    d.stationJump(last - 1);
    k.step();
    ASSERT_TRUE(k.leaveStation());
    k.step();
    const rv::ValueFigures& f = d.display().Values;
    const long double next = r.StationTable[static_cast<std::size_t>(last)].Distance;
    EXPECT_EQ(f.Label37, std::to_string(static_cast<long long>(rv::roundHalfEven(next / 100))) + " m");
    EXPECT_NE(f.Label33, "");
    ASSERT_TRUE(k.runToNextStop());
    ASSERT_TRUE(k.stepUntil([&] { return k.s().DepartureDone[static_cast<std::size_t>(last)]; }, 180000));
    k.step();
    EXPECT_EQ(k.s().NextStopDistance, rv::kNoNextStop);
    EXPECT_EQ(f.Label37, "") << "no next station";
    EXPECT_EQ(f.Label33, "") << "nothing remains";
    EXPECT_NE(f.Label35, "");
    EXPECT_TRUE(d.failedDisplaySteps().empty());
    EXPECT_TRUE(d.end());
}

// A machine whose sound device does not open: the drive runs silent, says so
// once, and a stop made after the departure time keeps the doors open while
// the melody would play, then closes them.
TEST(SilentJourney, ALateStopKeepsTheDoorsOpenForTheMelodysLength) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    rvtest::CapturedWarnings log;
    HeadlessDrive d(0, false, HeadlessDrive::Output::NoDevice);
    ASSERT_FALSE(d.sound().Initialized);
    KeyboardDriver k(d);
    const rv::RouteData& r = d.route();
    const std::int32_t last = r.StationCount - 1;
    const rv::StationData& st = r.StationTable[static_cast<std::size_t>(last)];
    ASSERT_EQ(rv::cp932ToUtf8(st.Name), "湊町");
    ASSERT_EQ(st.Kind, 0);
    d.start();
    // Standing in the stop area with the doors shut, late: the doors may
    // close as soon as the melody has played.
    d.stationJump(last);
    {
        std::lock_guard g(rv::driveMutex());
        k.s().TickCount = std::max(st.DepartureTime, st.DoorCloseTime) + 30;
    }
    ASSERT_FALSE(k.s().DoorsOpen);
    ASSERT_TRUE(k.stepUntil([&] { return k.s().DoorsOpen; }, 5000));
    ASSERT_TRUE(k.s().DepartureDone[static_cast<std::size_t>(last)]) << "the melody starts with the doors open";
    const std::int64_t opened = d.now();
    const std::int32_t closeSound = d.vehicle().Sounds.Sound_DoorClose;
    k.step();
    EXPECT_TRUE(k.s().DoorsOpen) << "the doors do not close at once";
    EXPECT_FALSE(d.playing(closeSound));

    const rv::TDDSDWaveData& melody = *rv::driveWaves().SoundDataWaves.at(static_cast<std::size_t>(st.DepartureSound));
    ASSERT_TRUE(melody.SoundBuffer) << "the melody loads without a device too";
    ASSERT_GT(melody.WaveFormat.blockAlign * melody.WaveFormat.samplesPerSec, 0u);
    const std::int64_t melodyMs =
        std::int64_t(melody.DataSize) * 1000 / (melody.WaveFormat.blockAlign * melody.WaveFormat.samplesPerSec);
    ASSERT_GT(melodyMs, 500);
    ASSERT_TRUE(k.stepUntil([&] { return d.playing(closeSound); }, melodyMs + 5000));
    const std::int64_t open = d.now() - opened;
    EXPECT_GE(open, melodyMs) << "the doors stay open while the melody plays";
    EXPECT_LE(open, melodyMs + 200) << "and start to close within two display ticks of its end";
    EXPECT_TRUE(k.s().DoorsOpen);
    // The doors are shut once their own sound has played.
    const rv::TDDSDWaveData& shut = *rv::driveWaves().DriveWaves.at(static_cast<std::size_t>(closeSound));
    ASSERT_GT(shut.WaveFormat.blockAlign * shut.WaveFormat.samplesPerSec, 0u);
    const std::int64_t shutMs =
        std::int64_t(shut.DataSize) * 1000 / (shut.WaveFormat.blockAlign * shut.WaveFormat.samplesPerSec);
    ASSERT_TRUE(k.stepUntil([&] { return !k.s().DoorsOpen; }, shutMs + 5000));
    EXPECT_GE(d.now() - opened - open, shutMs);
    EXPECT_LE(d.now() - opened - open, shutMs + 200);
    EXPECT_EQ(log.texts.filter("no sound device").size(), 1) << log.texts.join("\n").toStdString();
    EXPECT_TRUE(d.failedDisplaySteps().empty());
    EXPECT_TRUE(d.end());
    EXPECT_EQ(log.texts.filter("no sound device").size(), 1) << "the end of the drive says it no more";
}

}  // namespace
