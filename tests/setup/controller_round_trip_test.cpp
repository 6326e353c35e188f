// A console controller calibrated with the setup tool drives the simulator:
// an SDL virtual joystick stands in for the controller, the calibration form
// walks it through its positions and writes the pattern table, the simulator
// reads the table as a load does and its console controller poll follows the
// joystick.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <memory>
#include <vector>

#include "components/Ddidex.h"
#include "platform/input/sdl_joysticks.h"
#include "platform/registry.h"
#include "setup/calibration_form.h"
#include "simulator/core/files/controller_load.h"
#include "simulator/core/input/console_controller.h"
#include "tests/support/control_rig.h"
#include "tests/support/temp_dir.h"

namespace rvtest {
namespace {

// A handle position as the PS controller's converter reports it: power
// notches as buttons 12 to 14 with the Y axis at the top, brake notches as
// combinations of buttons 4 to 7.
struct Position {
    const char* name;
    int powerCode;  // bit k: button 12 + k
    int brakeCode;  // bit k: button 4 + k
    int power, brake;  // the simulator's handles at this position (vehicle [Power] 6, [Brake] 9)
};
constexpr int kB0 = 14;
const Position kPositions[] = {
    {"P0 B0", 0, kB0, 0, 0},  {"P1", 1, kB0, 1, 0},  {"P2", 2, kB0, 2, 0},  {"P3", 3, kB0, 3, 0},
    {"P4", 4, kB0, 4, 0},     {"P5", 5, kB0, 6, 0},  {"B1", 0, 7, 0, -1},   {"B2", 0, 11, 0, -2},
    {"B3", 0, 3, 0, -3},      {"B4", 0, 13, 0, -4},  {"B5", 0, 5, 0, -5},   {"B6", 0, 9, 0, -6},
    {"B7", 0, 1, 0, -7},      {"B8", 0, 12, 0, -8},  {"EB", 0, 0, 0, -9},
};

class ControllerRoundTrip : public testing::Test {
protected:
    ControllerRoundTrip() {
        rv::ddidReporter().setFlags(false, false, false);
        rv::di::setJoystickBackend(rv::di::sdlJoystickBackend());
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        saved_ = rv::controllerTables();
    }
    ~ControllerRoundTrip() override {
        rv::controllerTables() = saved_;
        if (pad_) SDL_JoystickClose(pad_);
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        if (started_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        rv::di::setJoystickBackend(nullptr);
    }

    bool attach(const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 2;
        desc.nbuttons = 16;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return false;
        pad_ = SDL_JoystickOpen(index);
        return pad_ != nullptr;
    }

    void set(int x, int y, std::vector<int> buttons) {
        SDL_JoystickSetVirtualAxis(pad_, 0, static_cast<Sint16>(x));
        SDL_JoystickSetVirtualAxis(pad_, 1, static_cast<Sint16>(y));
        for (int b = 0; b < 16; ++b) SDL_JoystickSetVirtualButton(pad_, b, SDL_RELEASED);
        for (int b : buttons) SDL_JoystickSetVirtualButton(pad_, b, SDL_PRESSED);
    }

    void hold(const Position& p, std::vector<int> more = {}) {
        for (int k = 0; k < 3; ++k)
            if (p.powerCode & (1 << k)) more.push_back(12 + k);
        for (int k = 0; k < 4; ++k)
            if (p.brakeCode & (1 << k)) more.push_back(4 + k);
        set(0, -32768, more);
    }

    // The simulator's side: its own input component and a drive to poll for.
    struct Simulator {
        ControlRig rig{6, 9};
        rv::TDDIDEX input;
        rv::DriveContext& context = rig.drive;
        rv::DisplayValues display;
        Simulator(int mode) {
            input.SetDebugOption(0);
            input.Loaded();
            context.Input = &input;
            context.PostChar = [this](char ch) { rig.posted.push_back(std::string(1, ch)); };
            context.PostKey = [this](std::uint16_t key, std::uint8_t) {
                rig.posted.push_back(key == 0x0D ? "<ret>" : "<vk>");
            };
            rig.state.ControllerMode = mode;
        }
        void poll() { rv::USBScan(context, display); }
    };

    bool started_ = false;
    SDL_Joystick* pad_ = nullptr;
    rv::ControllerTables saved_;
    TempDir dir_;
};

TEST_F(ControllerRoundTrip, CalibratedPadDrivesTheHandlesInModeTwo) {
    ASSERT_TRUE(started_) << SDL_GetError();
    ASSERT_TRUE(attach("PS Converter")) << SDL_GetError();
    const auto registryFile = dir_.path() / "registry.reg";

    {
        // The setup tool: the opening press, then one press per position.
        rv::setup::CalibrationForm form(nullptr, std::make_unique<rv::setup::RegistryPatternTable>(registryFile));
        std::vector<QString> messages;
        form.dialogs.message = [&](QWidget*, const QString& t) { messages.push_back(t); };
        form.dialogs.confirm = [](QWidget*, const QString&) { return true; };
        form.dialogs.error = [&](QWidget*, const QString& t) { messages.push_back(t); };
        form.Button1Click();
        for (const Position& p : kPositions) {
            hold(p);
            form.Button1Click();
        }
        EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
        EXPECT_EQ(form.walk().CalibStep, 0);
    }

    // The simulator's load reads the table.
    rv::Registry registry(registryFile);
    EXPECT_EQ(rv::readControllerPatterns(registry, rv::controllerTables()), "");
    EXPECT_EQ(rv::controllerTables().ControllerPatterns[0], -32768);  // P0: Y at the top, no button
    EXPECT_EQ(rv::controllerTables().ControllerPatterns[15], 0);      // EB: no brake button

    Simulator sim(2);
    // Walk the handles through the positions and back again.
    std::vector<const Position*> order;
    for (const Position& p : kPositions) order.push_back(&p);
    for (auto it = std::rbegin(kPositions); it != std::rend(kPositions); ++it) order.push_back(&*it);
    for (const Position* p : order) {
        hold(*p);
        sim.poll();
        EXPECT_EQ(sim.rig.state.PowerHandle, p->power) << p->name;
        EXPECT_EQ(sim.rig.state.BrakeHandle, p->brake) << p->name;
    }
    EXPECT_TRUE(sim.rig.posted.empty());

    // Buttons of the pad post their keys; button 9 also changes the power
    // pattern, so the power handle stays.
    hold(kPositions[3], {9, 1});
    sim.poll();
    EXPECT_EQ(sim.rig.posted, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(sim.rig.state.PowerHandle, 0);  // from P0 B0, the last position walked
}

TEST_F(ControllerRoundTrip, UsbControllerAxesDriveTheHandlesInModeOne) {
    ASSERT_TRUE(started_) << SDL_GetError();
    ASSERT_TRUE(attach("USB Controller")) << SDL_GetError();
    Simulator sim(1);
    sim.rig.vehicle.Brake = 8;
    // Raw axis values; the component reads them with its dead zone of 5 %.
    const struct {
        int x, y;
        std::vector<int> buttons;
        int power, brake;
        std::vector<std::string> posted;
    } steps[] = {
        {0, 0, {}, 0, 0, {}},
        {0, -1000, {}, 0, 0, {}},         // inside the dead zone: at rest, no change of state
        {0, -7000, {}, 2, 0, {}},         // -5644
        {0, -21000, {}, 4, 0, {}},        // -20381
        {0, -32768, {}, 6, 0, {}},
        {5000, 0, {}, 0, -2, {}},         // 3538
        {12000, 0, {}, 0, -6, {}},        // 10907
        {32767, 0, {}, 0, -8, {}},        // emergency, clamped to [Brake] 8
        {0, 0, {0, 4, 5}, 0, 0, {"4", "<ret>", "s"}},
    };
    for (const auto& s : steps) {
        set(s.x, s.y, s.buttons);
        sim.rig.posted.clear();
        sim.poll();
        EXPECT_EQ(sim.rig.state.PowerHandle, s.power) << s.x << " " << s.y;
        EXPECT_EQ(sim.rig.state.BrakeHandle, s.brake) << s.x << " " << s.y;
        EXPECT_EQ(sim.rig.posted, s.posted) << s.x << " " << s.y;
    }
}

TEST_F(ControllerRoundTrip, AControllerPluggedInAndPulledOutWhileTheSimulatorRuns) {
    ASSERT_TRUE(started_) << SDL_GetError();
    Simulator sim(1);
    EXPECT_EQ(sim.input.JoystickCount, 0);
    sim.poll();
    EXPECT_EQ(sim.rig.state.PowerHandle, 0);

    ASSERT_TRUE(attach("USB Controller")) << SDL_GetError();
    set(0, -32768, {});
    sim.poll();  // found at the next poll
    EXPECT_EQ(sim.input.JoystickCount, 1);
    EXPECT_EQ(sim.rig.state.PowerHandle, 6);

    SDL_JoystickClose(pad_);
    pad_ = nullptr;
    SDL_JoystickDetachVirtual(0);
    sim.poll();  // let go: at rest
    EXPECT_EQ(sim.input.JoystickCount, 0);
    EXPECT_EQ(sim.rig.state.PowerHandle, 0);

    ASSERT_TRUE(attach("USB Controller")) << SDL_GetError();
    set(20000, 0, {});
    sim.poll();
    EXPECT_EQ(sim.input.JoystickCount, 1);
    EXPECT_EQ(sim.rig.state.BrakeHandle, -9);  // emergency
}

}  // namespace
}  // namespace rvtest
