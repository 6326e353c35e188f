#pragma once
// The input device layer: an input object that creates devices for the
// system keyboard, the system mouse and each attached joystick, with data
// formats, cooperative levels, axis ranges, acquisition and state reads.
//
// The keyboard and the mouse read the shared input state table, which the
// application's key and mouse events keep up to date
// (platform/input/qt_events.h); keys are PC scan codes. Joysticks come from a joystick backend: SDL's
// joystick subsystem by default, or a fake one that tests install.
//
// Every call returns a result code: 0 for success, or one of the failure
// codes below (top bit set). Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rv::di {

using Result = std::int32_t;

constexpr Result kOk = 0;
constexpr Result kErrGeneric = static_cast<Result>(0x80D10001u);
constexpr Result kErrInvalidParam = static_cast<Result>(0x80D10002u);
constexpr Result kErrNotAcquired = static_cast<Result>(0x80D10003u);
constexpr Result kErrInputLost = static_cast<Result>(0x80D10004u);
constexpr Result kErrNoInterface = static_cast<Result>(0x80D10005u);
constexpr Result kErrDeviceNotFound = static_cast<Result>(0x80D10006u);
constexpr Result kErrOtherAppHasPrio = static_cast<Result>(0x80D10007u);
constexpr Result kErrNotInitialized = static_cast<Result>(0x80D10008u);
constexpr Result kErrOldVersion = static_cast<Result>(0x80D10009u);

inline bool failed(Result r) { return r < 0; }

// The version of the interface that callers ask for.
constexpr std::uint32_t kVersion = 0x0500;

// Cooperative level flags.
constexpr std::uint32_t kExclusive = 0x1;
constexpr std::uint32_t kNonExclusive = 0x2;
constexpr std::uint32_t kForeground = 0x4;
constexpr std::uint32_t kBackground = 0x8;

// The standard data formats and the size of the state each one reads.
enum class DataFormat { None, Keyboard, Mouse, Joystick };
constexpr std::uint32_t kKeyboardStateSize = 256;
constexpr std::uint32_t kMouseStateSize = 16;
constexpr std::uint32_t kJoystickStateSize = 80;

// The state of a joystick in the standard joystick format.
struct JoyState {
    std::int32_t lX = 0, lY = 0, lZ = 0;
    std::int32_t lRx = 0, lRy = 0, lRz = 0;
    std::int32_t rglSlider[2] = {0, 0};
    // Point-of-view hats in hundredths of a degree clockwise from up;
    // kPovCentred when the hat is centred.
    std::uint32_t rgdwPOV[4] = {0, 0, 0, 0};
    // 0x80 when pressed.
    std::uint8_t rgbButtons[32] = {};
};
static_assert(sizeof(JoyState) == kJoystickStateSize);
constexpr std::uint32_t kPovCentred = 0xFFFFFFFFu;
// Axis data offsets in the joystick state, as the range property addresses them.
constexpr std::uint32_t kAxisOffsets[8] = {0, 4, 8, 12, 16, 20, 24, 28};

// Relative movement since the last read, and four button bytes.
struct MouseState {
    std::int32_t lX = 0, lY = 0, lZ = 0;
    std::uint8_t rgbButtons[4] = {};
};
static_assert(sizeof(MouseState) == kMouseStateSize);

// A device identity: the two system devices, or a joystick of the backend.
struct Guid {
    std::uint64_t value = 0;
    bool operator==(const Guid&) const = default;
};
constexpr Guid kSysKeyboard{1};
constexpr Guid kSysMouse{2};

// One attached joystick as an enumeration lists it.
struct DeviceInstance {
    Guid guidInstance;
    std::string productName;
    bool forceFeedback = false;
};

