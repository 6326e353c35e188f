/*
 * Each joystick added is owned by the backend and gets the guid kFakeGuidBase plus its index,
 * which attached() lists and open() maps back. An opened device holds a reference to its
 * FakeJoystick, so refusals and state that a test changes apply at once, and the device records
 * polls and the accepted level there. ScopedFakeJoysticks swaps the process-wide backend in and
 * restores the earlier one.
 */
#include "platform/fakes/dinput_fake.h"

namespace rv::di {
namespace {

// Far above the system guids 1 and 2, so a fake id never equals them; joystick 3 gets this base
// plus 3.
constexpr std::uint64_t kFakeGuidBase = 0x200000000ull;

class FakeDevice : public JoystickBackend::Joystick {
public:
    explicit FakeDevice(FakeJoystick& j) : j_(j) {}
    bool hasPolling() override { return !j_.noPolling; }
    Result acceptDataFormat() override { return j_.refuseFormat ? kErrInvalidParam : kOk; }
    Result acceptCooperativeLevel(std::uint32_t flags) override {
        // Exclusive is checked before non-exclusive, and a refused level leaves the recorded level
        // unchanged.
        if ((flags & kExclusive) && j_.refuseExclusive) return kErrOtherAppHasPrio;
        if ((flags & kNonExclusive) && j_.refuseNonExclusive) return kErrGeneric;
        j_.level = flags;
        return kOk;
    }
    void update() override { ++j_.polls; }
    bool read(RawJoystick& state) override {
        if (!j_.attached || j_.failRead) return false;
        state = j_.state;
        return true;
    }

private:
    FakeJoystick& j_;
};

}  // namespace

FakeJoystick& FakeJoystickBackend::add(std::string name, bool forceFeedback) {
    auto j = std::make_unique<FakeJoystick>();
    j->name = std::move(name);
    j->forceFeedback = forceFeedback;
    joysticks_.push_back(std::move(j));
    return *joysticks_.back();
}

Result FakeJoystickBackend::start() {
    if (failStart) return kErrNotInitialized;
    ++starts;
    return kOk;
}

void FakeJoystickBackend::stop() { ++stops; }

std::vector<DeviceInstance> FakeJoystickBackend::attached() {
    std::vector<DeviceInstance> list;
    for (std::size_t i = 0; i < joysticks_.size(); ++i) {
        const FakeJoystick& j = *joysticks_[i];
        if (!j.attached) continue;
        list.push_back({Guid{kFakeGuidBase + i}, j.name, j.forceFeedback});
    }
    return list;
}

std::unique_ptr<JoystickBackend::Joystick> FakeJoystickBackend::open(Guid guid) {
    // The lower bound is checked first, so the subtraction cannot wrap.
    if (guid.value < kFakeGuidBase || guid.value - kFakeGuidBase >= joysticks_.size()) return nullptr;
    FakeJoystick& j = *joysticks_[guid.value - kFakeGuidBase];
    if (!j.attached || j.failOpen) return nullptr;
    return std::make_unique<FakeDevice>(j);
}

std::uint64_t FakeJoystickBackend::deviceChanges() {
    std::vector<std::uint64_t> ids;
    for (const DeviceInstance& d : attached()) ids.push_back(d.guidInstance.value);
    // Only the list of attached ids is compared, so a detach and re-attach between two calls
    // counts as no change.
    if (ids != seen_) {
        seen_ = std::move(ids);
        ++changes_;
    }
    return changes_;
}

ScopedFakeJoysticks::ScopedFakeJoysticks()
    : backend_(std::make_shared<FakeJoystickBackend>()), previous_(joystickBackend()) {
    setJoystickBackend(backend_);
}

ScopedFakeJoysticks::~ScopedFakeJoysticks() { setJoystickBackend(previous_); }

}  // namespace rv::di
