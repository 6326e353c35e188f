#pragma once
// The five demo vehicles and the layout of their cab panels.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace rv::demo {

struct GaugePlan {
    std::string key;      // "[Needle_Speed]"
    std::string picture;  // needle BMP, empty when the vehicle has no such gauge
    int cx = 0, cy = 0, size = 0;  // centre and side of the needle's square
    int zeroAngle = 0;
    std::string scale;    // degrees per unit, as written in the file
    double scaleValue = 0;
    double maxValue = 0;  // top of the dial
    bool red = false;     // the second needle of a duplex gauge
};

struct VehiclePlan {
    std::string file;  // "train_785.dat"
    std::string id;    // "785"
    std::string label; // shown on the panel
    bool diesel = false;
    bool manualGears = false;
    bool metafileBadges = false;  // two [Others] pictures drawn as a WMF and an EMF
    int handle = 0, brakeType = 0, brake = 0, power = 0, hold = 0;
    int cars = 0, maxSpeed = 0;
    int atsType = 0, atsAlert = 0, atsCnt = 0, eb = 0, mc = 0;
    std::vector<GaugePlan> gauges;  // in key order
    int clockX = 0, clockY = 0;
    int engineRows = 0;
    // Image-list picture counts.
    int powerPictures() const { return power + 1; }
    int brakePictures() const { return (brakeType == 0 ? 4 : brake) + (hold ? 2 : 1); }
    int gearPictures() const { return diesel ? engineRows + 1 : 2; }
    std::string dir() const { return "panel\\" + id + "\\"; }
};

std::vector<VehiclePlan> planVehicles();

// Panel geometry on the driving form (client 640 x 440, cab view 480 x 240 at 0,0).
constexpr int kPanelX = 0, kPanelY = 240, kPanelW = 480, kPanelH = 186;
constexpr int kLampY = 244, kLampW = 38, kLampH = 18;
// The driving form's × button, which stands above the staff card.
constexpr int kCloseButtonX = 618, kCloseButtonY = 417, kCloseButtonSize = 20;
constexpr int kNotchX = 388, kNotchPY = 272, kNotchBY = 300, kGearY = 328, kNotchW = 88, kNotchH = 24;

// The lamp keys in file order, with their captions; lamps a vehicle does not
// have get an empty file name.
struct LampDef {
    const char* key;
    const char* file;  // base name
    const char* caption;
    int r, g, b;       // lit colour
    // Drawn without transparency: the load leaves such a lamp's transparency
    // as it was, and a new control has none.
    bool opaque = false;
};
const std::vector<LampDef>& lampDefs();
// Whether the vehicle has lamp i of lampDefs(), and where it stands on the form.
bool hasLamp(const VehiclePlan& v, std::size_t i);
std::pair<int, int> lampPosition(std::size_t i);

}  // namespace rv::demo
