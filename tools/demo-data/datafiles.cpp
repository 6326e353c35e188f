/*
 * Builds the bytes of the demo data's text files: a vehicle file, a route file, a string table,
 * controller codes, an operation text and a readme, each written through TextFile. It also builds
 * the sound, clip and picture lists that those files write out and that other code can index.
 * vehicleFile writes sound indices from cab(), which counts positions in the list driveSounds
 * returns and vehicleFile writes under [DriveSound], so the cab table, the band count and
 * driveSounds must stay in step. otherImageIndex gives positions in the same otherImages list that
 * routeFile writes under [OtherImageList]. Per-vehicle numbers come partly from the VehiclePlan
 * and partly from the Traction table chosen by vehicle id.
 */
#include "tools/demo-data/datafiles.h"

#include "platform/text.h"
#include "tools/demo-data/metafiles.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace rv::demo {
namespace {

// Pads to at least two digits: 5 gives "05", 12 gives "12", 123 gives "123".
std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Joins the values with commas and no trailing comma: {3, -1, 40} gives "3,-1,40", and an empty
// list gives an empty string.
std::string fields(std::initializer_list<long long> v) {
    std::string s;
    for (long long x : v) {
        if (!s.empty()) s += ',';
        s += std::to_string(x);
    }
    return s;
}

// Cab sound lines after the 13 running-sound bands, in "[DriveSound]" order.
const char* const kCabSounds[] = {"brake_apply", "brake_release", "eb",        "ats_bell",     "ats_chime",
                                  "atc_chime",   "horn",          "whistle",   "door_open",    "door_close",
                                  "eb_ring",     "squeak",        "cp_start",  "cp_run",       "cp_end",
                                  "stop_alarm",  "buzzer_short",  "buzzer_long", "dep_sign",   "engine",
                                  "engine_idle", "engine_idle_open"};
// Bands 0 to 12 fill the first 13 entries of driveSounds, which is why the cab indices start at
// 13.
constexpr int kBands = 13;
// Returns the sound's position in the whole [DriveSound] list: "brake_apply" gives 13 and "horn"
// gives 19; a name that is not in the table gives -1.
int cab(const char* name) {
    for (int i = 0; i < int(std::size(kCabSounds)); ++i)
        if (std::string(kCabSounds[i]) == name) return kBands + i;
    return -1;
}

// Each field feeds the vehicleFile key of the matching name; brakeRate, mt and tons are text so
// they are written exactly as given.
struct Traction {
    const char* brakeRate;
    int powerDelay, brakeDelay, sapDelay, brakeUp, brakeDown, ebPress, sapPress, high, low;
    const char* mt;
    const char* tons;
    int loseElec, atsTime;
};

// Chosen by vehicle id; any id not listed gets the last row.
Traction tractionOf(const VehiclePlan& v) {
    if (v.id == "785") return {"4.5", 2, 3, 1, 600, 500, 440, 440, 880, 780, "120.0", "240.5", 8, 5};
    if (v.id == "731") return {"4.2", 3, 4, 1, 500, 450, 420, 420, 880, 780, "68.0", "152.0", 6, 5};
    if (v.id == "721") return {"4.0", 3, 5, 3, 350, 380, 400, 400, 880, 780, "72.5", "158.0", 7, 5};
    if (v.id == "40") return {"3.6", 6, 8, 4, 200, 250, 360, 360, 880, 780, "36.0", "82.0", 0, 5};
    return {"3.8", 6, 8, 4, 220, 260, 380, 380, 880, 780, "34.0", "66.0", 0, 5};
}

}  // namespace

// Parses the same text that vehicleFile writes, so "4.5" becomes 4.5 and both uses agree.
double brakeRateOf(const VehiclePlan& v) { return std::stod(tractionOf(v).brakeRate); }

// Returns 13 band entries and then 22 cab entries, 35 in all, in the order that cab() counts.
std::vector<NamedSound> driveSounds(const VehiclePlan& v) {
    std::vector<NamedSound> s;
    // Band 0 is named "ambience"; bands 1 to 12 use the files band01 to band12 and the names band1
    // to band12.
    s.push_back({"sound\\common\\band00.wav", "ambience"});
    for (int b = 1; b < kBands; ++b) s.push_back({"sound\\common\\band" + two(b) + ".wav", "band" + std::to_string(b)});
    for (const char* c : kCabSounds) {
        std::string name = c;
        bool engine = name.rfind("engine", 0) == 0;
        // rfind at 0 tests for the "engine" prefix, which matches three names; a non-diesel
        // vehicle gets empty entries there, so the later positions do not shift.
        if (engine && !v.diesel)
            s.push_back({"", ""});
        else
            s.push_back({"sound\\common\\" + name + ".wav", name});
    }
    return s;
}

