/*
 * Implements a DirectInput-style input object on top of one shared input state table and a
 * replaceable joystick backend. directInputCreate checks the version and starts the backend, which
 * is an SDL one unless setJoystickBackend installed another. It then installs the Qt event filter
 * and returns an InputObject, which creates keyboard, mouse or joystick devices by GUID. Every
 * device goes through DeviceBase in the same order: setDataFormat with its single format, an
 * optional setCooperativeLevel, acquire, then getDeviceState (joysticks also poll). Keyboard and
 * mouse devices read the table the event filter fills; joystick devices read their backend
 * joystick and rescale its axes.
 */
#include "platform/dinput.h"

#include <algorithm>
#include <cstring>

#include "platform/input/qt_events.h"
#include "platform/input/sdl_joysticks.h"

namespace rv::di {
namespace {

// Function-local statics are built on first use, so the mutex and the slot exist whatever order
// static initialisation runs in.
std::mutex& backendMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<JoystickBackend>& backendSlot() {
    static std::shared_ptr<JoystickBackend> b;
    return b;
}

// Takes exactly one of exclusive/non-exclusive and exactly one of foreground/background, and no
// bits outside the low four; two flags of the same pair, or neither, are invalid.
bool validLevel(std::uint32_t flags) {
    const bool excl = flags & kExclusive, nonExcl = flags & kNonExclusive;
    const bool fg = flags & kForeground, bg = flags & kBackground;
    return excl != nonExcl && fg != bg && (flags & ~0xFu) == 0;
}

// Format, cooperative level and acquisition, common to every device.
class DeviceBase : public Device {
public:
    // format is the only format the device accepts; size is the exact byte count getDeviceState
    // demands of its buffer.
    explicit DeviceBase(DataFormat format, std::uint32_t size) : format_(format), size_(size) {}

    Result queryPollingInterface() override { return kErrNoInterface; }

    // A format change while acquired is refused, and any format but the device's own is invalid;
    // until this succeeds once, acquire fails.
    Result setDataFormat(DataFormat format) override {
        if (acquired_) return kErrGeneric;
        if (format != format_) return kErrInvalidParam;
        formatSet_ = true;
        return kOk;
    }

    // The window handle is ignored. A well-formed level can still be refused by the subclass hook
    // acceptLevel, and then the old level stays.
    Result setCooperativeLevel(const void*, std::uint32_t flags) override {
        if (!validLevel(flags)) return kErrInvalidParam;
        if (Result r = acceptLevel(flags); failed(r)) return r;
        level_ = flags;
        return kOk;
    }

    Result setAxisRange(std::uint32_t, std::int32_t, std::int32_t) override { return kErrInvalidParam; }

    // A foreground device cannot be acquired while the application is inactive.
    Result acquire() override {
        if (!formatSet_) return kErrInvalidParam;
        if (!mayRead()) return kErrOtherAppHasPrio;
        acquired_ = true;
        return kOk;
    }

    Result unacquire() override {
        acquired_ = false;
        return kOk;
    }

    Result poll() override { return acquired_ ? kOk : kErrNotAcquired; }

    // Checks run in order: buffer and size first, then acquisition. If a foreground device finds
    // the application inactive, or the subclass read fails, the device drops to unacquired and
    // reports input lost, so the caller must acquire again before the next read.
    Result getDeviceState(std::uint32_t size, void* data) override {
        if (!data || size != size_) return kErrInvalidParam;
        if (!acquired_) return kErrNotAcquired;
        if (!mayRead() || !readState(data)) {
            acquired_ = false;
            return kErrInputLost;
        }
        return kOk;
    }

protected:
    virtual Result acceptLevel(std::uint32_t flags) { return kOk; }
    virtual bool readState(void* data) = 0;
    bool acquired() const { return acquired_; }

private:
    // A foreground device reads only while the application is in front.
    bool mayRead() const { return !(level_ & kForeground) || inputStateTable().active(); }

