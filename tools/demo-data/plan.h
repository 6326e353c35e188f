#pragma once
// The layout of one demo route: its filming speed profile, and every object
// along the line (stations, signalRows, boards, tunnel, crossing, oncoming
// train) placed by distance and turned into frames through the profile.
#include "tools/demo-data/profile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rv::demo {

enum class Size { Full, Small };

struct StationPlan {
    std::string name;  // Japanese, as shown on the panel
    std::string kana;  // how the announcements speak it
    int kind = 0;      // 0 stop, 1 pass, 2 departure only
    std::int64_t stopCm = 0;
    int stopFrame = 0, areaStart = 0, areaEnd = 0;
    std::int64_t platformStartCm = 0, platformEndCm = 0;
    int melody = -1;  // [SoundData] index of the departure sound
    int arrival = 0, departure = 0, close = 0;  // drive clock, 1/30 s
};

struct SignalPlan {
    int fixedKind = 0;
    std::string name;
    int number = 0;
    int type = 0;
    std::int64_t posCm = 0;
    int viewStart = 0, viewEnd = 0, ats = 0, check = 0;
    int fixedAspect = 0, time = 0;
};

struct RangePlan {  // something that lasts from one distance to another
    std::int64_t startCm = 0, endCm = 0;
    int start = 0, end = 0;  // frames
};

struct SlopePlan : RangePlan {
    std::string permille;  // as written in the file, e.g. "10.0" or "-15.0"
    double value = 0;
};

struct LimitPlan : RangePlan {
    int kmh = 0;
    int picture = 0;  // [OtherImageList] index of its board
};

struct SignPlan : RangePlan {
    int picture = 0;
};

struct TimeZonePlan : RangePlan {
    int kind = 0;
    int scheduled = 0;
};

struct SoundRow {
    int sound = 0, start = 0, end = 0, refSpeed = 0, type = 0;
};

struct RoutePlan {
    std::string file;      // "line_exp.dat"
    std::string dataName;  // video base name
    std::string lineName;
    bool electrified = true;
    bool oneMan = false;
    int startTime = 0;
    int startPos = 0;
    int frameRate = 30;
    int preTime = 0;
    int speedYY = 0, speedY = 0, speedYG = 0, speedG = 0;
    int longestCars = 0;
    Profile profile;
    std::vector<StationPlan> stations;
    std::vector<SignalPlan> signalRows;
    std::vector<SlopePlan> slopes;
    std::vector<LimitPlan> limits;
    std::vector<std::pair<int, int>> speedChecks;  // speed, frame
    RangePlan tunnel;
    std::int64_t crossingCm = 0;
    int dopplerA = 0, dopplerB = 0, dopplerC = 0;
    std::vector<SignPlan> signs;
    std::vector<TimeZonePlan> timeZones;
    std::vector<int> stopSounds;
    // Route sounds: [SoundData] file names, and the rows that use them.
    std::vector<std::string> soundData;
    std::vector<SoundRow> sounds;
    int dopplerSound = 0;
    std::vector<std::pair<int, int>> announces;  // sound, frame
    std::vector<std::pair<std::string, std::string>> speech;  // [SoundData] file, text to speak
    std::vector<std::array<int, 3>> signalKanko;
    std::vector<std::array<int, 3>> stationKanko;
    std::string staffCard;    // picture name
    std::string startPicture;
    int staffHeight = 0;
};

// The four demo routes, in the order of the title menu's buttons.
std::vector<RoutePlan> planRoutes(Size size);

// Checks that a plan keeps the rules the simulator relies on (frames inside
// the video, signal frames in order and off row boundaries, no signal coming
// into view inside the previous one's speed-check window, stations on rows);
// throws std::logic_error naming the first broken rule.
void checkPlan(const RoutePlan& plan);

}  // namespace rv::demo
