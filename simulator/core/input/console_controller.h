#pragma once
// The console train controllers on the first joystick: mode 1, the USB
// controller, reads its power handle from the Y axis and its brake handle
// from the X axis against fixed thresholds; mode 2, the PS controller on a
// USB converter, reports notches as combinations of axes and buttons that
// the setup tool has recorded in the pattern table. A poll acts only when the
// controller's state differs from the last one acted on. The caller holds
// driveMutex().
#include <cstdint>
#include <optional>
#include <string>

#include "components/controller_sample.h"
#include "simulator/core/cab/handle_display.h"
#include "simulator/core/display_values.h"
#include "simulator/core/drive_context.h"
#include "simulator/core/files/controller_tables.h"
#include "simulator/core/input/controller_ports.h"

namespace rv {

class TDDIDEX;

// Mode 1: the power notch for a Y position, or nothing on a threshold.
std::optional<std::int32_t> usbPowerNotch(std::int32_t y);
// Mode 1: the brake notch (0 to -9) for an X position, or nothing on a threshold.
std::optional<std::int32_t> usbBrakeNotch(std::int32_t x);

// Mode 2: the power notch of the first power pattern equal to X + Y + A
// ("P5" stands for notch 6), or nothing.
std::optional<std::int32_t> padPowerNotch(const ControllerTables& tables, const ControllerSample& s);
// Mode 2: the brake notch of the first brake pattern equal to B ("EB" is -9), or nothing.
std::optional<std::int32_t> padBrakeNotch(const ControllerTables& tables, const ControllerSample& s);

// One poll on a sample. Returns false, changing nothing, when the sample's
// sum equals `padState`; otherwise acts for `mode` (1 or 2), refreshes the
// handle display, sets `padState` to the sum and returns true.
bool pollConsoleController(ControlContext& c, const ControllerTables& tables, std::int32_t mode,
                           const ControllerSample& s, std::int32_t& padState, const ControllerPorts& ports);

// The debug caption of a sample: "X:<x> Y:<y>".
std::string consoleDebugCaption(const ControllerSample& s);

// Takes the joysticks anew when one was plugged in or pulled out since the
// input component last took them.
void takeChangedJoysticks(TDDIDEX& input);

// The display tick's step: polls the controller while ControllerMode is 1 or
// 2, and writes the debug caption on polls that act while the debug option
// is on. Without an input component the controller reads as at rest (zeros).
void USBScan(DriveContext& c, DisplayValues& d);

}  // namespace rv