    DataFormat format_;
    std::uint32_t size_;
    bool formatSet_ = false;
    bool acquired_ = false;
    // Level used until setCooperativeLevel succeeds: non-exclusive and foreground, so reads need
    // the application active.
    std::uint32_t level_ = kNonExclusive | kForeground;
};

class KeyboardDevice : public DeviceBase {
public:
    KeyboardDevice() : DeviceBase(DataFormat::Keyboard, kKeyboardStateSize) {}

protected:
    Result acceptLevel(std::uint32_t flags) override {
        // Other programs keep the keyboard: it is never taken exclusively.
        return (flags & kExclusive) ? kErrInvalidParam : kOk;
    }
    // Copies the whole snapshot; getDeviceState has already checked that the buffer is
    // kKeyboardStateSize bytes. Each key byte is 0x80 while down, else 0.
    bool readState(void* data) override {
        auto keys = inputStateTable().keys();
        std::memcpy(data, keys.data(), keys.size());
        return true;
    }
};

class MouseDevice : public DeviceBase {
public:
    MouseDevice() : DeviceBase(DataFormat::Mouse, kMouseStateSize) {}

protected:
    // takeMouse hands over the motion gathered since the previous read and zeroes it, so each
    // state holds relative movement since the last call.
    bool readState(void* data) override {
        MouseState m = inputStateTable().takeMouse();
        std::memcpy(data, &m, sizeof m);
        return true;
    }
};

// Scales a value of -32768..32767 onto min..max.
std::int32_t scaleAxis(std::int32_t v, std::int32_t min, std::int32_t max) {
    // Computed in 64 bits so a full 32-bit span cannot overflow. -32768 gives min and 32767 gives
    // max; for 0..1000, v = 0 gives 32768 x 1000 / 65535 = 500 after truncation.
    const std::int64_t span = static_cast<std::int64_t>(max) - min;
    return static_cast<std::int32_t>(min + (static_cast<std::int64_t>(v) + 32768) * span / 65535);
}

class JoystickDevice : public DeviceBase {
public:
    explicit JoystickDevice(std::unique_ptr<JoystickBackend::Joystick> joystick)
        : DeviceBase(DataFormat::Joystick, kJoystickStateSize), joystick_(std::move(joystick)) {
        // With the raw range on every axis, scaleAxis returns v unchanged: min + (v + 32768) x
        // 65535 / 65535 = v.
        for (auto& r : ranges_) r = {-32768, 32767};
    }

    // Reported per backend joystick instead of the base class's fixed refusal.
    Result queryPollingInterface() override { return joystick_->hasPolling() ? kOk : kErrNoInterface; }

    // The backend joystick may refuse the joystick format before the base class applies its own
    // checks.
    Result setDataFormat(DataFormat format) override {
        if (format == DataFormat::Joystick) {
            if (Result r = joystick_->acceptDataFormat(); failed(r)) return r;
        }
        return DeviceBase::setDataFormat(format);
    }

    // The position of offset in kAxisOffsets selects the range entry that readState applies to the
    // axis at the same index. Unknown offsets, empty or reversed ranges (min >= max) and changes
    // while acquired are refused.
    Result setAxisRange(std::uint32_t offset, std::int32_t min, std::int32_t max) override {
        if (acquired()) return kErrGeneric;
        const auto* end = std::end(kAxisOffsets);
        const auto* it = std::find(std::begin(kAxisOffsets), end, offset);
        if (it == end || min >= max) return kErrInvalidParam;
        ranges_[it - std::begin(kAxisOffsets)] = {min, max};
        return kOk;
    }

    // The backend joystick is updated only after the base poll has confirmed acquisition.
    Result poll() override {
        if (Result r = DeviceBase::poll(); failed(r)) return r;
        joystick_->update();
        return kOk;
    }

protected:
    Result acceptLevel(std::uint32_t flags) override { return joystick_->acceptCooperativeLevel(flags); }

    // Raw values are clamped to 16 bits so scaleAxis gets input in its range. POV values are
    // copied as they are, and pressed buttons become 0x80. A failed backend read makes
    // getDeviceState report input lost.
    bool readState(void* data) override {
        RawJoystick raw;
        if (!joystick_->read(raw)) return false;
        JoyState s;
        std::int32_t* axes[8] = {&s.lX, &s.lY, &s.lZ, &s.lRx, &s.lRy, &s.lRz, &s.rglSlider[0], &s.rglSlider[1]};
        for (int i = 0; i < 8; ++i) {
            const std::int32_t v = std::clamp<std::int32_t>(raw.axes[i], -32768, 32767);
            *axes[i] = scaleAxis(v, ranges_[i].first, ranges_[i].second);
        }
        for (int i = 0; i < 4; ++i) s.rgdwPOV[i] = raw.povs[i];
        for (int i = 0; i < 32; ++i) s.rgbButtons[i] = raw.buttons[i] ? 0x80 : 0;
        std::memcpy(data, &s, sizeof s);
        return true;
    }

private:
    std::unique_ptr<JoystickBackend::Joystick> joystick_;
    std::array<std::pair<std::int32_t, std::int32_t>, 8> ranges_;
};

class InputObject : public DirectInput {
public:
    explicit InputObject(std::shared_ptr<JoystickBackend> backend) : backend_(std::move(backend)) {}
    // Destroying the object stops the backend that directInputCreate started.
    ~InputObject() override { backend_->stop(); }

