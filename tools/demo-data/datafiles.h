#pragma once
// The keyed text files of the data set, and the names of the sounds and
// pictures they refer to.
#include "tools/demo-data/files.h"
#include "tools/demo-data/plan.h"
#include "tools/demo-data/vehicles.h"

#include <string>
#include <vector>

namespace rv::demo {

// "[DriveSound]" of a vehicle: 13 running-sound bands, then the cab sounds.
// Each entry is the file name (empty for a silent line) and the sound recipe.
struct NamedSound {
    std::string file;
    std::string recipe;
};
std::vector<NamedSound> driveSounds(const VehiclePlan& v);
std::vector<NamedSound> motorSounds(const VehiclePlan& v);

// Call-out clips: [KankoSound1] (18 lines) and [KankoSound2] lines, each the
// file name (empty for none) and the text spoken (or a recipe after "#").
struct Clip {
    std::string file;
    std::string text;
};
std::vector<Clip> kankoSound1();
std::vector<Clip> kankoSound2();
// [OtherImageList]: board picture, call-out file, call-out text.
struct BoardEntry {
    std::string picture;
    std::string sound;
    std::string text;
};
std::vector<BoardEntry> otherImages();
// The index in otherImages() of a board by its name ("limit45", "whistle"):
// a speed-limit board carries its limit in its name. Throws when there is
// no such board.
int otherImageIndex(const std::string& board);
std::vector<std::string> signImages();    // [SignImageList]
std::vector<std::string> signalImages();  // [SignalImageList], 22

std::string vehicleFile(const VehiclePlan& v);
// The vehicle's [BrakeRate] in km/h per second.
double brakeRateOf(const VehiclePlan& v);
std::string routeFile(const RoutePlan& r);
std::string stringFile();
std::string masconFile();
std::string operationFile();
std::string readmeHtml(const std::vector<RoutePlan>& routes);

// Picture names of a vehicle.
std::string notchFile(const VehiclePlan& v, char kind, int index);  // kind 'P', 'B' or 'G'

}  // namespace rv::demo
