/*
 * Queues call-out clips and plays them one at a time on the call-out channel. kanko_add,
 * Stationkanko, Timekanko, Timecheck and enterCallout append entries through kanko_queue_add.
 * kanko_queue_play runs on the display tick: it drops the head once it has finished and starts the
 * next. Entries below kKankoClips index the route's clips, and those above index the board
 * call-outs. KankoStopPending restarts the stop alarm once the queue has drained.
 */
#include "simulator/core/sound/callouts.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>

#include "components/ddsd.h"
#include "simulator/core/sound/channels.h"
#include "simulator/core/sound/sound_loading.h"

namespace rv {
namespace {

// A context without its own wave slots uses the shared drive waves.
DriveWaveSlots& wavesOf(DriveContext& c) { return c.Waves ? *c.Waves : driveWaves(); }

bool isFree(KankoWave w) { return w == kNoKanko; }

bool queueEmpty(const DriveState& s) { return isFree(s.KankoQueue[0]); }

// The queue stays packed from the front, which is what queueEmpty relies on when it tests only
// slot 0.
void dropFirst(DriveState& s) {
    std::move(s.KankoQueue.begin() + 1, s.KankoQueue.end(), s.KankoQueue.begin());
    s.KankoQueue.back() = kNoKanko;
}

void queueClip(DriveContext& c, std::int32_t clip) { kanko_queue_add(c, kankoClip(clip)); }

// Clips of a station row that are spoken after the prefix clip.
bool stationPrefixed(std::int32_t clip) { return (clip >= 67 && clip <= 94) || (clip >= 104 && clip <= 116); }

// The aspect clip of a signal picture: 0 red, 1 double yellow, 2 yellow,
// 3 yellow-green, 4 green, 5 picture 1; -1 for none.
std::int32_t aspectClip(std::int32_t picture) {
    switch (picture) {
        case 0: case 3: case 6: case 9: case 13: case 17: return 0;
        case 14: case 18: return 1;
        case 4: case 7: case 10: case 15: case 19: return 2;
        case 11: case 20: return 3;
        case 2: case 5: case 8: case 12: case 16: case 21: return 4;
        case 1: return 5;
        default: return -1;
    }
}

bool redPicture(std::int32_t picture) { return aspectClip(picture) == 0; }

// A station row's value: a clip (with the prefix clip first where the range
// asks for it), or from 999 on a clock time to check against.
void stationValue(DriveContext& c, std::int32_t value, bool prefixed) {
    // Values from 999 are compared against TickCount by Timekanko instead of being played.
    if (value >= 999) {
        Timekanko(c, value);
        return;
    }
    if (prefixed && stationPrefixed(value)) queueClip(c, kClipPrefix);
    queueClip(c, value);
}

void postEnter(DriveContext& c) {
    // Posts a Return key with a zero argument when a key poster is set, and does nothing
    // otherwise.
    if (c.PostKey) c.PostKey(kVkReturn, 0);
}

std::string failedCalloutText(KankoWave entry) {
    // Board call-outs are numbered from 0 in the message, and route clips by their entry.
    if (entry >= kKankoClips) return "標識" + std::to_string(entry - kKankoClips) + "の喚呼音声を再生できません。";
    return "喚呼音声" + std::to_string(entry) + "を再生できません。";
}

// Binds the wave of an entry to the call-out channel and plays it once.
// Returns false when the sound component raised an error.
bool startCallout(DriveContext& c, TDDSDChannel* channel, KankoWave entry) {
    if (!channel) return true;  // no sound: the clip passes silently
    try {
        // An exception from the sound component counts as a clip that cannot play.
        channel->SetWaveData(kankoWave(wavesOf(c), entry));
        channel->Play();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Returns null for entries outside both ranges, and for an index past a list's end or an empty
// slot.
TDDSDGenWave* kankoWave(const DriveWaveSlots& waves, KankoWave entry) {
    const auto at = [](const auto& list, std::int32_t n) -> TDDSDGenWave* {
        const auto i = static_cast<std::size_t>(n);
        if (n < 0 || i >= list.size()) return nullptr;
        return list[i].get();
    };
    if (entry >= 0 && entry < kKankoClips) return at(waves.KankoWaves, entry);
    if (entry >= kKankoClips && entry < kKankoClips + kBoardCallouts) return at(waves.OtherWaves, entry - kKankoClips);
    return nullptr;
}

void kanko_queue_add(DriveContext& c, KankoWave entry) {
    DriveState& s = c.State;
    if (!kankoWave(wavesOf(c), entry)) return;  // an empty clip slot queues nothing
    s.KankoQueueBusy = true;
    // A full queue drops the entry silently. KankoQueueBusy keeps kanko_queue_play off the queue
    // while it is being written.
    auto slot = std::find_if(s.KankoQueue.begin(), s.KankoQueue.end(), isFree);
    if (slot != s.KankoQueue.end()) *slot = entry;
    s.KankoQueueBusy = false;
}

void kanko_queue_clear(DriveState& s) { s.KankoQueue = DriveState::emptyKankoQueue(); }

void kanko_queue_play(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    TDDSDChannel* channel = soundChannel(c.Sound, kKankoChannel);
    // Only a clip playing once holds the queue; a looping channel counts as free.
    if (s.KankoQueueBusy || playingOnce(channel)) return;
    // KankoPlaying marks a head that was started. Reaching this line means it has ended, so it is
    // dropped.
    if (s.KankoPlaying) {
        s.KankoPlaying = false;
        dropFirst(s);
    }
    // The stop alarm waits for the call-outs before it loops, and is restarted only once.
    if (queueEmpty(s) && s.KankoStopPending) {
        restartLoop(soundChannel(c.Sound, c.Vehicle.Sounds.Stop));
        s.KankoStopPending = false;
    }
    while (!queueEmpty(s)) {
        const KankoWave entry = s.KankoQueue[0];
        if (startCallout(c, channel, entry)) {
            s.KankoPlaying = true;
            return;
        }
        // The clip cannot play: drop it, say so once after the tick, go on.
        dropFirst(s);
        if (c.CallOnMain && c.ShowMessage) {
            // The handler and text are captured by value, so the message outlives this tick.
            c.CallOnMain([show = c.ShowMessage, text = failedCalloutText(entry)] {
                show(DriveMessageKind::Warning, text);
            });
        }
    }
}

// Uses only rows for the signal in view. Kind 1 call: rows of Kind 0 queue their clip. Kind 2
// call: rows of Kind 2 get the prefix, and rows of Kind 1 get it only for clips 67 to 96. A
// stop-alarm clip adds a trailing prefix and sets KankoStopPending.
void kanko_add(DriveContext& c, std::int32_t kind) {
    const RouteData& r = c.Route;
    const std::int32_t rows = std::clamp(r.SignalKankoCount, 0, kRouteRows);
    for (std::int32_t i = 0; i < rows; ++i) {
        const SignalKankoData& row = r.SignalKankoTable[static_cast<std::size_t>(i)];
        if (row.Signal != c.State.SignalInView) continue;
        if (kind == 1 && row.Kind == 0) queueClip(c, row.Clip);
        if (kind != 2) continue;
        if (row.Kind == 2) {
            queueClip(c, kClipPrefix);
            queueClip(c, row.Clip);
        }
        if (row.Kind == 1) {
            if (row.Clip >= 67 && row.Clip <= 96) queueClip(c, kClipPrefix);
            queueClip(c, row.Clip);
            if (row.Clip == kClipStopAlarm) {
                queueClip(c, kClipPrefix);
                c.State.KankoStopPending = true;
            }
        }
    }
}

void Stationkanko(DriveContext& c, std::int32_t occasion) {
    const RouteData& r = c.Route;
    // The rows' own occasion codes run 0..2 for the occasions 1..3.
    const std::int32_t code = occasion - 1;
    // Occasion 3 queues the first-power clip before the station's rows.
    if (occasion == 3) queueClip(c, kClipFirstPower);
    const std::int32_t rows = std::clamp(r.StationKankoCount, 0, kRouteRows);
    for (std::int32_t i = 0; i < rows; ++i) {
        const StationKankoData& row = r.StationKankoTable[static_cast<std::size_t>(i)];
        if (row.Station != c.State.StopStation || row.Occasion != code) continue;
        // Only occasions 2 and 3 put the prefix before a prefixed clip.
        stationValue(c, row.Clip, occasion != 1);
    }
    // An arrival posts Return unless the signal shown is red; occasion 3 always posts it.
    if (occasion == 1 && !redPicture(c.State.SignalShown)) postEnter(c);
    if (occasion == 3) postEnter(c);
}

void Timekanko(DriveContext& c, std::int32_t time) {
    const std::int64_t now = c.State.TickCount;
    const std::int64_t t = time;
    if (t - 450 < now && now < t + 450) {
        queueClip(c, kClipOnTime);
        return;
    }
    // Example: with now = 10000 and t = 9000, d = 1000 exceeds 900, so step 1 is queued, then
    // kClipLate. At exactly d = 450 no step clip is queued, only late or early. Beyond 3600
    // nothing is queued.
    const std::int64_t d = std::llabs(now - t);
    if (d > 3600) return;
    // 15 s steps above 15 s: clip 6 up to 30 s, ... clip 12 up to 120 s.
    for (std::int32_t step = 6; step >= 0; --step) {
        if (d > 450 * (step + 1)) {
            queueClip(c, kClipTimeStep + step);
            break;
        }
    }
    if (t < now) queueClip(c, kClipLate);
    if (t > now) queueClip(c, kClipEarly);
}

void enterCallout(DriveContext& c, std::int32_t& lastSignCallout) {
    const DriveState& s = c.State;
    // The key mixes SignShown with the table counts, so each board is announced once until another
    // board changes the key. Time zones hand over to Timecheck without storing the key, so they
    // are checked again on every call.
    if (s.SignShown != kNone && !atStandstill(s.Speed)) {
        const std::int64_t key = std::int64_t{s.SignShown} + c.Vehicle.DriveSoundCount + c.Route.SoundDataCount +
                                 c.Route.KankoCount;
        if (key != lastSignCallout) {
            if (s.SignShown == kTimeZone0 || s.SignShown == kTimeZone1) {
                Timecheck(c, s.SignShown == kTimeZone0 ? 0 : 1);
                return;
            }
            kanko_queue_add(c, boardCallout(s.SignShown));
            lastSignCallout = static_cast<std::int32_t>(key);
            return;
        }
    }
    if (s.SignalShown != kNone) {
        // The search stays inside both the route table and the clip range. The matching row queues
        // its kind-1 signal rows, then its own clip index; the aspect clip follows.
        const std::int32_t last = std::clamp(c.Route.KankoCount, 0, std::min(kRouteRows, kKankoClips));
        for (std::int32_t n = kFixedKankoClips; n < last; ++n) {
            if (c.Route.KankoTable[static_cast<std::size_t>(n)].Number != s.SignalNumber) continue;
            kanko_add(c, 1);
            queueClip(c, n);
            break;
        }
        const std::int32_t aspect = aspectClip(s.SignalShown);
        if (aspect >= 0) queueClip(c, aspect);
    }
    kanko_add(c, 2);
}

// Each zone of the kind that holds the train checks its own time, so overlapping zones each queue
// a call-out.
void Timecheck(DriveContext& c, std::int32_t kind) {
    const DriveState& s = c.State;
    const RouteData& r = c.Route;
    const std::int32_t zones = std::clamp(r.TimeCount, 0, kTimeRows);
    for (std::int32_t i = 0; i < zones; ++i) {
        const TimeData& zone = r.TimeTable[static_cast<std::size_t>(i)];
        if (zone.Kind == kind && zone.Start < s.FramePos && s.FramePos < zone.End) Timekanko(c, zone.Time);
    }
}

}  // namespace rv
