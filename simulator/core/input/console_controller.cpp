/*
 * Turns samples of the first joystick into handle notches and posted keys for the two console
 * controller modes. USBScan runs on the display tick: it takes a sample and hands it to
 * pollConsoleController, which acts only when the sample's sum differs from the last one acted on.
 * Mode 1 maps the axes through fixed bands, and mode 2 looks up patterns in the controller tables.
 * Both modes set the handles through ClampNotch, arm the handle delays, post the held buttons and
 * then refresh the display with masconupdate.
 */
#include "simulator/core/input/console_controller.h"

#include <array>

#include "components/Ddidex.h"
#include "simulator/core/CommonUtil.h"
#include "simulator/core/cab/key_controls.h"

namespace rv {

// Values strictly between two neighbouring bounds give the band's notch; a
// value equal to a bound gives nothing.
std::optional<std::int32_t> usbPowerNotch(std::int32_t y) {
    // The bounds fall from 0 toward -30000. For y = -15000, the bands 0..-5000 and -5000..-12000
    // miss, then -12000..-20000 holds it, giving notch 3.
    static constexpr std::int32_t kBounds[] = {-5000, -12000, -20000, -30000};
    static constexpr std::int32_t kNotches[] = {1, 2, 3, 4, 6};  // below 0, -5000, ... -30000
    if (y >= 0) return 0;
    std::int32_t upper = 0;
    for (std::size_t i = 0; i < std::size(kBounds); ++i) {
        if (y == kBounds[i]) return std::nullopt;
        if (y > kBounds[i] && y < upper) return kNotches[i];
        upper = kBounds[i];
    }
    // Below -30000, past every bound, the result is notch 6.
    return kNotches[std::size(kBounds)];
}

// The bounds rise. For x = 5000, the band 4000..6000 holds it, which is the third band, giving -3.
// Above 13000 the loop ends with -9.
std::optional<std::int32_t> usbBrakeNotch(std::int32_t x) {
    static constexpr std::int32_t kBounds[] = {1000, 4000, 6000, 8000, 9500, 11000, 12000, 13000};
    if (x <= 0) return 0;
    std::int32_t lower = 0;
    for (std::size_t i = 0; i < std::size(kBounds); ++i) {
        if (x == kBounds[i]) return std::nullopt;
        if (x > lower && x < kBounds[i]) return -static_cast<std::int32_t>(i + 1);
        lower = kBounds[i];
    }
    return -9;
}

namespace {

struct PostedButton {
    int button;
    char ch;  // 0: the Return key-down
};

constexpr PostedButton kPadButtons[] = {{9, '1'}, {1, '3'}, {2, '7'}, {3, '4'}, {8, 'r'}};
constexpr PostedButton kUsbButtons[] = {{0, '4'}, {1, '1'}, {2, '3'}, {3, '7'}, {4, 0}, {5, 's'}};

bool buttonDown(const ControllerSample& s, int button) {
    // Buttons 4 to 7 are bits 0 to 3 of buttonsB. Buttons 0 to 3 are bits 0 to 3 of buttonsA, and
    // buttons 8 and above sit four bits lower in buttonsA, so button 9 is bit 5.
    if (button >= 4 && button <= 7) return (s.buttonsB >> (button - 4)) & 1;
    const int bit = button < 4 ? button : button - 4;
    return (s.buttonsA >> bit) & 1;
}

// Every held button in the table posts, in table order. Polls act only on a changed sum, so a
// button still held posts again on each later change.
template <std::size_t N>
void postButtons(const ControllerSample& s, const PostedButton (&table)[N], const ControllerPorts& ports) {
    for (const PostedButton& b : table) {
        if (!buttonDown(s, b.button)) continue;
        if (b.ch != 0) {
            if (ports.PostChar) ports.PostChar(b.ch);
        } else if (ports.PostKey) {
            ports.PostKey(kVkReturn, 0);
        }
    }
}

void setPower(ControlContext& c, std::int32_t notch) {
    c.State.PowerHandle = ClampNotch(notch, c.Vehicle.Power, c.Vehicle.Brake);
    c.State.PowerDelayArmed = true;
}

// Unlike setPower, this also arms SapDelayArmed besides the brake delay.
void setBrake(ControlContext& c, std::int32_t notch) {
    c.State.BrakeHandle = ClampNotch(notch, c.Vehicle.Power, c.Vehicle.Brake);
    c.State.BrakeDelayArmed = true;
    c.State.SapDelayArmed = true;
}

}  // namespace

// Patterns 0 to 5 are the power patterns. The first one equal to powerPattern wins, and index 5
// gives notch 6.
std::optional<std::int32_t> padPowerNotch(const ControllerTables& tables, const ControllerSample& s) {
    static constexpr std::int32_t kNotches[6] = {0, 1, 2, 3, 4, 6};
    const std::int32_t p = powerPattern(s);
    for (int i = 0; i < 6; ++i)
        if (tables.ControllerPatterns[static_cast<std::size_t>(i)] == p) return kNotches[i];
    return std::nullopt;
}

// Patterns 6 to 15 are the brake patterns: pattern 6 gives 0, and pattern 15 gives -9.
std::optional<std::int32_t> padBrakeNotch(const ControllerTables& tables, const ControllerSample& s) {
    const std::int32_t b = brakePattern(s);
    for (int k = 0; k < 10; ++k)
        if (tables.ControllerPatterns[static_cast<std::size_t>(6 + k)] == b) return -k;
    return std::nullopt;
}

bool pollConsoleController(ControlContext& c, const ControllerTables& tables, std::int32_t mode,
                           const ControllerSample& s, std::int32_t& padState, const ControllerPorts& ports) {
    const std::int32_t sum = sampleSum(s);
    // Two states with equal sums count as the same state.
    if (sum == padState) return false;
    // Any change that is acted on restarts the vigilance count.
    c.State.VigilanceTicks = 0;
    // A notch of nothing leaves that handle as it was, and power is set before brake. A mode other
    // than 1 or 2 moves no handle, but it still refreshes the display and records the sum.
    if (mode == 2) {
        if (auto n = padPowerNotch(tables, s)) setPower(c, *n);
        if (auto n = padBrakeNotch(tables, s)) setBrake(c, *n);
        postButtons(s, kPadButtons, ports);
    }
    if (mode == 1) {
        if (auto n = usbPowerNotch(s.y)) setPower(c, *n);
        if (auto n = usbBrakeNotch(s.x)) setBrake(c, *n);
        postButtons(s, kUsbButtons, ports);
    }
    masconupdate(c);
    padState = sum;
    return true;
}

std::string consoleDebugCaption(const ControllerSample& s) {
    return "X:" + std::to_string(s.x) + " Y:" + std::to_string(s.y);
}

void takeChangedJoysticks(TDDIDEX& input) {
    if (input.JoysticksChanged()) input.Initialize();
}

void USBScan(DriveContext& c, DisplayValues& d) {
    const std::int32_t mode = c.State.ControllerMode;
    // Without a control context there is no handle to move.
    if ((mode != 1 && mode != 2) || !c.Controls) return;
    ControllerSample s;
    if (c.Input) {
        takeChangedJoysticks(*c.Input);
        s = sampleController(*c.Input);
    }
    // No caption port is given; the debug caption goes straight into the display values.
    const ControllerPorts ports{c.PostChar, c.PostKey, {}};
    if (pollConsoleController(*c.Controls, controllerTables(), mode, s, c.State.PadState, ports) &&
        c.ControllerDebug)
        d.Caption = consoleDebugCaption(s);
}

}  // namespace rv
