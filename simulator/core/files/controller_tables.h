#pragma once
// The two tables that recognise handle positions on the external controllers,
// read at the start of every load. Program-wide; entries a load does not read
// keep their previous contents (0 and empty at the first drive).
#include <array>
#include <cstdint>
#include <string>

namespace rv {

constexpr int kControllerPatternCount = 16;
constexpr int kMasconCodeSlots = 26;

struct ControllerTables {
    // Console controller patterns, in the order P0..P5, B0..B8, EB.
    std::array<std::int32_t, kControllerPatternCount> ControllerPatterns{};
    // Serial master controller codes: slot k is line k + 1 of "mascon.dat", whole (CP932).
    std::array<std::string, kMasconCodeSlots> MasconCodes{};
};

// The program's controller tables.
ControllerTables& controllerTables();

}  // namespace rv
