#include "tools/demo-data/plan.h"

#include "tools/demo-data/datafiles.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "simulator/core/drive_session.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/line/signals.h"
#include "simulator/core/line/train_protection.h"
#include "simulator/core/train/distance_tables.h"

namespace rv::demo {
namespace {

constexpr int kHour = 108000;
constexpr int kSecond = 30;
// Frames after a speed-check point in which the drive still takes it up.
constexpr int kCheckWindow = 30;
// The longest a red signal may hold a train that keeps the timetable.
constexpr int kLongestWait = 20 * kSecond;

struct RouteDef {
    const char* file;
    const char* dataName;
    const char* lineName;
    bool electrified;
    bool oneMan;
    int startKind;
    const char* names[4];
    const char* kana[4];
    int v1, v2, vPass, limit;
    double cruise1a, cruise1b, cruise2;  // seconds of film at cruising speed
    int cars;
    int yy, y, yg, g;
    int startTime;
    int fixedSignal;  // 0 none, 1 double yellow at C's home, 2 yellow-green at D's home
    int melodies[3];
    int staffHeight;
};

const RouteDef kRoutes[] = {
    {"line_exp.dat", "exp", "臨海本線 急行", true, false, 0,
     {"青葉台", "桜川", "中央", "湊町"}, {"あおばだい", "さくらがわ", "ちゅうおう", "みなとまち"},
     85, 80, 45, 50, 6, 6, 6, 6, 45, 55, 75, 120, 10 * kHour, 1, {1, 2, 3}, 520},
    {"line_local.dat", "local", "臨海本線 普通", true, true, 0,
     {"東森", "西原", "若葉", "南台"}, {"ひがしもり", "にしはら", "わかば", "みなみだい"},
     75, 70, 40, 45, 8, 8, 8, 4, 40, 50, 65, 100, 11 * kHour, 2, {2, 3, 4}, 300},
    {"line_local2.dat", "local2", "山里線 普通", false, false, 2,
     {"山口", "川辺", "森野", "峠下"}, {"やまぐち", "かわべ", "もりの", "とうげした"},
     55, 55, 35, 40, 4, 4, 4, 2, 35, 45, 55, 100, 9 * kHour, 0, {3, 4, 1}, 300},
    {"line_rapid.dat", "rapid", "臨海本線 快速", true, false, 0,
     {"港台", "汐見", "新町", "北浜"}, {"みなとだい", "しおみ", "しんまち", "きたはま"},
     80, 75, 45, 50, 6, 6, 6, 4, 45, 55, 75, 110, 14 * kHour, 2, {4, 1, 2}, 360},
};

int framesFor(double seconds) { return std::max(1, int(seconds * kSecond)); }

// Rows from the current speed to `v` at `rate` km/h per second.
void ramp(Profile& p, int v, double rate) {
    int dv = std::abs(v - p.speedNow());
    if (dv == 0) return;
    p.add(framesFor(dv / rate), v);
}

int framesForDistance(std::int64_t cm, int kmh) {
    return std::max(1, int(double(cm) / (kmh / 3.6 * 100.0) * kSecond));
}

// A frame inside a row (not its start or end), for points the simulator
// takes only strictly inside a row.
int offBoundary(const Profile& p, int f) {
    while (p.onBoundary(f) && f > 1) --f;
    return f;
}

SignalPlan signalAt(const RoutePlan& r, const char* name, int number, int type, std::int64_t posCm, int minView,
                    std::int64_t sightCm, std::int64_t atsCm) {
    const Profile& p = r.profile;
    SignalPlan s;
    s.name = name;
    s.number = number;
    s.type = type;
    s.posCm = posCm;
    s.viewEnd = p.frameAt(posCm);
    s.viewStart = std::max(minView, p.frameAt(posCm - sightCm));
    s.check = offBoundary(p, s.viewEnd - 8);
    s.ats = std::max(s.viewStart + 1, std::min(p.frameAt(posCm - atsCm), s.check - 4));
    if (!(s.viewStart < s.ats && s.ats < s.check && s.check < s.viewEnd))
        throw std::logic_error(std::string("signal frames out of order: ") + name);
    return s;
}

RangePlan rangeOf(const Profile& p, std::int64_t a, std::int64_t b) {
    RangePlan r;
    r.startCm = a;
    r.endCm = b;
    r.start = p.frameAt(a);
    r.end = p.frameAt(b);
    return r;
}

// Drive clock at frame f after leaving the stop at frame `from` whose doors
// closed at `closed`: door time, then the film's own time with a margin.
int scheduleAt(int closed, int from, int f) { return closed + 5 * kSecond + int((f - from) * 1.08); }

// The line as the simulator sees it: the signal rows, the filming speed rows
// and the speed limits of a plan in the simulator's own route table, with
// the distance markers its speed pattern reads.
struct LineModel {
    std::unique_ptr<RouteData> route = std::make_unique<RouteData>();
    DistanceMarkers markers;
};

std::unique_ptr<LineModel> lineOf(const RoutePlan& r) {
    auto m = std::make_unique<LineModel>();
    RouteData& d = *m->route;
    d.SignalCount = int(r.signalRows.size());
    for (std::size_t i = 0; i < r.signalRows.size(); ++i) {
        const SignalPlan& s = r.signalRows[i];
        SignalData& row = d.SignalTable[i];
        row.FixedKind = s.fixedKind;
        row.Type = s.type;
        row.ViewStart = s.viewStart;
        row.ViewEnd = s.viewEnd;
        row.AtsPoint = s.ats;
        row.CheckPoint = s.check;
        row.FixedAspect = s.fixedAspect;
        row.Time = s.time;
    }
    d.SpeedUnitCount = int(r.profile.rows().size());
    for (std::size_t i = 0; i < r.profile.rows().size(); ++i) {
        const SpeedRow& p = r.profile.rows()[i];
        d.SpeedUnitTable[i] = SpeedUnitData{p.fs, p.fe, p.vs, p.ve, 0};
    }
    d.SpeedLimitCount = int(r.limits.size());
    for (std::size_t i = 0; i < r.limits.size(); ++i) {
        SpeedLimitData& l = d.SpeedLimitTable[i];
        l.Limit = r.limits[i].kmh;
        l.Picture = r.limits[i].picture;
        l.Start = r.limits[i].start;
        l.End = r.limits[i].end;
    }
    computeDistanceTables(d, m->markers);
    return m;
}

// How a train's protection stops it in front of a red signal: the track
// alarm's driver short of the speed-check point, the cab signal as soon as
// the red comes into view, the speed pattern on its braking curve.
struct Driver {
    int atsType = 0;
    double brakeRate = 0;  // km/h per second
};

// The scheduled drive behind a preceding train, with the simulator's own
// block, fixed-aspect and pattern-target rules: whether the signal in view
// shows a red and a yellow, and the longest a red holds the train (at a
// platform after its dwell too).
struct BlockRun {
    bool sawRed = false, sawYellow = false;
    int longestWait = 0;
};

BlockRun runBlocks(const RoutePlan& r, LineModel& line, const Driver& driver, int frameRate, int preTime) {
    BlockRun out;
    RouteData& route = *line.route;
    const int n = r.profile.frames();
    const int step = 30 / frameRate;
    int player = r.startPos;
    std::int32_t preceding = r.startPos + 30 * preTime;
    int t = r.startTime;
    int wait = 0;
    bool latched = false;  // the pattern has braked the train; it holds until no red is its target
    std::size_t nextStop = 0;
    while (player < n - 1 && t < r.startTime + 40 * 60 * kSecond) {
        ++t;
        if (t % step == 0 && preceding != 0) ++preceding;
        if (preceding > n) preceding = 0;
        workOutBlocks(route, preceding);
        applyFixedAspects(route, t);
        // The signal in view (the later row wins) shows its picture.
        int inView = -1;
        for (int s = 0; s < route.SignalCount; ++s)
            if (route.SignalTable[s].ViewStart <= player && player < route.SignalTable[s].ViewEnd) inView = s;
        bool redInView = false;
        if (inView >= 0) {
            SignalData& sg = route.SignalTable[inView];
            const bool fixedRed = sg.FixedKind == 1 && sg.Time > t;
            sg.Aspect = rv::signalPicture(sg.Type, sg.Aspect);
            const SignalSet set = signalSet(sg.Aspect);
            redInView = set == SignalSet::Red;
            if (redInView && !fixedRed) out.sawRed = true;
            if (set == SignalSet::Yellow) out.sawYellow = true;
        }
        bool hold = false;
        if (driver.atsType == 0) {
            hold = redInView && player >= route.SignalTable[inView].CheckPoint - 1;
        } else if (driver.atsType == 2) {
            hold = redInView;
        } else {
            const PatternTarget target = patternTarget(line.markers, route, r.profile.distanceCm(player));
            if (target.Speed == 0) {
                const double v = r.profile.speedAt(player);
                const double braking = v / (0.8 * driver.brakeRate) * (v / 2 / 3.6);
                if (latched || braking > double(target.Distance) / 100 - 10) latched = true;
            } else {
                latched = false;
            }
            hold = latched;
        }
        // Dwell at stations until the doors have closed.
        while (nextStop < r.stations.size() &&
               (r.stations[nextStop].kind == 1 || r.stations[nextStop].stopFrame < player))
            ++nextStop;
        const bool dwell = nextStop < r.stations.size() && player == r.stations[nextStop].stopFrame &&
                           t < r.stations[nextStop].close + 5 * kSecond;
        if (hold && !dwell) {
            ++wait;
            out.longestWait = std::max(out.longestWait, wait);
        } else {
            wait = 0;
        }
        if (!hold && !dwell) ++player;
    }
    return out;
}

// The drivers of a route: the protection of every vehicle of the title menu
// that drives it.
std::vector<Driver> driversOf(const RoutePlan& r) {
    std::vector<Driver> out;
    const auto vehicles = planVehicles();
    for (int button = 0; button < 4; ++button)
        for (bool alternate : {false, true}) {
            const TitleChoice c = titleChoiceFor(button, alternate);
            if (c.RouteFileName != r.file) continue;
            for (const auto& v : vehicles)
                if (v.file == c.VehicleFileName) {
                    Driver d{v.atsType, brakeRateOf(v)};
                    if (std::none_of(out.begin(), out.end(), [&](const Driver& o) {
                            return o.atsType == d.atsType && o.brakeRate == d.brakeRate;
                        }))
                        out.push_back(d);
                }
        }
    return out;
}

// Picks the preceding train's speed and head start: the first that shows the
// drive a red and a yellow signal and holds no train of the route at a red
// signal longer than kLongestWait. Where no red can show without holding a
// train longer (a line that lies wholly inside the speed pattern's 600 m, a
// cab signal that brakes from the moment a red comes into view), a yellow
// without the red: the wait is the promise.
void choosePrecedingTrain(RoutePlan& r) {
    const auto line = lineOf(r);
    const std::vector<Driver> drivers = driversOf(r);
    auto keeps = [&](int frameRate, int preTime, bool red) {
        bool sawRed = false, sawYellow = false;
        for (const Driver& d : drivers) {
            const BlockRun b = runBlocks(r, *line, d, frameRate, preTime);
            if (b.longestWait > kLongestWait) return false;
            sawRed = sawRed || b.sawRed;
            sawYellow = sawYellow || b.sawYellow;
        }
        return sawYellow && (sawRed || !red);
    };
    auto choose = [&](bool red) {
        // A short film needs a preceding train that starts close and runs slowly.
        struct Range {
            std::vector<int> rates;
            int from, to, step;
        };
        const Range ranges[] = {{{15, 10, 20, 30}, 10, 150, 5}, {{6, 5, 3, 2, 1}, 1, 9, 1}};
        for (const Range& range : ranges)
            for (int fr : range.rates)
                for (int pre = range.from; pre <= range.to; pre += range.step)
                    if (keeps(fr, pre, red)) {
                        r.frameRate = fr;
                        r.preTime = pre;
                        return true;
                    }
        return false;
    };
    if (choose(true) || choose(false)) return;
    throw std::logic_error(r.file + ": no preceding train shows a yellow signal without holding a train longer than " +
                           std::to_string(kLongestWait / kSecond) + " s");
}

RoutePlan buildRoute(const RouteDef& d, Size size) {
    const bool small = size == Size::Small;
    RoutePlan r;
    r.file = d.file;
    r.dataName = d.dataName;
    r.lineName = d.lineName;
    r.electrified = d.electrified;
    r.oneMan = d.oneMan;
    r.startTime = d.startTime;
    r.speedYY = d.yy;
    r.speedY = d.y;
    r.speedYG = d.yg;
    r.speedG = d.g;
    r.longestCars = d.cars;
    r.staffHeight = d.staffHeight;
    // The small profile keeps every object of the line but shrinks the
    // distances and speeds, so that its films last seconds.
    const std::int64_t kMetre = small ? 20 : 100;  // cm per metre of the layout
    // Diesel railcars pull away more slowly; their film does too.
    const double accel = small ? 12.0 : (d.electrified ? 3.0 : 1.8);
    const int v1 = small ? 30 : d.v1;
    const int v2 = small ? 30 : d.v2;
    const int vp = small ? 25 : d.vPass;
    const std::int64_t platformCm = (small ? 40 : d.cars * 20 + 20) * kMetre;

    Profile& p = r.profile;
    p.start(10);
    const int slowA = small ? 40 : 150;
    p.add(slowA, 10);  // station A, up to the start
    const int afterA = p.frames();
    ramp(p, v1, accel);
    p.add(framesFor(small ? 3 : d.cruise1a), v1);
    const int cruise1aRow = int(p.rows().size()) - 1;
    ramp(p, vp, accel);
    const int passRowStart = p.frames();
    p.add(framesForDistance(platformCm + 160 * kMetre, vp), vp);  // through B at the limit
    const int passRowEnd = p.frames();
    ramp(p, v1, accel);
    // The runs before C and D are longer on the small profile: the home
    // signal at their end needs room for its view, so that a train held at
    // red can stop short of it.
    p.add(framesFor(small ? 8 : d.cruise1b), v1);
    const int cruise1bRow = int(p.rows().size()) - 1;
    ramp(p, 10, accel);
    const int slowC = small ? 70 : 240;
    const int stopFrameC = p.frames() + slowC / 2;
    p.add(slowC, 10);
    ramp(p, v2, accel);
    p.add(framesFor(small ? 8 : d.cruise2), v2);
    const int cruise2Row = int(p.rows().size()) - 1;
    ramp(p, 10, accel);
    const int stopFrameD = p.frames() + slowC / 2;
    p.add(slowC, 10);
    // Run on past the last stop, so that an overrun still has film.
    p.add(small ? 40 : 150, 25);
    p.add(small ? 40 : 300, 25);
    const int n = p.frames();

    auto rowRange = [&](int row) {
        const auto& rr = p.rows()[std::size_t(row)];
        return std::pair<std::int64_t, std::int64_t>{p.distanceCm(rr.fs), p.distanceCm(rr.fe)};
    };

    // Stations.
    r.startPos = afterA;
    auto station = [&](int i, int kind, int stopFrame) {
        StationPlan s;
        s.name = d.names[i];
        s.kana = d.kana[i];
        s.kind = kind;
        s.stopFrame = stopFrame;
        s.stopCm = p.distanceCm(stopFrame);
        const int half = kind == 1 ? 20 : (small ? 18 : 32);
        s.areaStart = stopFrame - half;
        s.areaEnd = stopFrame + half;
        s.platformStartCm = s.stopCm - platformCm + 10 * kMetre;
        s.platformEndCm = s.stopCm + 10 * kMetre;
        return s;
    };
    r.stations.push_back(station(0, d.startKind, afterA));
    {
        std::int64_t a = p.distanceCm(passRowStart), b = p.distanceCm(passRowEnd);
        std::int64_t platformStart = a + 80 * kMetre;
        int mid = p.frameAt(platformStart + platformCm / 2);
        StationPlan s = station(1, 1, mid);
        s.platformStartCm = platformStart;
        s.platformEndCm = platformStart + platformCm;
        r.stations.push_back(s);
        LimitPlan lim;
        static_cast<RangePlan&>(lim) = rangeOf(p, a + 20 * kMetre, b - 20 * kMetre);
        lim.start = offBoundary(p, lim.start);
        lim.kmh = d.limit;
        lim.picture = otherImageIndex("limit" + std::to_string(d.limit));
        r.limits.push_back(lim);
        r.speedChecks.push_back({d.limit + 5, offBoundary(p, p.frameAt(a + 30 * kMetre))});
    }
    r.stations.push_back(station(2, 0, stopFrameC));
    r.stations.push_back(station(3, 0, stopFrameD));

    // Timetable.
    const int melodyTicks = 10 * kSecond;
    {
        auto& a = r.stations[0];
        a.arrival = r.startTime;
        a.departure = r.startTime + 25 * kSecond;
        a.close = a.departure + melodyTicks;
        int lastStopFrame = a.stopFrame, lastClose = a.close;
        for (std::size_t i = 1; i < r.stations.size(); ++i) {
            auto& s = r.stations[i];
            s.arrival = scheduleAt(lastClose, lastStopFrame, s.stopFrame);
            if (s.kind == 1) {
                s.departure = s.close = s.arrival;
                continue;
            }
            s.departure = s.arrival + 15 * kSecond;
            s.close = s.departure + melodyTicks;
            lastStopFrame = s.stopFrame;
            lastClose = s.close;
        }
    }
    auto timeAt = [&](int f) {
        int closed = r.stations[0].close, from = r.stations[0].stopFrame;
        for (const auto& s : r.stations)
            if (s.kind != 1 && s.stopFrame <= f) {
                closed = s.close;
                from = s.stopFrame;
            }
        return scheduleAt(closed, from, f);
    };

    const auto& A = r.stations[0];
    const auto& B = r.stations[1];
    const auto& C = r.stations[2];
    const auto& D = r.stations[3];

    // Tunnel in the cruise after B.
    {
        auto [a, b] = rowRange(cruise1bRow);
        r.tunnel = rangeOf(p, a + (b - a) * 20 / 100, a + (b - a) * 75 / 100);
    }
    // Level crossing and the oncoming train on the way to D.
    {
        auto [a, b] = rowRange(cruise2Row);
        r.crossingCm = a + (b - a) * 35 / 100;
        r.dopplerB = p.frameAt(a + (b - a) * 70 / 100);
        r.dopplerA = r.dopplerB - (small ? 60 : 150);
        r.dopplerC = r.dopplerB + (small ? 45 : 90);
    }
    // Gradients: up towards B, down through the tunnel, a short rise before D.
    auto slope = [&](std::int64_t a, std::int64_t b, const char* text, double v) {
        SlopePlan s;
        static_cast<RangePlan&>(s) = rangeOf(p, a, b);
        s.permille = text;
        s.value = v;
        r.slopes.push_back(s);
    };
    slope(A.stopCm + 60 * kMetre, B.platformStartCm - 60 * kMetre, "10.0", 10.0);
    slope(r.tunnel.startCm - 40 * kMetre, C.platformStartCm - 40 * kMetre, "-15.0", -15.0);
    {
        auto [a, b] = rowRange(cruise2Row);
        slope(a + (b - a) / 2, D.platformStartCm - 30 * kMetre, "5.5", 5.5);
    }

    // Signals, in line order.
    const std::int64_t sight = 400 * kMetre;
    {
        // The home signal of A lies behind the start: a distance marker behind the train.
        SignalPlan home;
        home.name = std::string(d.names[0]) + "場内";
        home.number = 1;
        home.type = 3;
        home.viewStart = 1;
        // Its speed-check window (30 frames) ends before the start, so that
        // it does not take up the starting signal in view at the start.
        home.check = offBoundary(p, A.stopFrame - 31);
        home.viewEnd = home.check + 6;
        home.ats = home.check - 4;
        home.posCm = p.distanceCm(home.viewEnd);
        r.signalRows.push_back(home);
    }
    int minView = r.startPos - 20;
    // The next signal comes into view once this one's speed-check window has
    // closed: a check inside the window would take up a red picture of the
    // next signal and brake at once, before its alarm point.
    auto add = [&](SignalPlan s) {
        minView = std::max(s.viewEnd + 10, s.check + kCheckWindow);
        r.signalRows.push_back(std::move(s));
    };
    {
        SignalPlan dep = signalAt(r, (std::string(d.names[0]) + "出発").c_str(), 0, 3,
                                  A.platformEndCm + 40 * kMetre, std::min(minView, r.startPos - 20), sight, 120 * kMetre);
        dep.viewStart = std::min(dep.viewStart, r.startPos - 20);
        dep.fixedKind = 1;
        dep.fixedAspect = 0;
        dep.time = A.close;
        add(dep);
    }
    {
        auto [a, b] = rowRange(cruise1aRow);
        add(signalAt(r, "第1閉塞", 2, 2, a + (b - a) * 45 / 100, minView, sight, 120 * kMetre));
    }
    add(signalAt(r, (std::string(d.names[1]) + "場内中継").c_str(), 3, 0, B.platformStartCm - 110 * kMetre, minView,
                 150 * kMetre, 120 * kMetre));
    add(signalAt(r, (std::string(d.names[1]) + "場内").c_str(), 1, 3, B.platformStartCm - 40 * kMetre, minView,
                 120 * kMetre, 120 * kMetre));
    add(signalAt(r, (std::string(d.names[1]) + "出発").c_str(), 0, 3, B.platformEndCm + 30 * kMetre, minView,
                 200 * kMetre, 120 * kMetre));
    {
        auto [a, b] = rowRange(cruise1bRow);
        add(signalAt(r, "第2閉塞", 2, 2, a + (b - a) * (small ? 40 : 60) / 100, minView, sight, 120 * kMetre));
    }
    {
        SignalPlan h = signalAt(r, (std::string(d.names[2]) + "場内").c_str(), 1, d.fixedSignal == 1 ? 4 : 3,
                                C.platformStartCm - 50 * kMetre, minView, 300 * kMetre, 120 * kMetre);
        if (d.fixedSignal == 1) {
            h.fixedKind = 2;
            h.fixedAspect = 1;
        }
        add(h);
    }
    add(signalAt(r, (std::string(d.names[2]) + "出発").c_str(), 0, 3, C.platformEndCm + 40 * kMetre, minView,
                 150 * kMetre, 120 * kMetre));
    {
        auto [a, b] = rowRange(cruise2Row);
        add(signalAt(r, "第3閉塞", 2, 2, a + (b - a) * (small ? 40 : 55) / 100, minView, sight, 120 * kMetre));
    }
    {
        SignalPlan h = signalAt(r, (std::string(d.names[3]) + "場内").c_str(), 1, d.fixedSignal == 2 ? 5 : 3,
                                D.platformStartCm - 50 * kMetre, minView, 300 * kMetre, 120 * kMetre);
        if (d.fixedSignal == 2) {
            h.fixedKind = 2;
            h.fixedAspect = 3;
        }
        add(h);
    }

    // Boards on the panel: the whistle board before the crossing, the tunnel board.
    {
        SignPlan w;
        static_cast<RangePlan&>(w) = rangeOf(p, r.crossingCm - 250 * kMetre,
                                             r.crossingCm - 150 * kMetre);
        w.picture = otherImageIndex("whistle");
        r.signs.push_back(w);
        SignPlan t;
        static_cast<RangePlan&>(t) = rangeOf(p, r.tunnel.startCm - 250 * kMetre,
                                             r.tunnel.startCm - 100 * kMetre);
        t.picture = otherImageIndex("tunnel");
        r.signs.push_back(t);
    }
    // Time-check zones, one of each kind, in the middle of a cruise.
    {
        auto [a, b] = rowRange(cruise1aRow);
        std::int64_t mid = (a + b) / 2, half = std::min<std::int64_t>((b - a) / 4, 75 * kMetre);
        TimeZonePlan z;
        static_cast<RangePlan&>(z) = rangeOf(p, mid - half, mid + half);
        z.kind = 0;
        z.scheduled = timeAt(p.frameAt(mid));
        r.timeZones.push_back(z);
        auto [c, e] = rowRange(cruise2Row);
        mid = c + (e - c) * 25 / 100;
        half = std::min<std::int64_t>((e - c) / 8, 75 * kMetre);
        static_cast<RangePlan&>(z) = rangeOf(p, mid - half, mid + half);
        z.kind = 1;
        z.scheduled = timeAt(p.frameAt(mid));
        r.timeZones.push_back(z);
    }
    // Stop alarms well before each stop.
    for (const auto* s : {&C, &D})
        r.stopSounds.push_back(p.frameAt(s->stopCm - 450 * kMetre));

    // Route sounds.
    const std::string dir = std::string("sound\\") + d.dataName + "\\";
    for (int m : d.melodies) r.soundData.push_back("sound\\common\\melody" + std::to_string(m) + ".wav");
    r.stations[0].melody = 0;
    r.stations[2].melody = 1;
    r.stations[3].melody = 2;
    r.stations[1].melody = 0;
    r.soundData.push_back("sound\\common\\crossing_bell.wav");  // 3
    r.soundData.push_back("sound\\common\\tunnel_rumble.wav");  // 4
    r.soundData.push_back("sound\\common\\passing_train.wav");  // 5
    {
        int crossingStart = p.frameAt(r.crossingCm - 200 * kMetre);
        int crossingEnd = p.frameAt(r.crossingCm + 20 * kMetre);
        r.sounds.push_back({3, crossingStart, crossingEnd, std::max(1, int(p.speedAt(crossingStart))), 0});
        r.sounds.push_back({4, r.tunnel.start, r.tunnel.end, std::max(1, int(p.speedAt(r.tunnel.start))), 1});
        r.dopplerSound = 5;
    }
    // Announcements: two per stop station, in station order.
    auto speech = [&](const std::string& text) {
        int idx = int(r.soundData.size());
        std::string file = dir + "ann" + std::to_string(r.speech.size()) + ".wav";
        r.soundData.push_back(file);
        r.speech.push_back({file, text});
        return idx;
    };
    for (std::size_t i = 0; i < r.stations.size(); ++i) {
        const auto& s = r.stations[i];
        if (s.kind == 1) continue;
        std::size_t next = i + 1;
        while (next < r.stations.size() && r.stations[next].kind == 1) ++next;
        if (next >= r.stations.size()) {
            if (s.kind != 0) continue;
            int a1 = speech("まもなく、しゅうてん、" + s.kana + "、です。");
            int a2 = speech("ごじょうしゃ、ありがとう、ございました。");
            r.announces.push_back({a1, std::max(s.stopFrame - 90, 1)});
            r.announces.push_back({a2, s.stopFrame + 60});
            continue;
        }
        const auto& nx = r.stations[next];
        int dep = speech("このでんしゃは、" + r.stations.back().kana + "ゆき、です。つぎは、" + nx.kana + "、です。");
        int arr = speech("まもなく、" + nx.kana + "、です。");
        int depFrame = s.areaEnd + 60;
        int arrFrame = std::max(depFrame + 60, p.frameAt(nx.stopCm - 400 * kMetre));
        if (r.oneMan || s.kind == 0) {
            r.announces.push_back({dep, depFrame});
            r.announces.push_back({arr, arrFrame});
        }
    }

    // Call-outs: the signal rows and the station rows.
    for (std::size_t i = 0; i < r.signalRows.size(); ++i) {
        const auto& s = r.signalRows[i];
        int row = int(i);
        if (s.number == 2) r.signalKanko.push_back({row, 0, s.name == "第1閉塞" ? 42 : (s.name == "第2閉塞" ? 43 : 44)});
        if (s.fixedKind == 1) r.signalKanko.push_back({row, 2, 40});
        if (s.number == 1 && i == 4) r.signalKanko.push_back({row, 1, 80});  // B: "pass"
        if (s.number == 1 && i == 7) r.signalKanko.push_back({row, 1, 95});  // C: "stop", arms the alarm
    }
    for (std::size_t i = 0; i < r.stations.size(); ++i) {
        const auto& s = r.stations[i];
        if (s.kind == 1) continue;
        int row = int(i);
        if (i > 0) {
            r.stationKanko.push_back({row, 0, 60});
            r.stationKanko.push_back({row, 0, s.arrival});
        }
        if (i + 1 < r.stations.size()) {
            r.stationKanko.push_back({row, 1, 62});
            r.stationKanko.push_back({row, 2, s.close + 5 * kSecond});
        }
    }

    r.staffCard = std::string("route\\") + d.dataName + (d.staffHeight > 440 ? "\\staff.jpg" : "\\staff.bmp");
    r.startPicture = std::string("route\\") + d.dataName + "\\start.bmp";
    (void)n;
    choosePrecedingTrain(r);
    return r;
}

}  // namespace

std::vector<RoutePlan> planRoutes(Size size) {
    std::vector<RoutePlan> out;
    for (const auto& d : kRoutes) {
        out.push_back(buildRoute(d, size));
        checkPlan(out.back());
    }
    return out;
}

void checkPlan(const RoutePlan& r) {
    const Profile& p = r.profile;
    const int n = p.frames();
    auto fail = [&](const std::string& what) { throw std::logic_error(r.file + ": " + what); };
    auto inFilm = [&](int f, const char* what) {
        if (f <= 0 || f >= n) fail(std::string(what) + " lies outside the film");
    };
    if (p.rows().front().fs != 0 || p.rows().back().fe != n) fail("the profile does not cover the film");
    bool startOnRow = false;
    for (const auto& row : p.rows())
        if (row.fs == r.startPos) startOnRow = true;
    if (!startOnRow) fail("the start is not on a row start");
    const auto& a = r.stations.front();
    if (r.startPos < a.areaStart || r.startPos > a.areaEnd) fail("the start is outside the first stop area");
    int prevEnd = 0;
    for (const auto& s : r.stations) {
        inFilm(s.areaStart, "a stop area");
        inFilm(s.areaEnd, "a stop area");
        if (s.areaStart <= prevEnd) fail("stop areas overlap: " + s.name);
        prevEnd = s.areaEnd;
        if (s.kind != 1) {
            const auto& row = p.rows()[std::size_t(p.rowOf(s.stopFrame))];
            if (!(row.fs < s.stopFrame && s.stopFrame <= row.fe) && !(s.stopFrame == row.fs && p.rowOf(s.stopFrame) > 0))
                fail("a stop is on no row: " + s.name);
        }
    }
    if (r.stations.back().kind != 0) fail("the last station is no stop");
    int lastView = 0, windowEnd = 0;  // the previous speed-check window: frames before windowEnd
    for (const auto& s : r.signalRows) {
        inFilm(s.viewEnd, "a signal");
        if (!(s.viewStart < s.ats && s.ats < s.check && s.check < s.viewEnd)) fail("signal frames out of order: " + s.name);
        if (p.onBoundary(s.check)) fail("a speed-check point is on a row boundary: " + s.name);
        if (s.viewStart < lastView) fail("signal views overlap: " + s.name);
        // The train starts past a window that closes before the start.
        if (s.viewStart < windowEnd && windowEnd > r.startPos)
            fail("a signal comes into view inside the previous speed-check window: " + s.name);
        lastView = s.viewEnd;
        windowEnd = s.check + kCheckWindow;
    }
    for (const auto& l : r.limits) {
        inFilm(l.start, "a speed limit");
        if (p.onBoundary(l.start)) fail("a speed limit starts on a row boundary");
    }
    if (!(r.tunnel.start < r.tunnel.end)) fail("the tunnel is empty");
    if (!(r.dopplerA < r.dopplerB && r.dopplerB < r.dopplerC) || r.dopplerC >= n) fail("the passing train");
    for (int f : r.stopSounds) inFilm(f, "a stop alarm");
    for (const auto& s : r.sounds)
        if (s.refSpeed <= 0 || s.end >= n) fail("a route sound");
}

}  // namespace rv::demo