// Diesel vehicles have one motor sound and the others have three; vehicleFile reads them by
// position.
std::vector<NamedSound> motorSounds(const VehiclePlan& v) {
    if (v.diesel) return {{"sound\\common\\gear_whine.wav", "gear_whine"}};
    return {{"sound\\common\\motor_power.wav", "motor_power"},
            {"sound\\common\\motor_brake.wav", "motor_brake"},
            {"sound\\common\\blower.wav", "blower"}};
}

// Entry i gets the file k00 to k17 only when its text is not empty; entries 14 and 16 have empty
// text and keep an empty file, so the numbering holds.
std::vector<Clip> kankoSound1() {
    const char* texts[18] = {"ていし",           "けいかい",           "ちゅうい",         "げんそく",
                             "しんこう",         "ちゅうけい、ちゅうい", "じゅうごびょう",   "さんじゅうびょう",
                             "よんじゅうごびょう", "いっぷん",           "いっぷんじゅうごびょう", "いっぷんさんじゅうびょう",
                             "いっぷんよんじゅうごびょう", "おくれ",       "",                 "はやい",
                             "",                 "ていじ"};
    std::vector<Clip> c;
    for (int i = 0; i < 18; ++i)
        c.push_back({texts[i][0] ? "sound\\kanko\\k" + two(i) + ".wav" : "", texts[i]});
    return c;
}

std::vector<Clip> kankoSound2() {
    // Line k is clip 18 + k. Names 0..3 are the signal name call-outs.
    std::vector<Clip> c(104);
    auto set = [&](int clip, const char* text) {
        // Clip 40, for example, goes to index 22 and the file k40.wav.
        c[std::size_t(clip - 18)] = {"sound\\kanko\\k" + std::to_string(clip) + ".wav", text};
    };
    set(18, "しゅっぱつ");
    set(19, "じょうない");
    set(20, "へいそく");
    set(21, "ちゅうけい");
    set(40, "かくにん");
    set(42, "だいいち");
    set(43, "だいに");
    set(44, "だいさん");
    set(60, "ていしいち、よし");
    set(62, "しゅっぱつじこく、よし");
    set(80, "つうか");
    set(95, "つぎ、ていしゃ");
    set(101, "しゅっぱつ、しんこう");
    set(120, "とじめ、よし");
    // The prefix clip is a short chime before and after certain call-outs.
    c[std::size_t(121 - 18)] = {"sound\\kanko\\k121.wav", "#atc_chime"};
    return c;
}

// The first board has no sound and no text.
std::vector<BoardEntry> otherImages() {
    return {{"route\\common\\board\\time.bmp", "", ""},
            {"route\\common\\board\\limit45.bmp", "sound\\board\\limit45.wav", "せいげん、よんじゅうご"},
            {"route\\common\\board\\limit40.bmp", "sound\\board\\limit40.wav", "せいげん、よんじゅう"},
            {"route\\common\\board\\whistle.bmp", "sound\\board\\whistle.wav", "きてき"},
            {"route\\common\\board\\tunnel.bmp", "sound\\board\\tunnel.wav", "ずいどう、ちゅうい"},
            {"route\\common\\board\\limit50.bmp", "sound\\board\\limit50.wav", "せいげん、ごじゅう"}};
}

// The result is the board's line in [OtherImageList]: "limit40" gives 2, and an unknown name
// throws.
int otherImageIndex(const std::string& board) {
    const std::string file = "route\\common\\board\\" + board + ".bmp";
    const auto boards = otherImages();
    for (std::size_t i = 0; i < boards.size(); ++i)
        if (boards[i].picture == file) return static_cast<int>(i);
    throw std::runtime_error("no board picture \"" + board + "\" in the other image list");
}

std::vector<std::string> signImages() {
    return {"route\\common\\board\\up.bmp", "route\\common\\board\\down.bmp"};
}

