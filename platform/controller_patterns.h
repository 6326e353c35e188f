#pragma once
// The registry table of the console controller's notch patterns: written by
// the setup tool, read by the simulator at every load.
#include <string>

namespace rv {

class Registry;

// The key of the table, under the current user.
inline constexpr const char* kControllerPatternsKey = "\\Software\\Railvane\\ostrivel";

// The number of patterns and their value names, in the order they are written
// and read: power notches 0 to 5, brake notches 0 to 8, the emergency position.
inline constexpr int kControllerPatternValues = 16;
inline constexpr const char* kControllerPatternNames[kControllerPatternValues] = {
    "P0", "P1", "P2", "P3", "P4", "P5", "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "EB"};

// What keeps the table under the registry's open key from being read whole:
// the first value that is there but not a 32-bit number, or that is missing
// while a later one is there (UTF-8, naming the file). Empty when the table is
// whole, or holds nothing yet (before the first calibration).
std::string controllerPatternProblem(const Registry& registry);

}  // namespace rv
