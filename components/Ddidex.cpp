/*
 * Implements the input component and the error reporter shared by every instance of it. Initialize
 * releases all devices, restores the default key map, creates the input object, keyboard and
 * mouse, then fills the joystick slots in two enumeration passes. ReadDevice fills the common
 * JoyState from one device index per call: keys become buttons and axis deflections through
 * KeyMap, and joystick axes go through ApplyDeadZone. GetAxes and Button read that state back.
 * Each failing step is passed to CheckDDIDResult with a CP932 message, so the reporter's current
 * flags decide what happens.
 */
#include "components/Ddidex.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace rv {
namespace {

// A message of this unit in the program's code page.
std::string msg(const char* utf8) { return utf8ToCp932(utf8); }

// Given to the reporter as its way to raise, so an error under dioExceptOnError surfaces as EDDID
// carrying the report text.
void raiseDDID(const std::string& text) { throw EDDID(text); }

// One default binding: a virtual button index and two scan codes, either of which presses it; 0
// leaves that key unbound.
struct DefaultKey {
    int button;
    std::int32_t primary;
    std::int32_t secondary;
};

// Buttons 16 to 31 are not listed, so they have no key after Initialize, which zeroes both tables
// before copying these in.
constexpr DefaultKey kDefaultKeys[] = {
    {0, 0x2C, 0x39},  // Z, Space
    {1, 0x2D, 0x01},  // X, Escape
    {2, 0x2E, 0},     // C
    {3, 0x1E, 0},     // A
    {4, 0x1F, 0},     // S
    {5, 0x20, 0},     // D
    {6, 0x02, 0},  {7, 0x03, 0},  {8, 0x04, 0},  {9, 0x05, 0},  {10, 0x06, 0},
    {11, 0x07, 0}, {12, 0x08, 0}, {13, 0x09, 0}, {14, 0x0A, 0},  // digits 1 to 9
    {15, 0x0B, 0},                                              // digit 0
    {32, 0xC8, 0x48},  // up: Up arrow, numeric pad 8
    {33, 0xD0, 0x50},  // down: Down arrow, numeric pad 2
    {34, 0xCB, 0x4B},  // left: Left arrow, numeric pad 4
    {35, 0xCD, 0x4D},  // right: Right arrow, numeric pad 6
    {36, 0, 0x47},     // up and left: numeric pad 7
    {37, 0, 0x49},     // up and right: numeric pad 9
    {38, 0, 0x4F},     // down and left: numeric pad 1
    {39, 0, 0x51},     // down and right: numeric pad 3
};

// Full deflection for a keyboard direction, the top of the range SetAxisRange gives joysticks.
constexpr std::int32_t kFull = 32767;

}  // namespace

std::string EDDID::utf8Message() const { return cp932ToUtf8(what()); }

// Built on first use and shared by every TDDIDEX, so its flags are those of whichever component
// set them last.
DebugReporter& ddidReporter() {
    static DebugReporter r("ddid.debug", "ddid", raiseDDID);
    return r;
}

void ReportDDIDError(const std::string& Text) { ddidReporter().report(Text); }

std::int32_t CheckDDIDResult(std::int32_t Code, const std::string& Text) {
    return ddidReporter().check(Code, Text);
}

TDDIDEX::TDDIDEX(QObject* Owner) : QObject(Owner) {
    DeadZone = 5;
    AutoInitialize = true;
    BackGround = false;
    SetDebugOption(dioHaltOnError);
}

TDDIDEX::~TDDIDEX() { releaseAll(); }

void TDDIDEX::Loaded() {
    // Applied again because the reporter is shared: another component may have changed its flags
    // since this one's option was stored.
    SetDebugOption(debugOption_);
    if (AutoInitialize) Initialize();
}

void TDDIDEX::SetDebugOption(TDDIDDebugOption Value) {
    debugOption_ = Value;
    ddidReporter().setFlags((Value & dioHaltOnError) != 0, (Value & dioDebugMessage) != 0,
                            (Value & dioExceptOnError) != 0);
}

