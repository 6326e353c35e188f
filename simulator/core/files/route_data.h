#pragma once
// The route's values and tables, as the route file fills them. Program-wide:
// nothing clears them between drives; a list that a file has replaces its table
// from row 0 (rows past the new count keep stale contents that nobody reads), a
// key that a file lacks keeps the previous drive's value. Positions are frames of
// the route's video (30 per second of filming), times are drive-clock counts
// (1/30 s from midnight), sound numbers index SoundDataFiles (channel
// DriveSoundCount + number), clip numbers index the call-out waves.
// Texts are CP932 bytes as written in the file.
#include <array>
#include <cstdint>
#include <string>

#include "simulator/core/numeric.h"

namespace rv {

constexpr int kRouteRows = 501;       // capacity of most route tables
constexpr int kTimeRows = 100;        // TimeTable
constexpr int kOtherSoundNames = 100; // OtherSoundFiles (one per OtherImageList picture)
constexpr int kKankoSound1Names = 40; // KankoSound1Files; the route fills 0..17
constexpr int kFixedKankoClips = 18;  // "[KankoSound1]" lines; KankoTable is filled from here

struct StationData {
    std::int32_t Kind = 0;           // 0 stop, 1 pass, 2 departure only
    std::string Name;
    std::int32_t StopStart = 0;      // stop-area start frame
    std::int32_t StopEnd = 0;        // stop-area end frame
    std::int32_t DepartureSound = 0; // sound number
    std::int32_t DepartureTime = 0;  // 1/30 s
    std::int32_t DoorCloseTime = 0;  // 1/30 s
    std::int32_t Distance = 0;       // cm to the middle of the stop area (distance tables)
};

struct SignalData {
    std::int32_t FixedKind = 0;    // 0 none, 1 fixed while the clock is before Time, 2 always
    std::string Name;
    std::int32_t Number = 0;
    std::int32_t Type = 0;         // 0..5
    std::int32_t ViewStart = 0;    // frame
    std::int32_t ViewEnd = 0;      // frame, the signal's position
    std::int32_t AtsPoint = 0;     // frame
    std::int32_t CheckPoint = 0;   // frame of the speed check and of the distance marker
    std::int32_t FixedAspect = 0;  // aspect code
    std::int32_t Time = 0;         // 1/30 s
    std::int32_t Aspect = 0;       // current aspect, set while driving
};

// "[SpeedLimit]" rows; "[SpeedCheck]" rows use Limit (the speed) and Start (the frame) only.
struct SpeedLimitData {
    std::int32_t Limit = 0;     // km/h
    std::int32_t Picture = 0;   // index in OtherImageList
    std::int32_t Unused = 0;    // third field, read by nobody
    std::int32_t Start = 0;     // frame, position of the distance marker
    std::int32_t End = 0;       // frame
    std::int32_t Distance = 0;  // cm of Start (distance tables)
};

struct SlopeData {
    std::int32_t Start = 0;  // frame
    std::int32_t End = 0;    // frame
    Fixed Gradient = 0;      // per mille x10000, positive uphill
};

struct SignData {
    std::int32_t Start = 0;    // frame
    std::int32_t End = 0;      // frame
    std::int32_t Picture = 0;  // index in OtherImageList
};

struct SignalKankoData {
    std::int32_t Signal = 0;  // row of SignalTable
    std::int32_t Kind = 0;    // 0, 1 or 2
    std::int32_t Clip = 0;    // call-out clip number
};

struct StationKankoData {
    std::int32_t Station = 0;   // row of StationTable
    std::int32_t Occasion = 0;  // 0 the stop, 1 the departure time, 2 first power after the stop
    std::int32_t Clip = 0;      // clip number; 999 and more: a clock time in 1/30 s
};

struct RouteSoundData {
    std::int32_t Sound = 0;     // sound number
    std::int32_t Start = 0;     // frame
    std::int32_t End = 0;       // frame
    std::int32_t Speed = 0;     // reference speed, km/h
    std::int32_t PlayType = 0;  // 0, 1 or 2
};

struct DopplerData {
    std::int32_t Sound = 0;    // sound number
    std::int32_t Start = 0;    // frame
    std::int32_t Passing = 0;  // frame
    std::int32_t End = 0;      // frame
};

struct TunnelData {
    std::int32_t Start = 0;  // frame
    std::int32_t End = 0;    // frame
};

struct AnnounceData {
    std::int32_t Sound = 0;  // sound number
    std::int32_t Frame = 0;  // frame at which it plays
};

struct SpeedUnitData {
    std::int32_t Start = 0;       // frame (End != Start, checked at load)
    std::int32_t End = 0;         // frame
    std::int32_t SpeedStart = 0;  // filming speed at Start, km/h
    std::int32_t SpeedEnd = 0;    // filming speed at End, km/h
    std::int32_t Distance = 0;    // cumulative cm at End (distance tables)
};

struct TimeData {
    std::int32_t Kind = 0;   // 0 or 1
    std::int32_t Start = 0;  // frame
    std::int32_t End = 0;    // frame
    std::int32_t Time = 0;   // scheduled time, 1/30 s
    std::int32_t Work = 0;   // used while driving
};

struct Kanko {
    std::int32_t Number = 0;  // n for the n-th line of "[KankoSound2]"
    std::string WaveFile;
};

struct RouteData {
    // Scalars.
    std::string LineName;           // driving window caption
    std::int32_t StartPos = 0;      // frame
    std::int32_t FrameRate = 0;     // preceding train's frames per second, 1..30 after a load
    std::string StaffPicture;       // "[Staf]" line 1: staff card picture ("" none)
    std::string StartPicture;       // "[Staf]" line 2: BMP of the start picture
    std::int32_t StartTime = 0;     // 1/30 s
    std::int32_t Speed_YY = 0;      // km/h allowed at each aspect
    std::int32_t Speed_Y = 0;
    std::int32_t Speed_YG = 0;
    std::int32_t Speed_G = 0;
    std::string DataName;           // video base name
    std::int32_t PreTimeFrames = 0; // "[Pre_Time]" seconds x 30, already in frames: use as is
    std::int32_t OneMan = 0;        // 1: driver works doors and announcements

