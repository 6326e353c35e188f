#pragma once
// The input component: reads the keyboard (device 0), the mouse (device 1)
// and up to 16 joysticks (devices 2 to 17, in the order they were taken)
// into one common joystick state. Keyboard keys become virtual buttons and
// full deflections of the X and Y axes; joystick axes get a dead zone.
//
// Lifecycle: construct, set the properties, then call Loaded() (which
// initializes when AutoInitialize is set). All calls come from the main
// thread.
#include <QObject>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/debug_report.h"
#include "platform/dinput.h"

namespace rv {

// Debug option flags, combined with |.
using TDDIDDebugOption = std::uint8_t;
constexpr TDDIDDebugOption dioHaltOnError = 1 << 0;
constexpr TDDIDDebugOption dioDebugMessage = 1 << 1;
constexpr TDDIDDebugOption dioExceptOnError = 1 << 2;

// Raised under dioExceptOnError; what() is the report text in CP932.
class EDDID : public std::runtime_error {
public:
    explicit EDDID(const std::string& cp932Text) : std::runtime_error(cp932Text) {}
    std::string utf8Message() const;
};

// The unit-wide reporter: flags of the last debug option set by any
// component, the count of debug lines, the debug file "ddid.debug".
DebugReporter& ddidReporter();
void ReportDDIDError(const std::string& Text);
std::int32_t CheckDDIDResult(std::int32_t Code, const std::string& Text);

constexpr int kMaxJoysticks = 16;
constexpr int kVirtualButtons = 40;

class TDDIDEX : public QObject {
public:
    explicit TDDIDEX(QObject* Owner = nullptr);
    ~TDDIDEX() override;

    // After the owner has set the properties: applies DebugOption and
    // initializes when AutoInitialize is set.
    void Loaded();
    // (Re)creates the input object, the keyboard and mouse devices and the
    // default key map, and takes the attached joysticks.
    void Initialize();
    void SetDebugOption(TDDIDDebugOption Value);
    TDDIDDebugOption DebugOption() const { return debugOption_; }

    // Reads device Index into JoyState: replacing it, or ORed into it when
    // Accumulate is set. False when the device is missing or cannot be read.
    bool ReadDevice(bool Accumulate, std::int32_t Index);
    bool Update(std::int32_t Index) { return ReadDevice(false, Index); }
    // Six axes, two sliders and four point-of-view values of JoyState.
    void GetAxes(std::array<std::int32_t, 12>& Axes) const;
    // Button byte Index of JoyState is pressed; false outside 0 to 31.
    bool Button(std::int32_t Index) const;

    // A joystick was plugged in or pulled out since the joysticks were last
    // taken (Initialize takes them anew).
    bool JoysticksChanged();

    // The dead zone applied to a joystick axis value.
    std::int32_t ApplyDeadZone(std::int32_t v) const;

    bool AutoInitialize = true;
    std::unique_ptr<di::DirectInput> InputObject;
    std::unique_ptr<di::Device> KeyboardDevice;
    std::unique_ptr<di::Device> MouseDevice;
    std::vector<std::string> JoystickNames;
    std::array<std::unique_ptr<di::Device>, kMaxJoysticks> Joysticks;
    // Scan codes of the two keys of each virtual button; 0 is no key.
    std::array<std::array<std::int32_t, kVirtualButtons>, 2> KeyMap{};
    di::JoyState JoyState;
    std::int32_t JoystickCount = 0;
    std::array<bool, 2 + kMaxJoysticks> ForceFeedbackFlags{};
    bool BackGround = false;
    bool ForceFeedbackPass = false;
    // Percent of each half of an axis range that reads 0; 0 to 100.
    std::int32_t DeadZone = 5;

private:
    void EnumJoysticksCallback(const di::DeviceInstance& Instance);
    void SetAxisRange(di::Device& Joystick, std::uint32_t Offset);
    bool VirtualKeyDown(const std::array<std::uint8_t, 256>& Keys, int k) const;
    std::uint8_t keyByte(const std::array<std::uint8_t, 256>& Keys, std::int32_t scanCode) const;
    void releaseAll();

    TDDIDDebugOption debugOption_ = 0;
    std::uint64_t changesSeen_ = 0;
};

}  // namespace rv
