/*
 * Tests the call-out queue and the routines that fill it, on the DriveSteps fixture with every
 * clip given a wave by allClips. The add functions put clip numbers into state.KankoQueue, which
 * holds twelve, and kanko_queue_play starts the next one once the call-out channel has ended or is
 * looping; queue() reads what waits and playAll runs them out. Timekanko turns a timetable
 * difference into clips, while kanko_add, Stationkanko and enterCallout pick rows from the signal
 * and station tables by number and kind, some also posting an Enter press.
 */
#include "simulator/core/sound/callouts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "simulator/core/cab/key_controls.h"
#include "tests/support/drive_steps_fixture.h"

namespace {

using namespace rv;
using Clips = std::vector<int>;

class Callouts : public rvtest::DriveSteps {
protected:
    Callouts() { allClips(); }

    void signalRows(std::initializer_list<SignalKankoData> rows) {
        route.SignalKankoCount = 0;
        // The count is reset first and rows go in table order, so each call replaces the whole
        // table.
        for (const auto& r : rows) route.SignalKankoTable[static_cast<std::size_t>(route.SignalKankoCount++)] = r;
    }
    void stationRows(std::initializer_list<StationKankoData> rows) {
        route.StationKankoCount = 0;
        for (const auto& r : rows) route.StationKankoTable[static_cast<std::size_t>(route.StationKankoCount++)] = r;
    }
};

TEST_F(Callouts, TwelveSlotsPlayInOrderAndTheThirteenthIsDropped) {
    // Thirteen clips, 30 to 42; the queue keeps the first twelve and clip 42 is lost.
    for (int n = 30; n < 43; ++n) kanko_queue_add(c, kankoClip(n));
    EXPECT_EQ(queue(), (Clips{30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41}));
    EXPECT_EQ(playAll(), (Clips{30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41}));
    EXPECT_FALSE(state.KankoPlaying);
}

TEST_F(Callouts, AClipWithoutAWaveQueuesNothing) {
    waves.KankoWaves[50].reset();
    // Clip 50 has lost its wave and -1 and 200 are refused too, so only 7 is queued.
    for (int n : {50, -1, 200, 7}) kanko_queue_add(c, kankoClip(n));
    kanko_queue_add(c, boardCallout(3));  // picture 3 has no board sound
    EXPECT_EQ(queue(), (Clips{7}));
}

TEST_F(Callouts, TheNextClipWaitsForTheChannelToEndButNotForALoop) {
    kanko_queue_add(c, kankoClip(40));
    kanko_queue_add(c, kankoClip(41));
    kanko_queue_play(c, d);
    EXPECT_EQ(onCalloutChannel(), 40);
    EXPECT_EQ(status(kKankoChannel), 1u);
    kanko_queue_play(c, d);
    // Status 1 means the channel still plays, so clip 41 waits in the queue.
    EXPECT_EQ(queue(), (Clips{40, 41})) << "clip 40 still plays";

    // A call-out channel left looping holds nothing up.
    channel(kKankoChannel)->PlayLoop();
    ASSERT_EQ(status(kKankoChannel), 5u);
    // A looping channel does not block, so 41 takes the channel at once.
    kanko_queue_play(c, d);
    EXPECT_EQ(onCalloutChannel(), 41);
    EXPECT_EQ(queue(), (Clips{41}));

    end(kKankoChannel);
    kanko_queue_play(c, d);
    EXPECT_TRUE(queue().empty());
    EXPECT_FALSE(state.KankoPlaying);
}

TEST_F(Callouts, AClipThatCannotStartIsDroppedAndNamedAfterTheTick) {
    ddsd->SetDebugOption(dsoExceptOnError);
    std::vector<std::function<void()>> later;
    std::vector<std::string> shown;
    c.CallOnMain = [&](std::function<void()> f) { later.push_back(std::move(f)); };
    c.ShowMessage = [&](DriveMessageKind, const std::string& text) { shown.push_back(text); };
    kanko_queue_add(c, kankoClip(44));
    kanko_queue_add(c, kankoClip(45));

    // Duplicating a clip fails with out of memory, so one play call drops each clip in turn and
    // hands its message to CallOnMain instead of showing it.
    script.fail(ds::ScriptedSound::Op::Duplicate, ds::kErrOutOfMemory);
    kanko_queue_play(c, d);
    EXPECT_TRUE(queue().empty()) << "both clips failed and were dropped";
    EXPECT_TRUE(shown.empty()) << "nothing is shown inside the tick";
    ASSERT_EQ(later.size(), 2u);
    // Running the deferred calls shows one message per failed clip, in queue order, each naming
    // its clip.
    for (auto& f : later) f();
    EXPECT_NE(shown[0].find("44"), std::string::npos);
    EXPECT_NE(shown[1].find("45"), std::string::npos);

    // The queue goes on with the next clip once playback works again.
    script.clearFailures();
    kanko_queue_add(c, kankoClip(46));
    EXPECT_EQ(playAll(), (Clips{46}));
}

TEST_F(Callouts, TimetableDifference) {
    struct Case {
        int late;  // drive clock minus the scheduled time, 1/30 s
        Clips clips;
    } cases[] = {
        {0, {17}}, {449, {17}}, {-449, {17}},
        {450, {13}}, {-450, {15}},  // exactly 15 s: no step clip
        {451, {6, 13}}, {600, {6, 13}}, {-600, {6, 15}},
        {901, {7, 13}}, {1800, {8, 13}}, {1801, {9, 13}}, {3150, {11, 13}}, {3151, {12, 13}},
        {3600, {12, 13}}, {-3600, {12, 15}}, {3601, {}}, {-3601, {}},
    };
    // Under 450 (15 s) either way gives only the on-time clip 17; otherwise 13 marks late and 15
    // early, with a step clip 4 + ceil(|late| / 450) before it from 451 on, so 1801 / 450 rounds
    // up to 5, giving clip 9; beyond 3600 nothing is queued.
    for (const auto& t : cases) {
        SCOPED_TRACE(t.late);
        kanko_queue_clear(state);
        // TickCount is fixed, so the scheduled time 40000 - late yields exactly that difference.
        state.TickCount = 40000;
        Timekanko(c, 40000 - t.late);
        EXPECT_EQ(queue(), t.clips);
    }
}

TEST_F(Callouts, SignalRowsAfterTheAspectWithPrefixAndStopAlarm) {
    state.SignalInView = 4;
    // Rows are signal, kind and clip; only rows for signal 4, the one in view, are used, so {3, 2,
    // 32} never appears.
    signalRows({{4, 0, 30}, {4, 2, 31}, {3, 2, 32}, {4, 1, 66}, {4, 1, 67}, {4, 1, 96}, {4, 1, 97}, {4, 1, 95}});
    kanko_add(c, 1);
    EXPECT_EQ(queue(), (Clips{30}));
    kanko_queue_clear(state);
    // Occasion 1 took only the kind-0 row; occasion 2 queues the kind-2 and kind-1 rows in table
    // order with clip 121 between some of them, and leaves the stop alarm pending.
    kanko_add(c, 2);
    EXPECT_EQ(queue(), (Clips{121, 31, 66, 121, 67, 121, 96, 97, 121, 95, 121}));
    EXPECT_TRUE(state.KankoStopPending);

    // Once the queue has run empty the stop alarm loops.
    playAll();
    // This extra play call on an empty queue is what starts the pending stop alarm looping.
    kanko_queue_play(c, d);
    EXPECT_EQ(status(kStopAlarm), 5u);
    EXPECT_FALSE(state.KankoStopPending);
}

TEST_F(Callouts, StationOccasions) {
    state.StopStation = 2;
    state.TickCount = 30000;
    // Rows are station, kind and value; station 1's row is ignored. Values 30000 and 30600 are
    // read as scheduled times, so against TickCount 30000 they give on-time 17 and 600 early (6,
    // 15).
    stationRows({{2, 0, 60}, {2, 0, 30000}, {1, 0, 61}, {2, 1, 67}, {2, 1, 95}, {2, 1, 104}, {2, 1, 117},
                 {2, 2, 94}, {2, 2, 30600}, {2, 2, 62}});
    struct Case {
        const char* name;
        int occasion;
        int signal;
        Clips clips;
        bool enter;
    } cases[] = {
        {"stop: clip, then the time row, then Enter", 1, 4, {60, 17}, true},
        {"stop at a red signal: no Enter", 1, 13, {60, 17}, false},
        {"stop with no signal in view", 1, kNone, {60, 17}, true},
        {"departure: prefix for 67..94 and 104..116", 2, 4, {121, 67, 95, 121, 104, 117}, false},
        {"first power: clip 101 first, Enter whatever the signal", 3, 0, {101, 121, 94, 6, 15, 62}, true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        kanko_queue_clear(state);
        posted.clear();
        // Signal 13 keeps a stop from posting Enter; first power posts it whatever the signal.
        state.SignalShown = t.signal;
        Stationkanko(c, t.occasion);
        EXPECT_EQ(queue(), t.clips);
        EXPECT_EQ(posted, t.enter ? std::vector<std::uint16_t>{kVkReturn} : std::vector<std::uint16_t>{});
    }
}

TEST_F(Callouts, EnterCallsOutTheMovingSignOnceThenTheSignal) {
    boardSounds({3});
    vehicle.DriveSoundCount = 10;
    route.SoundDataCount = 4;
    route.KankoCount = 21;  // clips 18, 19, 20 carry the names 0, 1, 2
    for (int n = 18; n < 21; ++n) route.KankoTable[static_cast<std::size_t>(n)].Number = n - 18;
    signalRows({{7, 0, 40}, {7, 2, 41}});
    state.SignalInView = 7;
    state.SignalNumber = 1;
    state.SignalShown = 10;  // yellow
    state.SignShown = 3;
    state.Speed = 20 * kFixedScale;
    std::int32_t last = 0;

    // The signal call is the kind-0 row 40, the name clip 19 for SignalNumber 1, clip 2 for
    // yellow, then 121 and the kind-2 row 41.
    const Clips signal = {40, 19, 2, 121, 41};
    enterCallout(c, last);
    EXPECT_EQ(queue(), (Clips{boardCallout(3)}));
    // The expected last is the sign plus the drive sound, sound data and kanko counts: 3 + 10 + 4
    // + 21 = 38.
    EXPECT_EQ(last, 3 + 10 + 4 + 21);
    kanko_queue_clear(state);
    enterCallout(c, last);
    EXPECT_EQ(queue(), signal) << "the same sign is not called twice in a row";

    kanko_queue_clear(state);
    // last is cleared so the sign would be new, yet at 0.5 km/h the board is skipped and only the
    // signal is called.
    last = 0;
    state.Speed = 5000;  // 0.5 km/h: standing
    enterCallout(c, last);
    EXPECT_EQ(queue(), signal);

    // No name clip for the number: no kind-0 rows either.
    kanko_queue_clear(state);
    state.SignalNumber = 9;
    state.SignalShown = 1;
    // With no name clip for 9, only aspect 1's clip 5, then 121 and the kind-2 row 41 remain.
    enterCallout(c, last);
    EXPECT_EQ(queue(), (Clips{5, 121, 41}));
}

TEST_F(Callouts, EnterInATimeCheckZoneCallsTheTimetableEveryTime) {
    route.TimeCount = 2;
    route.TimeTable[0] = {0, 100, 200, 36000, 0};
    route.TimeTable[1] = {1, 100, 200, 33000, 0};
    state.FramePos = 150;
    state.TickCount = 36000;
    state.Speed = 30 * kFixedScale;
    state.SignShown = kTimeZone0;
    state.SignalShown = kNone;
    std::int32_t last = 0;
    // Two presses in zone 0 queue 17 twice, since its time 36000 equals TickCount; time calls are
    // not held back like a repeated sign.
    enterCallout(c, last);
    enterCallout(c, last);
    EXPECT_EQ(queue(), (Clips{17, 17}));
    kanko_queue_clear(state);
    state.SignShown = kTimeZone1;
    // Zone 1's time is 33000, 3000 ticks late: 3000 / 450 rounds up to 7, so step clip 11, then
    // 13.
    enterCallout(c, last);
    EXPECT_EQ(queue(), (Clips{11, 13}));
}

TEST_F(Callouts, TheEnterKeyAndTheFirstPowerReachTheCallouts) {
    state.SignalShown = 4;  // yellow of a type-1 signal
    state.SignShown = kNone;
    state.SignalInView = kNone;
    char z = 'z';
    // With no sign and no signal in view, Enter calls out just the aspect clip 2.
    keydowns(controls, kVkReturn, 0);
    EXPECT_EQ(queue(), (Clips{2}));

    kanko_queue_clear(state);
    state.PowerCalloutPending = true;
    state.BrakeHandle = 0;
    // With power pending and BrakeHandle 0 this key queues clip 101, clears the flag and posts an
    // Enter press.
    AsciiDown(controls, z);
    EXPECT_EQ(queue(), (Clips{101}));
    EXPECT_FALSE(state.PowerCalloutPending);
    EXPECT_EQ(posted, (std::vector<std::uint16_t>{kVkReturn}));
}

}  // namespace