std::vector<std::string> signalImages() {
    std::vector<std::string> s;
    // Writes s00 to s21.
    for (int i = 0; i < 22; ++i) s.push_back("route\\common\\signal\\s" + two(i) + ".bmp");
    return s;
}

// An uppercase kind is lowercased by offset: 'P' with index 3 gives the vehicle directory plus
// "p03.bmp".
std::string notchFile(const VehiclePlan& v, char kind, int index) {
    return v.dir() + std::string(1, char(kind + 'a' - 'A')) + two(index) + ".bmp";
}

std::string vehicleFile(const VehiclePlan& v) {
    const Traction t = tractionOf(v);
    TextFile f;
    f.line("; " + v.label + " (demo data)");
    f.key("[Handle]", v.handle).key("[BrakeType]", v.brakeType).key("[Brake]", v.brake).key("[Power]", v.power);
    f.key("[Hold]", v.hold).key("[BrakeRate]", t.brakeRate).key("[PowerDelay]", t.powerDelay);
    f.key("[BrakeDelay]", t.brakeDelay).key("[SAPDelay]", t.sapDelay).key("[BrakeUp]", t.brakeUp);
    f.key("[BrakeDown]", t.brakeDown).key("[EBPress]", t.ebPress).key("[SAPPress]", t.sapPress);
    f.key("[HighAirPress]", t.high).key("[LowAirPress]", t.low).key("[Curr1]", 0).key("[Curr2]", 0);
    f.key("[Engine_Type]", v.diesel ? 0 : 1).key("[DoorType]", 0).key("[Mt]", t.mt).key("[Tt]", t.tons);
    f.key("[Cars]", v.cars).key("[StopLine]", v.dir() + "stopline.bmp").key("[Tons]", t.tons);
    f.key("[EB]", v.eb).key("[MaxSpeed]", v.maxSpeed).key("[Lose_elec]", t.loseElec).key("[Mc]", v.mc);
    f.key("[ATS_Type]", v.atsType).key("[ATS_Alert]", v.atsAlert).key("[ATS_Time]", t.atsTime);
    f.key("[ATS_Cnt]", v.atsCnt);
    // Sound keys hold cab() positions in the [DriveSound] section written below, for example 19
    // for [Sound_Horn]; the whistle serves both Horn2 and Horn3.
    f.key("[Sound_br1]", cab("brake_apply")).key("[Sound_br2]", cab("brake_release")).key("[Sound_EB]", cab("eb"));
    f.key("[Sound_Ats1]", cab("ats_bell")).key("[Sound_Ats2]", cab("ats_chime")).key("[Sound_Atc]", cab("atc_chime"));
    f.key("[Sound_Horn]", cab("horn")).key("[Sound_Horn2]", cab("whistle")).key("[Sound_Horn3]", cab("whistle"));
    f.key("[Sound_DoorOpen]", cab("door_open")).key("[Sound_DoorClose]", cab("door_close"));
    f.key("[Sound_EBring]", cab("eb_ring")).key("[Sound_squeak]", cab("squeak"));
    f.key("[CP_Start]", cab("cp_start")).key("[CP_Cnt]", cab("cp_run")).key("[CP_End]", cab("cp_end"));
    f.key("[Stop]", cab("stop_alarm")).key("[Buzzer]", cab("buzzer_short"), cab("buzzer_long"));
    f.key("[DepSign]", cab("dep_sign"));
    // For a non-diesel vehicle these positions point at the empty [DriveSound] entries.
    f.key("[EngineSound]", cab("engine"), cab("engine_idle"), cab("engine_idle_open"));
    f.key("[Gear_Type]", v.manualGears ? "MT" : "AT");
    if (!v.diesel) {
        // A0, A1, V1, V2, K per notch: a gentle first notch, full power at the top.
        f.line("[Notch]");
        for (int n = 1; n <= v.power; ++n) {
            // With 5 power notches, notch 1 has frac 0.2 and writes 1.56, 1.18, 21, 41 and 0.97;
            // notch 5 writes 3.00, 2.30, 45, 85 and 0.985.
            double frac = double(n) / v.power;
            char a0[16], a1[16];
            std::snprintf(a0, sizeof a0, "%.2f", 1.2 + 1.8 * frac);
            std::snprintf(a1, sizeof a1, "%.2f", 0.9 + 1.4 * frac);
            int v1 = 15 + int(30 * frac), v2 = v1 + 15 + int(25 * frac);
            f.line(a0).line(a1).num(v1).num(v2).line(n == v.power ? "0.985" : "0.97");
        }
        f.line("#");
    } else {
        // S0, S1, S2 and F0, F1, F2 per gear: the converter, then three direct gears.
        f.line("[Engine]");
        // Only the first engineRows rows are written, and the table has 4 rows.
        const int rows[4][3] = {{0, 20, 45}, {35, 50, 70}, {55, 70, 90}, {75, 90, 110}};
        const char* accel[4][3] = {{"2.2", "1.7", "0.9"}, {"1.2", "1.0", "0.6"}, {"0.8", "0.7", "0.45"},
                                   {"0.55", "0.45", "0.3"}};
        for (int g = 0; g < v.engineRows; ++g)
            f.num(rows[g][0]).num(rows[g][1]).num(rows[g][2]).line(accel[g][0]).line(accel[g][1]).line(accel[g][2]);
        f.line("#");
    }
    f.line("[MotorSound]");
    auto motors = motorSounds(v);
    if (!v.diesel) {
        // Each motor sound line is followed by its index and six values.
        f.line(motors[0].file).num(0).line("0").line("130").line("0.5").line("2.2").line("60").line("100");
        f.line(motors[1].file).num(1).line("0").line("130").line("0.6").line("2.4").line("50").line("100");
        f.line(motors[2].file).num(2).line("0").line("130").line("0.8").line("1.4").line("40").line("90");
    } else {
        f.line(motors[0].file).num(0).line("0").line("100").line("0.6").line("1.8").line("40").line("90");
    }
    f.line("#");
    f.line("[DriveSound]");
    // This is the same list that cab() counts, so the indices written above match these lines.
    for (const auto& s : driveSounds(v)) f.line(s.file);
    f.line("#");
    f.line("- アナログ時計");
    f.key("[Clock]", v.clockX, v.clockY, 20);
    f.line("- 運転台パネル");
    f.key("[Panel]", v.dir() + "panel.bmp", kPanelX, kPanelY);
    f.key("[Panel2]", v.dir() + "panel2.bmp", kPanelX, kPanelY);
    // Every lamp key is written at its position; a lamp the vehicle lacks gets an empty file.
    const auto& lamps = lampDefs();
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        const auto& l = lamps[i];
        const std::string key = l.key;
        const bool has = hasLamp(v, i);
        auto [x, y] = lampPosition(i);
        // The metafile vehicle's air lamp, shown without transparency, is a WMF
        // whose cut corners it does not paint.
        const std::string file = v.metafileBadges && key == "[Lamp_Air]" ? v.dir() + "lamp_air.wmf"
                                                                        : "panel\\common\\lamp_" + std::string(l.file) + ".bmp";
        f.key(key, has ? file : "", x, y);
    }
    for (const auto& g : v.gauges) {
        f.line(g.key);
        // The gauge's corner is its centre minus half its size: a centre x of 200 with size 80
        // gives 160.
        f.line(g.picture).num(g.cx - g.size / 2).num(g.cy - g.size / 2).num(g.size).num(g.size);
        f.num(g.zeroAngle).line(g.scale);
    }
    f.key("[NotchImageP]", kNotchX, kNotchPY);
    // Writes the vehicle directory's p00, p01 and so on; the brake and gear lists below follow the
    // same pattern.
    for (int i = 0; i < v.powerPictures(); ++i) f.line(notchFile(v, 'P', i));
    f.line("#");
    f.key("[NotchImageB]", kNotchX, kNotchBY);
    for (int i = 0; i < v.brakePictures(); ++i) f.line(notchFile(v, 'B', i));
    f.line("#");
    f.key("[GearImageList]", kNotchX, kGearY);
    for (int i = 0; i < v.gearPictures(); ++i) f.line(notchFile(v, 'G', i));
    f.line("#");
    f.line("[Others]");
    f.line(v.dir() + "plate.bmp").num(150).num(404);
    // Only metafile-badge vehicles add the two badge entries to [Others].
    if (v.metafileBadges) {
        f.line(v.dir() + "badge.wmf").num(kBadgeWmfX).num(kBadgeY);
        f.line(v.dir() + "badge.emf").num(kBadgeEmfX).num(kBadgeY);
    }
    f.line("#");
    return f.bytes();
}

