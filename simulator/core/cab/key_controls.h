#pragma once
// The driver's keys and the mouse wheel: handles, reverser, horns, buzzer,
// doors, reset, ATS confirmation, announcements, manual gears and the test
// keys. The caller holds driveMutex().
#include <cstdint>

#include "simulator/core/cab/handle_display.h"

namespace rv {

// What every driver input does first: the vigilance counter restarts, its
// alarm stops and its lamp goes dark.
void resetVigilance(ControlContext& c);

// Character key: the typed character, which 2 and 8 may swap (keypad swap).
void AsciiDown(ControlContext& c, char& key);
// Virtual key-down with its shift state.
void keydowns(ControlContext& c, std::uint16_t key, std::uint8_t shift);
// One wheel step toward power (down) or toward brake (up).
void WheelD(ControlContext& c);
void WheelU(ControlContext& c);

}  // namespace rv