// Each device is unacquired before it is dropped, and the input object goes last, after every
// device created from it.
void TDDIDEX::releaseAll() {
    if (KeyboardDevice) KeyboardDevice->unacquire();
    KeyboardDevice.reset();
    if (MouseDevice) MouseDevice->unacquire();
    MouseDevice.reset();
    for (auto& j : Joysticks) {
        if (j) j->unacquire();
        j.reset();
    }
    InputObject.reset();
}

void TDDIDEX::Initialize() {
    // Releasing first lets Initialize be called again, as when JoysticksChanged turns true; the
    // slots and names are rebuilt below.
    releaseAll();

    // Zeroing both tables drops any binding changed since the last call, so only the defaults
    // remain.
    for (auto& table : KeyMap) table.fill(0);
    for (const auto& k : kDefaultKeys) {
        KeyMap[0][k.button] = k.primary;
        KeyMap[1][k.button] = k.secondary;
    }

    // Each later step checks InputObject or the device for null before using it, because a failed
    // create can leave it empty.
    CheckDDIDResult(di::directInputCreate(di::kVersion, InputObject), msg("DirectInputの作成に失敗しました"));
    const void* window = parent();

    if (InputObject) {
        CheckDDIDResult(InputObject->createDevice(di::kSysKeyboard, KeyboardDevice),
                        msg("DirectInputDevice(キーボード)の作成に失敗しました"));
        if (KeyboardDevice) {
            CheckDDIDResult(KeyboardDevice->setDataFormat(di::DataFormat::Keyboard),
                            msg("DirectInputDeviceのデータフォーマット(キーボード)の指定に失敗しました"));
            // The keyboard follows BackGround; the mouse below is always foreground.
            CheckDDIDResult(KeyboardDevice->setCooperativeLevel(
                                window, di::kNonExclusive | (BackGround ? di::kBackground : di::kForeground)),
                            msg("DirectInputDeviceの協調レベルの設定に失敗しました"));
        }
        CheckDDIDResult(InputObject->createDevice(di::kSysMouse, MouseDevice),
                        msg("DirectInputDevice(マウス)の作成に失敗しました"));
        if (MouseDevice) {
            CheckDDIDResult(MouseDevice->setDataFormat(di::DataFormat::Mouse),
                            msg("DirectInputDeviceのデータフォーマット(マウス)の指定に失敗しました"));
            CheckDDIDResult(MouseDevice->setCooperativeLevel(window, di::kNonExclusive | di::kForeground),
                            msg("DirectInputDeviceの協調レベルの設定に失敗しました"));
        }
    }

    // Cleared before enumerating, because EnumJoysticksCallback appends names and counts slots up
    // from 0.
    ForceFeedbackFlags.fill(false);
    JoystickNames.clear();
    JoystickCount = 0;

    if (InputObject) {
        // Taken before enumerating, so JoysticksChanged reports only changes after this point.
        changesSeen_ = InputObject->deviceChanges();
        auto each = [this](const di::DeviceInstance& d) {
            EnumJoysticksCallback(d);
            return true;
        };
        // The first pass takes devices with ForceFeedbackPass set; the second skips any device
        // whose product name matches one from the first pass, so such a device holds one slot.
        ForceFeedbackPass = true;
        InputObject->enumJoysticks(true, each);
        ForceFeedbackPass = false;
        InputObject->enumJoysticks(false, each);
    }

    // Acquired last, once the data format and cooperative level are set.
    if (KeyboardDevice) KeyboardDevice->acquire();
    if (MouseDevice) MouseDevice->acquire();
}

// False without an input object, so it stays false until Initialize has created one.
bool TDDIDEX::JoysticksChanged() { return InputObject && InputObject->deviceChanges() != changesSeen_; }