// Writes the route's sections in a fixed order, each closed by "#", except [KankoSound1], which
// runs straight into [KankoSound2] under one shared "#".
std::string routeFile(const RoutePlan& r) {
    TextFile f;
    f.line("; " + r.lineName + " (demo data)");
    f.key("[LineName]", r.lineName).key("[StartPos]", r.startPos).key("[FrameRate]", r.frameRate);
    f.key("[Staf]", r.staffCard, r.startPicture).key("[StartTime]", r.startTime);
    f.key("[Speed_YY]", r.speedYY).key("[Speed_Y]", r.speedY).key("[Speed_YG]", r.speedYG).key("[Speed_G]", r.speedG);
    f.key("[DataName]", r.dataName).key("[Pre_Time]", r.preTime).key("[OneMan]", r.oneMan ? 1 : 0);
    f.line("[SoundData]");
    for (const auto& s : r.soundData) f.line(s);
    f.line("#");
    f.line("[Announce]");
    for (auto [s, fr] : r.announces) f.line(fields({s, fr}));
    f.line("#");
    f.line("[KankoSound1]");
    for (const auto& c : kankoSound1()) f.line(c.file);
    f.line("[KankoSound2]");
    // Writes 104 lines, many of them empty.
    for (const auto& c : kankoSound2()) f.line(c.file);
    f.line("#");
    f.line("[Sound]");
    f.line("; sound, start, end, reference speed, type");
    for (const auto& s : r.sounds) f.line(fields({s.sound, s.start, s.end, s.refSpeed, s.type}));
    f.line("#");
    f.line("[Doppler]");
    f.line(fields({r.dopplerSound, r.dopplerA, r.dopplerB, r.dopplerC}));
    f.line("#");
    f.line("[Tunnel]");
    f.num(r.tunnel.start).num(r.tunnel.end);
    f.line("#");
    f.line("[Station]");
    // Each station line is its name followed by six numbers.
    for (const auto& s : r.stations)
        f.line(s.name + "," + fields({s.kind, s.areaStart, s.areaEnd, s.melody, s.departure, s.close}));
    f.line("#");
    f.line("[StopSound]");
    for (int s : r.stopSounds) f.num(s);
    f.line("#");
    f.line("[Signal]");
    for (const auto& s : r.signalRows)
        f.line(std::to_string(s.fixedKind) + "," + s.name + "," +
               fields({s.number, s.type, s.viewStart, s.viewEnd, s.ats, s.check, s.fixedAspect, s.time}));
    f.line("#");
    f.line("[Slope]");
    // The permille value is text and is written as given, before the start and end.
    for (const auto& s : r.slopes) f.line(s.permille + "," + fields({s.start, s.end}));
    f.line("#");
    f.line("[Sign]");
    for (const auto& s : r.signs) f.line(fields({s.picture, s.start, s.end}));
    f.line("#");
    f.line("[SignalKanko]");
    for (const auto& k : r.signalKanko) f.line(fields({k[0], k[1], k[2]}));
    f.line("#");
    f.line("[StationKanko]");
    for (const auto& k : r.stationKanko) f.line(fields({k[0], k[1], k[2]}));
    f.line("#");
    f.line("[SpeedLimit]");
    // The third field is always 0.
    for (const auto& l : r.limits) f.line(fields({l.kmh, l.picture, 0, l.start, l.end}));
    f.line("#");
    f.line("[SpeedCheck]");
    for (auto [v, fr] : r.speedChecks) f.line(fields({v, fr}));
    f.line("#");
    f.line("[SignImageList]");
    for (const auto& s : signImages()) f.line(s);
    f.line("#");
    f.line("[OtherImageList]");
    for (const auto& b : otherImages()) f.line(b.picture).line(b.sound);
    f.line("#");
    f.line("[SignalImageList]");
    for (const auto& s : signalImages()) f.line(s);
    f.line("#");
    f.line("[SpeedUnit]");
    // One line of four numbers for each row of the speed profile.
    for (const auto& row : r.profile.rows()) f.line(fields({row.fs, row.fe, row.vs, row.ve}));
    f.line("#");
    f.line("[Time]");
    for (const auto& z : r.timeZones) f.line(fields({z.kind, z.start, z.end, z.scheduled}));
    f.line("#");
    return f.bytes();
}

