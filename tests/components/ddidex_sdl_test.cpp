// The input component on SDL's own joystick subsystem, with virtual
// joysticks standing in for the hardware.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/input/sdl_joysticks.h"
#include "tests/support/ddid_fixture.h"

namespace rvtest {
namespace {

// Returns 0 without doing anything; it serves only as the Rumble callback, and the component is
// expected to list a joystick with one first, as force feedback.
int rumble(void*, Uint16, Uint16) { return 0; }

class DdidSdl : public testing::Test {
protected:
    // Starts each test with cleared reporter flags, routes the component to SDL's joysticks, and
    // records whether the joystick subsystem came up so the test can fail with SDL's error.
    DdidSdl() {
        resetReporter();
        rv::di::setJoystickBackend(rv::di::sdlJoystickBackend());
        // Keeps SDL from installing its own interrupt and termination signal handlers in the test
        // process.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    }
    // Closes open handles first, detaches virtual joysticks while index 0 is one, and quits SDL
    // only if it started, so no devices or backend outlive the test.
    ~DdidSdl() override {
        for (auto* j : opened_) SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        if (started_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        rv::di::setJoystickBackend(nullptr);
        resetReporter();
    }

    static void resetReporter() {
        rv::ddidReporter().setFlags(false, false, false);
        rv::ddidReporter().resetCount();
    }

    // Attaches a virtual joystick and opens it for setting its state.
    SDL_Joystick* attach(const char* name, bool forceFeedback) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 16;
        desc.nhats = 1;
        desc.name = name;
        if (forceFeedback) desc.Rumble = rumble;
        // A negative index means SDL refused the device; the caller then gets null and the test
        // prints SDL_GetError.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return nullptr;
        SDL_Joystick* j = SDL_JoystickOpen(index);
        if (j) opened_.push_back(j);
        return j;
    }

    bool started_ = false;
    std::vector<SDL_Joystick*> opened_;
};

TEST_F(DdidSdl, VirtualJoystickReadsThroughTheComponent) {
    ASSERT_TRUE(started_) << SDL_GetError();
    SDL_Joystick* pad = attach("PS Converter", false);
    SDL_Joystick* wheel = attach("Force Wheel", true);
    ASSERT_TRUE(pad && wheel) << SDL_GetError();
    SDL_JoystickSetVirtualAxis(pad, 0, 1000);
    SDL_JoystickSetVirtualAxis(pad, 1, -32768);
    SDL_JoystickSetVirtualAxis(pad, 2, 16384);
    SDL_JoystickSetVirtualButton(pad, 9, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_RIGHTUP);

    rv::TDDIDEX d;
    d.SetDebugOption(rv::dioExceptOnError);
    d.Loaded();
    ASSERT_EQ(d.JoystickCount, 2);
    // The force-feedback joystick comes first.
    EXPECT_EQ(d.JoystickNames, (std::vector<std::string>{"Force Wheel", "PS Converter"}));

    // Device 3 is the second joystick, here the pad, because the wheel takes device 2.
    ASSERT_TRUE(d.Update(3));
    std::array<std::int32_t, 12> a{};
    d.GetAxes(a);
    EXPECT_EQ(a[0], 0);  // inside the dead zone
    EXPECT_EQ(a[1], -32768);
    // With the default dead zone of 5, 16384 reads 15522, and the 1000 on axis 0 falls below the
    // 1638 cut-off.
    EXPECT_EQ(a[2], 15522);
    // Entries 8 and 9 are the first two point-of-view slots: the hat set right-up reads 4500, and
    // a hat the pad lacks reads centred.
    EXPECT_EQ(static_cast<std::uint32_t>(a[8]), 4500u);
    EXPECT_EQ(static_cast<std::uint32_t>(a[9]), rv::di::kPovCentred);
    EXPECT_TRUE(d.Button(9));
    EXPECT_FALSE(d.Button(8));

    SDL_JoystickSetVirtualButton(pad, 9, SDL_RELEASED);
    SDL_JoystickSetVirtualAxis(pad, 1, 32767);
    ASSERT_TRUE(d.Update(3));
    d.GetAxes(a);
    EXPECT_EQ(a[1], 32767);
    EXPECT_FALSE(d.Button(9));

    // Device 2 is the wheel, whose axes were never moved.
    ASSERT_TRUE(d.Update(2));
    d.GetAxes(a);
    EXPECT_EQ(a[1], 0);

    // Unplugged: the read fails and the state is all zero.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
        const char* name = SDL_JoystickNameForIndex(i);
        if (name && std::string(name) == "PS Converter") SDL_JoystickDetachVirtual(i);
    }
    EXPECT_FALSE(d.Update(3));
    d.GetAxes(a);
    EXPECT_EQ(a, (std::array<std::int32_t, 12>{}));
    EXPECT_FALSE(d.Button(9));
}

}  // namespace
}  // namespace rvtest