    // device is cleared first, so on failure the caller holds nothing. Any GUID other than the
    // system keyboard or mouse is looked up in the backend.
    Result createDevice(Guid guid, std::unique_ptr<Device>& device) override {
        device.reset();
        if (guid == kSysKeyboard) {
            device = std::make_unique<KeyboardDevice>();
            return kOk;
        }
        if (guid == kSysMouse) {
            device = std::make_unique<MouseDevice>();
            return kOk;
        }
        auto joystick = backend_->open(guid);
        if (!joystick) return kErrDeviceNotFound;
        device = std::make_unique<JoystickDevice>(std::move(joystick));
        return kOk;
    }

    // Goes through the attached instances in backend order; a callback returning false stops the
    // walk, and the result is still kOk.
    Result enumJoysticks(bool forceFeedbackOnly,
                         const std::function<bool(const DeviceInstance&)>& callback) override {
        if (!callback) return kErrInvalidParam;
        for (const auto& instance : backend_->attached()) {
            if (forceFeedbackOnly && !instance.forceFeedback) continue;
            if (!callback(instance)) break;
        }
        return kOk;
    }

    std::uint64_t deviceChanges() override { return backend_->deviceChanges(); }

private:
    std::shared_ptr<JoystickBackend> backend_;
};

}  // namespace

// Versions newer than kVersion fail with kErrOldVersion. When the backend fails to start, no
// object is created and no event filter installed.
Result directInputCreate(std::uint32_t version, std::unique_ptr<DirectInput>& object) {
    object.reset();
    if (version > kVersion) return kErrOldVersion;
    auto backend = joystickBackend();
    if (Result r = backend->start(); failed(r)) return r;
    installInputEventFilter();
    object = std::make_unique<InputObject>(std::move(backend));
    return kOk;
}

// Affects later directInputCreate calls only; an existing InputObject keeps the backend it already
// holds.
void setJoystickBackend(std::shared_ptr<JoystickBackend> backend) {
    std::lock_guard lock(backendMutex());
    backendSlot() = std::move(backend);
}

std::shared_ptr<JoystickBackend> joystickBackend() {
    std::lock_guard lock(backendMutex());
    // The SDL backend is created on the first request when none was set.
    if (!backendSlot()) backendSlot() = sdlJoystickBackend();
    return backendSlot();
}

// ---------------------------------------------------------------- state table

void InputStateTable::setKey(int scanCode, bool down) {
    // Codes outside 1 to kKeyboardStateSize - 1 are dropped, including the 0 that scan-code lookup
    // returns for unmapped keys.
    if (scanCode <= 0 || scanCode >= static_cast<int>(kKeyboardStateSize)) return;
    std::lock_guard lock(mutex_);
    keys_[scanCode] = down ? 0x80 : 0;
}

void InputStateTable::clearKeys() {
    std::lock_guard lock(mutex_);
    keys_.fill(0);
}

std::array<std::uint8_t, kKeyboardStateSize> InputStateTable::keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
}

// Motion and wheel deltas accumulate until takeMouse collects them.
void InputStateTable::addMouseMotion(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    mouse_.lX += dx;
    mouse_.lY += dy;
}

void InputStateTable::addMouseWheel(std::int32_t dz) {
    std::lock_guard lock(mutex_);
    mouse_.lZ += dz;
}

void InputStateTable::setMouseButton(int index, bool down) {
    // Only four button bytes exist; other indices are ignored.
    if (index < 0 || index >= 4) return;
    std::lock_guard lock(mutex_);
    mouse_.rgbButtons[index] = down ? 0x80 : 0;
}

MouseState InputStateTable::takeMouse() {
    std::lock_guard lock(mutex_);
    MouseState m = mouse_;
    mouse_.lX = mouse_.lY = mouse_.lZ = 0;
    return m;
}

// Losing activation releases every key and mouse button, so nothing reads as held while the
// application is in the background. Pending motion is kept.
void InputStateTable::setActive(bool active) {
    std::lock_guard lock(mutex_);
    active_ = active;
    if (!active) {
        keys_.fill(0);
        std::fill(std::begin(mouse_.rgbButtons), std::end(mouse_.rgbButtons), 0);
    }
}

bool InputStateTable::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

// One process-wide table, written by the event filter and read by keyboard and mouse devices.
InputStateTable& inputStateTable() {
    static InputStateTable t;
    return t;
}

}  // namespace rv::di