// Keys with fixed texts; [Display] takes three values.
std::string stringFile() {
    TextFile f;
    f.key("[Path]", "movie\\").key("[Forward]", "前").key("[Neutral]", "中").key("[Reverse]", "後");
    f.key("[Stop]", " 停車").key("[Pass]", " 通過").key("[Stop2]", " 発車");
    f.key("[Neut]", "緩め").key("[Neut2]", "切").key("[Apply]", "常用").key("[Maintain]", "運転");
    f.key("[Hold]", "重なり").key("[Hold2]", "抑速").key("[EB]", "非常");
    f.key("[Start]", "開始(&S)").key("[Move]", "移動(&M)");
    f.key("[Display]", "表示(&V)", "操作説明(&H)", "再描画(&R)").key("[Control]", "コントローラ(&C)");
    return f.bytes();
}

std::string masconFile() {
    // Writes 22 codes, "MC000" to "MC021": two(i / 10) supplies the leading two digits, so i = 21
    // gives "MC021".
    TextFile f;
    // Codes of a serial master controller: power 1-6, neutral, brake 1-8,
    // emergency, reverser forward / neutral / back, three buttons.
    for (int i = 0; i < 22; ++i) f.line("MC" + two(i / 10) + std::to_string(i % 10));
    f.line("# end of codes");
    return f.bytes();
}