class Device {
public:
    virtual ~Device() = default;
    // Succeeds when the device offers the polling interface.
    virtual Result queryPollingInterface() = 0;
    virtual Result setDataFormat(DataFormat format) = 0;
    // `window`: the owner form (may be null). `flags`: one of
    // kExclusive/kNonExclusive with one of kForeground/kBackground.
    virtual Result setCooperativeLevel(const void* window, std::uint32_t flags) = 0;
    // The range that an axis (by data offset) reports; joysticks only.
    virtual Result setAxisRange(std::uint32_t offset, std::int32_t min, std::int32_t max) = 0;
    virtual Result acquire() = 0;
    virtual Result unacquire() = 0;
    virtual Result poll() = 0;
    // Copies the current state; `size` must be that of the device's format.
    virtual Result getDeviceState(std::uint32_t size, void* data) = 0;
};

// The input object.
class DirectInput {
public:
    virtual ~DirectInput() = default;
    virtual Result createDevice(Guid guid, std::unique_ptr<Device>& device) = 0;
    // Lists the attached joysticks (only those with force feedback when
    // asked) to `callback`, until it returns false.
    virtual Result enumJoysticks(bool forceFeedbackOnly,
                                 const std::function<bool(const DeviceInstance&)>& callback) = 0;
    // A count that grows whenever a joystick is attached or detached.
    virtual std::uint64_t deviceChanges() = 0;
};

// Creates the input object. Fails with kErrOldVersion for a version above
// the one this layer offers, or when the joystick backend cannot start.
Result directInputCreate(std::uint32_t version, std::unique_ptr<DirectInput>& object);

// A joystick as a backend reads it: axes in -32768..32767 (X, Y, Z,
// rotation X, Y, Z, two sliders), hats, buttons.
struct RawJoystick {
    std::array<std::int32_t, 8> axes{};
    std::array<std::uint32_t, 4> povs{kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    std::array<bool, 32> buttons{};
};

class JoystickBackend {
public:
    virtual ~JoystickBackend() = default;
    // Starts the backend for one input object; stop() pairs with a
    // successful start().
    virtual Result start() = 0;
    virtual void stop() = 0;
    virtual std::vector<DeviceInstance> attached() = 0;
    // Opens a joystick; null when it cannot be opened.
    class Joystick {
    public:
        virtual ~Joystick() = default;
        virtual bool hasPolling() { return true; }
        // Refusals a backend may emulate; kOk by default.
        virtual Result acceptCooperativeLevel(std::uint32_t flags) { return kOk; }
        virtual Result acceptDataFormat() { return kOk; }
        virtual void update() = 0;
        // False when the joystick is no longer there or cannot be read.
        virtual bool read(RawJoystick& state) = 0;
    };
    virtual std::unique_ptr<Joystick> open(Guid guid) = 0;
    // A count that grows whenever the set of attached joysticks changes
    // (looked at when asked); 0 for a backend that cannot tell.
    virtual std::uint64_t deviceChanges() { return 0; }
};

// The backend that new input objects use (SDL's joysticks unless replaced).
// Passing null restores SDL's. Objects already created keep theirs.
void setJoystickBackend(std::shared_ptr<JoystickBackend> backend);
std::shared_ptr<JoystickBackend> joystickBackend();

// The keyboard and mouse state that the application's events keep.
class InputStateTable {
public:
    // Key by scan code (1..255; 0 is never set).
    void setKey(int scanCode, bool down);
    void clearKeys();
    std::array<std::uint8_t, kKeyboardStateSize> keys() const;

    void addMouseMotion(std::int32_t dx, std::int32_t dy);
    void addMouseWheel(std::int32_t dz);
    void setMouseButton(int index, bool down);
    // The movement since the last take, and the buttons; clears the movement.
    MouseState takeMouse();

    // Whether the application is in the foreground. Going to the background
    // releases every key and button, since their releases will not arrive.
    void setActive(bool active);
    bool active() const;

private:
    mutable std::mutex mutex_;
    std::array<std::uint8_t, kKeyboardStateSize> keys_{};
    MouseState mouse_;
    bool active_ = true;
};

InputStateTable& inputStateTable();

}  // namespace rv::di