void TDDIDEX::EnumJoysticksCallback(const di::DeviceInstance& Instance) {
    // Devices past the sixteenth are ignored.
    if (JoystickCount >= kMaxJoysticks) return;
    if (!ForceFeedbackPass) {
        for (int i = 0; i < JoystickCount; ++i) {
            if (ForceFeedbackFlags[i + 2] && JoystickNames[i] == Instance.productName) return;
        }
    }
    std::unique_ptr<di::Device> device;
    // A device that cannot be created or polled takes no slot, so slots stay packed from 0 to
    // JoystickCount - 1.
    if (di::failed(InputObject->createDevice(Instance.guidInstance, device)) || !device) return;
    if (di::failed(device->queryPollingInterface())) return;

    auto& joystick = Joysticks[JoystickCount];
    joystick = std::move(device);
    CheckDDIDResult(joystick->setDataFormat(di::DataFormat::Joystick),
                    msg("DirectInputDeviceのデータフォーマット(ジョイスティック)の指定に失敗しました"));
    const std::uint32_t ground = BackGround ? di::kBackground : di::kForeground;
    // Exclusive access is tried first; only when that fails is non-exclusive requested, and only
    // that second failure is reported.
    if (di::failed(joystick->setCooperativeLevel(parent(), di::kExclusive | ground))) {
        CheckDDIDResult(joystick->setCooperativeLevel(parent(), di::kNonExclusive | ground),
                        msg("DirectInputDeviceの協調レベルの設定に失敗しました"));
    }
    for (std::uint32_t offset : di::kAxisOffsets) SetAxisRange(*joystick, offset);
    joystick->acquire();

    JoystickNames.push_back(Instance.productName);
    // Indexed by device number, slot plus 2, the same numbering ReadDevice takes as Index.
    ForceFeedbackFlags[JoystickCount + 2] = ForceFeedbackPass;
    ++JoystickCount;
}

void TDDIDEX::SetAxisRange(di::Device& Joystick, std::uint32_t Offset) {
    Joystick.setAxisRange(Offset, -32768, 32767);
}

std::uint8_t TDDIDEX::keyByte(const std::array<std::uint8_t, 256>& Keys, std::int32_t scanCode) const {
    // Scan code 0 is no key; a code outside the table is none either.
    if (scanCode <= 0 || scanCode >= 256) return 0;
    return Keys[scanCode];
}

bool TDDIDEX::VirtualKeyDown(const std::array<std::uint8_t, 256>& Keys, int k) const {
    // If either key's byte has bit 7 set, the OR is at least 0x80.
    return (keyByte(Keys, KeyMap[0][k]) | keyByte(Keys, KeyMap[1][k])) >= 0x80;
}