// A title line, then the fixed lines in order, with an empty line kept as a separator.
std::string operationFile() {
    TextFile f;
    f.line("操作説明");
    for (const char* l : {"運転台の操作",
                          "",
                          "ワンハンドル車",
                          "  z / 8   力行側へ1段",
                          "  a / 2   ブレーキ側へ1段",
                          "  q       非常ブレーキ",
                          "ツーハンドル車",
                          "  z / a   力行 進め / 戻し",
                          "  . / ,   ブレーキ 込め / 緩め",
                          "  /       非常ブレーキ",
                          "共通",
                          "  5       全て緩め",
                          "  0       非常ブレーキ",
                          "  f n b   前進 中立 後進",
                          "  3 / 6   警笛 / 電子笛",
                          "  4 / 1   ブザー",
                          "  space   ATS確認",
                          "  r       ATS復帰 (非常位置で停止中)",
                          "  s / x   変速 (手動変速の気動車)",
                          "  d / 7   ドア (ワンマン)",
                          "  1 / -   車内放送 (ワンマン)",
                          "  Enter   喚呼",
                          "  F1      スタフ表示",
                          "  F2 / F3 スタフ送り",
                          "  F5      数値表示",
                          "  ホイール  ハンドル操作"})
        f.line(l);
    return f.bytes();
}

// Builds the page with CRLF line ends and one list item per route, showing its line name and file.
std::string readmeHtml(const std::vector<RoutePlan>& routes) {
    std::string h =
        "<!DOCTYPE html>\r\n<html lang=\"ja\">\r\n<head>\r\n<meta charset=\"Shift_JIS\">\r\n"
        "<title>Railvane デモデータ</title>\r\n</head>\r\n<body>\r\n<h1>Railvane デモデータ</h1>\r\n"
        "<p>タイトル画面で路線のボタンを押すと運転が始まります。Shift を押しながら押すと別の車両になります。</p>\r\n"
        "<ul>\r\n";
    for (const auto& r : routes) h += "<li>" + r.lineName + " (" + r.file + ")</li>\r\n";
    h += "</ul>\r\n<h2>運転のしかた</h2>\r\n<ol>\r\n"
         "<li>メニューの「開始」で時計が動き出します。ドアが閉まり出発信号が進行になったら発車します。</li>\r\n"
         "<li>z で力行、a でブレーキ (ツーハンドル車は . と ,)。5 で緩め、0 で非常ブレーキです。</li>\r\n"
         "<li>信号と速度制限を守り、停止位置の目標に合わせて止めてください。</li>\r\n"
         "<li>Enter で信号や標識を喚呼します。F1 でスタフ (時刻表) を表示します。</li>\r\n"
         "</ol>\r\n<p>このデータは生成プログラムが作った架空の路線です。</p>\r\n</body>\r\n</html>\r\n";
    // Converts the text to CP932 to match the Shift_JIS charset that the page declares.
    return utf8ToCp932(h);
}

}  // namespace rv::demo
