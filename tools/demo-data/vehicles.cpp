/*
 * Describes the five demo vehicles and where their panel lamps and gauges go. planVehicles fills
 * one VehiclePlan per vehicle and attaches its gauges, chosen by brake type and by whether the
 * vehicle is electric. hasLamp and lampPosition work by index into lampDefs, so their index ranges
 * depend on the order of that table.
 */
#include "tools/demo-data/vehicles.h"

namespace rv::demo {

// Built once; the order here is the lamp file order and the index hasLamp and lampPosition take.
const std::vector<LampDef>& lampDefs() {
    static const std::vector<LampDef> lamps = {
        {"[Lamp_Door]", "door", "戸閉", 255, 200, 60},  {"[Lamp_Power]", "power", "力行", 120, 255, 120},
        {"[Lamp_EB]", "eb", "EB", 255, 80, 60},         {"[Lamp_Gen]", "gen", "発電", 255, 180, 80},
        {"[Lamp_Air]", "air", "空気", 120, 200, 255, true},   {"[Lamp_Ele]", "ele", "電制", 255, 230, 90},
        {"[Lamp_Ats]", "ats", "ATS", 255, 70, 50},      {"[Lamp_ATSP1]", "atsp1", "P接近", 255, 170, 40, true},
        {"[Lamp_ATSP2]", "atsp2", "P動作", 255, 90, 40, true}, {"[Lamp_G]", "sig_g", "G", 80, 255, 120},
        {"[Lamp_YG]", "sig_yg", "YG", 190, 255, 80},    {"[Lamp_Y]", "sig_y", "Y", 255, 220, 60},
        {"[Lamp_YY]", "sig_yy", "YY", 255, 180, 40},    {"[Lamp_R]", "sig_r", "R", 255, 60, 60},
        {"[Lamp_Fwd]", "fwd", "前", 120, 255, 200},     {"[Lamp_Back]", "back", "後", 255, 160, 200},
    };
    return lamps;
}

namespace {
// Indices 9 to 13 are the five cab-signal lamps G, YG, Y, YY and R in lampDefs.
bool isCabSignal(std::size_t i) { return i >= 9 && i <= 13; }
// The yellow-green, yellow and double-yellow lamps also show the restriction
// of the track alarm in its speed mode.
bool isRestriction(std::size_t i) { return i >= 10 && i <= 12; }
}  // namespace

// i must be a valid index into lampDefs; nothing checks it.
bool hasLamp(const VehiclePlan& v, std::size_t i) {
    const std::string key = lampDefs()[i].key;
    const bool pattern = key == "[Lamp_ATSP1]" || key == "[Lamp_ATSP2]";
    const bool electricOnly = key == "[Lamp_Gen]" || key == "[Lamp_Ele]";
    // YG, Y and YY also appear when the vehicle has atsType 0 and atsAlert 1, even without a cab
    // signal.
    const bool restriction = isRestriction(i) && v.atsType == 0 && v.atsAlert == 1;
    // Cab-signal lamps need atsType 2 or the restriction case above, the two pattern lamps need
    // atsType 1, and the generation and electric-brake lamps are left off diesels; every other
    // lamp is always fitted.
    return (!isCabSignal(i) || v.atsType == 2 || restriction) && (!pattern || v.atsType == 1) &&
           !(v.diesel && electricOnly);
}

// One row along the top of the panel; the cab-signal lamps in a second row.
std::pair<int, int> lampPosition(std::size_t i) {
    // Cab-signal lamps sit in a second row 4 px below the first, starting at x 150: lamp 11 (Y)
    // lands at 150 + 2 * 40 = 230, y 244 + 18 + 4 = 266.
    if (isCabSignal(i)) return {150 + int(i - 9) * (kLampW + 2), kLampY + kLampH + 4};
    // Lamps after the cab-signal block close up the gap: lamp 14 takes slot 9, at x 6 + 9 * 40 =
    // 366.
    const int slot = i < 9 ? int(i) : int(i) - 5;
    return {6 + slot * (kLampW + 2), kLampY};
}

namespace {

// Fills a GaugePlan; the scale is passed both as the text written to the file and as its numeric
// value.
GaugePlan gauge(const char* key, const char* pic, int cx, int cy, int size, int zero, const char* scale, double sv,
                double max, bool red = false) {
    GaugePlan g;
    g.key = key;
    g.picture = pic;
    g.cx = cx;
    g.cy = cy;
    g.size = size;
    g.zeroAngle = zero;
    g.scale = scale;
    g.scaleValue = sv;
    g.maxValue = max;
    g.red = red;
    return g;
}

// Gauges in the order of the needle keys: speed, BC, SAP, ER, BP, MR, V, I.
std::vector<GaugePlan> gaugesFor(int brakeType, bool electric) {
    // Speed: 0..160 km/h over 270 degrees. Pressures: 0..1000 kPa over 270 degrees.
    std::vector<GaugePlan> g;
    // 270 degrees over 160 km/h is 1.6875 degrees per km/h, starting at -135 degrees.
    g.push_back(gauge("[Needle_Speed]", "panel\\common\\needle_speed.bmp", 75, 345, 140, -135, "1.6875", 1.6875, 160));
    // 270 degrees over 1000 kPa is 0.27 degrees per kPa.
    g.push_back(gauge("[Needle_BC]", "panel\\common\\needle_red.bmp", 205, 340, 104, -135, "0.27", 0.27, 1000, true));
    // Brake type 1 has the SAP gauge and type 0 the ER and BP gauges; any other type keeps those
    // entries with no picture, so the list always stays in needle-key order.
    const bool sap = brakeType == 1, air = brakeType == 0;
    g.push_back(gauge("[Needle_SAP]", sap ? "panel\\common\\needle_small.bmp" : "", 330, 330, 80, -135, "0.27", 0.27,
                      1000));
    g.push_back(gauge("[Needle_ER]", air ? "panel\\common\\needle_small_red.bmp" : "", 330, 330, 80, -135, "0.27",
                      0.27, 1000, true));
    g.push_back(gauge("[Needle_BP]", air ? "panel\\common\\needle_small.bmp" : "", 330, 330, 80, -135, "0.27", 0.27,
                      1000));
    g.push_back(gauge("[Needle_MR]", "panel\\common\\needle_black.bmp", 205, 340, 104, -135, "0.27", 0.27, 1000));
    // Voltmeter 0..2000 V over 180 degrees; ammeter -500..1500 A over 180 degrees.
    g.push_back(gauge("[Needle_V]", electric ? "panel\\common\\needle_tiny.bmp" : "", 410, 385, 44, -90, "0.09", 0.09,
                      2000));
    // At 0.09 degrees per ampere, zero sits at -45 degrees, so -500 A falls at -90 and 1500 A at
    // +90.
    g.push_back(gauge("[Needle_I]", electric ? "panel\\common\\needle_tiny.bmp" : "", 455, 385, 44, -45, "0.09", 0.09,
                      1500));
    return g;
}

}  // namespace

// Each vehicle's gauges come from its brake type, electric meaning not diesel; diesels get four
// engine rows and every vehicle gets the same clock position.
std::vector<VehiclePlan> planVehicles() {
    std::vector<VehiclePlan> v;
    auto make = [&](const char* id, const char* label, bool diesel, int handle, int brakeType, int brake, int power,
                    int hold, int cars, int maxSpeed, int atsType, int atsAlert, int eb, int mc) {
        VehiclePlan p;
        p.file = std::string("train_") + id + ".dat";
        p.id = id;
        p.label = label;
        p.diesel = diesel;
        p.handle = handle;
        p.brakeType = brakeType;
        p.brake = brake;
        p.power = power;
        p.hold = hold;
        p.cars = cars;
        p.maxSpeed = maxSpeed;
        p.atsType = atsType;
        p.atsAlert = atsAlert;
        p.eb = eb;
        p.mc = mc;
        p.gauges = gaugesFor(brakeType, !diesel);
        p.clockX = 330;
        p.clockY = 400;
        p.engineRows = diesel ? 4 : 0;
        v.push_back(p);
        // The pointer into v is used at once for the vehicle's extra fields; the next push_back
        // may reallocate and leave it dangling, so it is never kept across a later make.
        return &v.back();
    };
    make("785", "785系 特急形電車", false, 1, 2, 8, 5, 0, 6, 130, 1, 0, 0, 0);
    make("731", "731系 近郊形電車", false, 0, 2, 8, 4, 0, 4, 110, 0, 0, 1, 0)->metafileBadges = true;
    auto* p721 = make("721", "721系 近郊形電車", false, 0, 1, 8, 4, 1, 4, 120, 0, 1, 0, 1);
    p721->atsCnt = 1;
    make("40", "キハ40形 気動車", true, 1, 0, 8, 5, 0, 2, 95, 0, 0, 1, 0);
    auto* p711 = make("711", "キハ711形 気動車", true, 1, 0, 4, 4, 1, 2, 95, 2, 0, 0, 0);
    p711->manualGears = true;
    return v;
}

}  // namespace rv::demo
