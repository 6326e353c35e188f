/*
 * Adapts SDL's joystick subsystem to JoystickBackend. Joystick events are ignored, so each call
 * first runs SDL_JoystickUpdate to refresh state and the device list. attached() and
 * deviceChanges() read the device list. open() turns a guid from attached() back into a device
 * index and wraps the opened handle in SdlJoystick, whose read() copies axes, hats and buttons
 * into a RawJoystick.
 */
#include "platform/input/sdl_joysticks.h"

#include <SDL2/SDL.h>

namespace rv::di {
namespace {

// SDL's hat positions as point-of-view angles.
std::uint32_t hatToPov(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return kPovCentred;
    }
}

class SdlJoystick : public JoystickBackend::Joystick {
public:
    explicit SdlJoystick(SDL_Joystick* j) : joystick_(j) {}
    ~SdlJoystick() override { SDL_JoystickClose(joystick_); }

    void update() override { SDL_JoystickUpdate(); }

    // Returns false once the device is unplugged. Only the first 8 axes, 4 hats and 32 buttons are
    // copied; slots beyond the device's own counts keep whatever the caller put there.
    bool read(RawJoystick& state) override {
        if (!SDL_JoystickGetAttached(joystick_)) return false;
        const int axes = std::min(SDL_JoystickNumAxes(joystick_), 8);
        for (int i = 0; i < axes; ++i) state.axes[i] = SDL_JoystickGetAxis(joystick_, i);
        const int hats = std::min(SDL_JoystickNumHats(joystick_), 4);
        for (int i = 0; i < hats; ++i) state.povs[i] = hatToPov(SDL_JoystickGetHat(joystick_, i));
        const int buttons = std::min(SDL_JoystickNumButtons(joystick_), 32);
        for (int i = 0; i < buttons; ++i) state.buttons[i] = SDL_JoystickGetButton(joystick_, i) != 0;
        return true;
    }

private:
    SDL_Joystick* joystick_;
};

class SdlBackend : public JoystickBackend {
public:
    Result start() override {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Known pads keep the device's own axis and button order.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return kErrNotInitialized;
        // The state is read by polling; no event queue fills up.
        SDL_JoystickEventState(SDL_IGNORE);
        // Refreshes device state once before the first use, since no joystick events are queued.
        SDL_JoystickUpdate();
        return kOk;
    }

    void stop() override { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }

    std::vector<DeviceInstance> attached() override {
        SDL_JoystickUpdate();
        std::vector<DeviceInstance> list;
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            // A negative id marks an index that no longer names a device, so it is skipped.
            if (id < 0) continue;
            DeviceInstance d;
            // Instance ids are offset by 2^32, so id 3 becomes 0x100000003; open() undoes this.
            d.guidInstance = Guid{0x100000000ull + static_cast<std::uint32_t>(id)};
            const char* name = SDL_JoystickNameForIndex(i);
            d.productName = name ? name : "";
            // The device is opened only long enough to ask about rumble; if it won't open,
            // forceFeedback keeps its default.
            if (SDL_Joystick* j = SDL_JoystickOpen(i)) {
                d.forceFeedback = SDL_JoystickHasRumble(j) == SDL_TRUE;
                SDL_JoystickClose(j);
            }
            list.push_back(std::move(d));
        }
        return list;
    }

    std::uint64_t deviceChanges() override {
        // Updating the joysticks also looks for devices that came or went.
        SDL_JoystickUpdate();
        std::vector<SDL_JoystickID> ids;
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
        // Any difference in the id list, order included, raises the count by one. A first call
        // with devices present counts as a change, because seen_ starts empty.
        if (ids != seen_) {
            seen_ = std::move(ids);
            ++changes_;
        }
        return changes_;
    }

    std::unique_ptr<Joystick> open(Guid guid) override {
        // A guid below 2^32 cannot have come from attached(), so it names no device here.
        if (guid.value < 0x100000000ull) return nullptr;
        const auto id = static_cast<SDL_JoystickID>(guid.value - 0x100000000ull);
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
            SDL_Joystick* j = SDL_JoystickOpen(i);
            if (!j) return nullptr;
            return std::make_unique<SdlJoystick>(j);
        }
        return nullptr;
    }

private:
    std::vector<SDL_JoystickID> seen_;
    std::uint64_t changes_ = 0;
};

}  // namespace

std::shared_ptr<JoystickBackend> sdlJoystickBackend() { return std::make_shared<SdlBackend>(); }

}  // namespace rv::di