std::int32_t TDDIDEX::ApplyDeadZone(std::int32_t v) const {
    // In 64 bits, so that a dead zone outside 0 to 100 cannot overflow; the
    // result is held to the 32-bit range.
    const std::int64_t dz = DeadZone;
    if (dz == 0) return v;
    // With DeadZone 5: lo = -163840 / 100 = -1638 and hi = 163835 / 100 = 1638, so -1638 to 1638
    // reads 0.
    const std::int64_t lo = (-dz * 32768) / 100;
    const std::int64_t hi = (dz * 32767) / 100;
    // The dz >= 100 test comes before the division below, which would divide by zero at 100.
    if ((lo <= v && v <= hi) || dz >= 100) return 0;
    // The dead edge is subtracted and the rest stretched back: with DeadZone 5, v = 10000 gives
    // 8362 * 100 / 95 = 8802, and 32767 stays 32767.
    const std::int64_t r = (v < 0 ? (v - lo) : (v - hi)) * 100 / (100 - dz);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

bool TDDIDEX::ReadDevice(bool Accumulate, std::int32_t Index) {
    // Without Accumulate the state starts empty, so only this device's input shows.
    if (!Accumulate) JoyState = di::JoyState{};
    if (Index == 0) {
        if (!KeyboardDevice) return false;
        std::array<std::uint8_t, 256> keys{};
        // A keyboard read that fails is retried once after re-acquiring; the mouse and joysticks
        // below re-acquire but return false for this call.
        if (di::failed(KeyboardDevice->getDeviceState(di::kKeyboardStateSize, keys.data()))) {
            KeyboardDevice->acquire();
            if (di::failed(KeyboardDevice->getDeviceState(di::kKeyboardStateSize, keys.data()))) return false;
        }
        // Buttons 0 to 31 get the ORed bytes of their two keys; virtual buttons 32 to 39 feed only
        // the axes.
        for (int b = 0; b < 32; ++b)
            JoyState.rgbButtons[b] |= keyByte(keys, KeyMap[0][b]) | keyByte(keys, KeyMap[1][b]);
        std::int32_t y = 0, x = 0;
        // Up sets minus full and down adds full, so both held give 0; diagonals 36 to 39 count for
        // both axes, so up-right gives y = -32767 and x = 32767.
        if (VirtualKeyDown(keys, 32) || VirtualKeyDown(keys, 36) || VirtualKeyDown(keys, 37)) y = -kFull;
        if (VirtualKeyDown(keys, 33) || VirtualKeyDown(keys, 38) || VirtualKeyDown(keys, 39)) y += kFull;
        if (VirtualKeyDown(keys, 34) || VirtualKeyDown(keys, 36) || VirtualKeyDown(keys, 38)) x = -kFull;
        if (VirtualKeyDown(keys, 35) || VirtualKeyDown(keys, 37) || VirtualKeyDown(keys, 39)) x += kFull;
        JoyState.lX |= x;
        JoyState.lY |= y;
        return true;
    }
    if (Index == 1) {
        if (!MouseDevice) return false;
        di::MouseState m;
        if (di::failed(MouseDevice->getDeviceState(di::kMouseStateSize, &m))) {
            MouseDevice->acquire();
            return false;
        }
        // Mouse axes replace the state even under Accumulate; only its four buttons are ORed in.
        JoyState.lX = m.lX;
        JoyState.lY = m.lY;
        JoyState.lZ = m.lZ;
        for (int b = 0; b < 4; ++b) JoyState.rgbButtons[b] |= m.rgbButtons[b];
        return true;
    }
    if (Index >= 2 && Index < 2 + kMaxJoysticks) {
        const int slot = Index - 2;
        if (slot >= JoystickCount || !Joysticks[slot]) return false;
        di::Device& joystick = *Joysticks[slot];
        // Polled before reading; a device without a polling interface never got a slot.
        joystick.poll();
        di::JoyState s;
        if (di::failed(joystick.getDeviceState(di::kJoystickStateSize, &s))) {
            joystick.acquire();
            return false;
        }
        std::int32_t* axes[8] = {&s.lX, &s.lY, &s.lZ, &s.lRx, &s.lRy, &s.lRz, &s.rglSlider[0], &s.rglSlider[1]};
        // Only these eight axes get the dead zone; point-of-view values and buttons pass
        // unchanged.
        for (auto* a : axes) *a = ApplyDeadZone(*a);
        if (!Accumulate) {
            JoyState = s;
            return true;
        }
        di::JoyState& j = JoyState;
        // Accumulate ORs the bits of each value; it does not add them.
        j.lX |= s.lX, j.lY |= s.lY, j.lZ |= s.lZ;
        j.lRx |= s.lRx, j.lRy |= s.lRy, j.lRz |= s.lRz;
        for (int i = 0; i < 2; ++i) j.rglSlider[i] |= s.rglSlider[i];
        for (int i = 0; i < 4; ++i) j.rgdwPOV[i] |= s.rgdwPOV[i];
        for (int b = 0; b < 32; ++b) JoyState.rgbButtons[b] |= s.rgbButtons[b];
        return true;
    }
    // Any other index reads nothing.
    return false;
}

void TDDIDEX::GetAxes(std::array<std::int32_t, 12>& Axes) const {
    const di::JoyState& j = JoyState;
    Axes = {j.lX, j.lY, j.lZ, j.lRx, j.lRy, j.lRz, j.rglSlider[0], j.rglSlider[1],
            static_cast<std::int32_t>(j.rgdwPOV[0]), static_cast<std::int32_t>(j.rgdwPOV[1]),
            static_cast<std::int32_t>(j.rgdwPOV[2]), static_cast<std::int32_t>(j.rgdwPOV[3])};
}

bool TDDIDEX::Button(std::int32_t Index) const {
    if (Index < 0 || Index >= 32) return false;
    return JoyState.rgbButtons[Index] >= 0x80;
}

}  // namespace rv
