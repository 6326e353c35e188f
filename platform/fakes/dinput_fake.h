#pragma once
// A joystick backend for tests: joysticks whose names, force feedback,
// refusals and state the test sets by hand.
#include <memory>
#include <string>
#include <vector>

#include "platform/dinput.h"

namespace rv::di {

struct FakeJoystick {
    std::string name;
    bool forceFeedback = false;
    bool attached = true;
    // Refusals to emulate.
    bool failOpen = false;
    bool noPolling = false;
    bool refuseFormat = false;
    bool refuseExclusive = false;
    bool refuseNonExclusive = false;
    bool failRead = false;
    RawJoystick state;
    // What the joystick was asked.
    int polls = 0;
    std::uint32_t level = 0;
};

class FakeJoystickBackend : public JoystickBackend {
public:
    // Adds a joystick; the pointer stays valid for the backend's life.
    FakeJoystick& add(std::string name, bool forceFeedback = false);
    FakeJoystick& at(std::size_t i) { return *joysticks_.at(i); }

    bool failStart = false;
    int starts = 0;
    int stops = 0;

    Result start() override;
    void stop() override;
    std::vector<DeviceInstance> attached() override;
    std::unique_ptr<Joystick> open(Guid guid) override;
    std::uint64_t deviceChanges() override;

private:
    std::vector<std::unique_ptr<FakeJoystick>> joysticks_;
    std::vector<std::uint64_t> seen_;
    std::uint64_t changes_ = 0;
};

// Installs a fresh fake backend for the life of the object, and the
// previous backend again afterwards.
class ScopedFakeJoysticks {
public:
    ScopedFakeJoysticks();
    ~ScopedFakeJoysticks();
    FakeJoystickBackend& operator*() { return *backend_; }
    FakeJoystickBackend* operator->() { return backend_.get(); }

private:
    std::shared_ptr<FakeJoystickBackend> backend_;
    std::shared_ptr<JoystickBackend> previous_;
};

}  // namespace rv::di