    std::array<std::string, kRouteRows> SoundDataFiles{};
    std::int32_t SoundDataCount = 0;
    std::array<AnnounceData, kRouteRows> AnnounceTable{};
    std::int32_t AnnounceCount = 0;
    std::array<std::string, kKankoSound1Names> KankoSound1Files{};  // clips 0..17
    std::array<Kanko, kRouteRows> KankoTable{};  // entries 18.. from "[KankoSound2]"
    std::int32_t KankoCount = 0;                 // index after the last entry (18 + lines)
    std::array<RouteSoundData, kRouteRows> RouteSoundTable{};
    std::int32_t RouteSoundCount = 0;
    std::array<DopplerData, kRouteRows> DopplerTable{};
    std::int32_t DopplerCount = 0;
    std::array<TunnelData, kRouteRows> TunnelTable{};
    std::int32_t TunnelCount = 0;
    std::array<StationData, kRouteRows> StationTable{};
    std::int32_t StationCount = 0;
    std::array<std::int32_t, kRouteRows> StopSoundTable{};  // frames of stop alarms
    std::int32_t StopSoundCount = 0;
    std::array<SignalData, kRouteRows> SignalTable{};
    std::int32_t SignalCount = 0;
    std::array<SlopeData, kRouteRows> SlopeTable{};
    std::int32_t SlopeCount = 0;
    std::array<SignData, kRouteRows> SignTable{};
    std::int32_t SignCount = 0;
    std::array<SignalKankoData, kRouteRows> SignalKankoTable{};
    std::int32_t SignalKankoCount = 0;
    std::array<StationKankoData, kRouteRows> StationKankoTable{};
    std::int32_t StationKankoCount = 0;
    std::array<SpeedLimitData, kRouteRows> SpeedLimitTable{};
    std::int32_t SpeedLimitCount = 0;
    std::array<SpeedLimitData, kRouteRows> SpeedCheckTable{};
    std::int32_t SpeedCheckCount = 0;
    std::array<std::string, kOtherSoundNames> OtherSoundFiles{};  // call-out per OtherImageList picture
    std::int32_t OtherImageCount = 0;
    std::array<SpeedUnitData, kRouteRows> SpeedUnitTable{};
    std::int32_t SpeedUnitCount = 0;
    std::array<TimeData, kTimeRows> TimeTable{};
    std::int32_t TimeCount = 0;
};

// The program's route data.
RouteData& routeData();

}  // namespace rv
