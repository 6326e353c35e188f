#pragma once
// The driver's call-outs: short clips (signals, signs, station events,
// timetable checks) that play one after another on the call-out channel 254.
// Anything of a drive may queue a clip; the display tick plays the queue at
// its very end. Everything here runs on the main thread with the drive lock
// held.
//
// Queue entries are KankoWave numbers: 0..199 the call-out clips (clips 0..17
// from "[KankoSound1]", 18 + k line k of "[KankoSound2]"), 200 + p the board
// sound of picture p of OtherImageList.
#include <cstdint>

#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"
#include "simulator/core/drive_state.h"

namespace rv {

class TDDSDGenWave;
struct DriveWaveSlots;

constexpr std::int32_t kKankoClips = 200;
constexpr std::int32_t kBoardCallouts = 100;

// Clips the code queues by number.
constexpr std::int32_t kClipTimeStep = 6;      // 6..12: 15 s steps of a timetable difference
constexpr std::int32_t kClipLate = 13;
constexpr std::int32_t kClipEarly = 15;
constexpr std::int32_t kClipOnTime = 17;
constexpr std::int32_t kClipStopAlarm = 95;    // after it the stop alarm starts
constexpr std::int32_t kClipFirstPower = 101;
constexpr std::int32_t kClipDoorsClosed = 120;
constexpr std::int32_t kClipPrefix = 121;

// A clip number as a queue entry; kNoKanko for a number outside 0..199.
constexpr KankoWave kankoClip(std::int32_t clip) {
    return clip >= 0 && clip < kKankoClips ? clip : kNoKanko;
}
// The board sound of an OtherImageList picture; kNoKanko outside 0..99.
constexpr KankoWave boardCallout(std::int32_t picture) {
    return picture >= 0 && picture < kBoardCallouts ? kKankoClips + picture : kNoKanko;
}

// The wave of an entry, or null when it has none (its file was not named).
TDDSDGenWave* kankoWave(const DriveWaveSlots& waves, KankoWave entry);

// Queues an entry in the first free slot. An entry without a wave, or one
// that finds all 12 slots taken, is dropped.
void kanko_queue_add(DriveContext& c, KankoWave entry);
// Empties the queue (the sound reset and the end of a drive).
void kanko_queue_clear(DriveState& s);
// The display tick's last step: drops the clip that has finished, starts the
// stop alarm once the queue has run empty after clip 95, starts the next clip.
// A clip whose playback cannot start is dropped and named in a message shown
// after the tick.
void kanko_queue_play(DriveContext& c, DisplayValues& d);

// The "[SignalKanko]" call-outs of the signal in view: kind 1 the name rows,
// kind 2 the rows spoken after the aspect.
void kanko_add(DriveContext& c, std::int32_t kind);
// The "[StationKanko]" call-outs of StopStation: occasion 1 the stop, 2 the
// departure time, 3 the first power after the stop. Occasions 1 (unless the
// signal in view shows red) and 3 then post an Enter key to the driving form.
void Stationkanko(DriveContext& c, std::int32_t occasion);
// The timetable call-out: on time, or the difference in 15 s steps up to two
// minutes followed by late or early, against the drive clock.
void Timekanko(DriveContext& c, std::int32_t time);
// The Enter key's call-out: the sign or time-check zone on the board while
// the train moves (a sign not twice in a row), otherwise the signal in view.
void enterCallout(DriveContext& c, std::int32_t& lastSignCallout);
// The timetable call-out of every time-check zone of this kind (0 or 1) that
// holds the train, whatever its speed.
void Timecheck(DriveContext& c, std::int32_t kind);

}  // namespace rv
