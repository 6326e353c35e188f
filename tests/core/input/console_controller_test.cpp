/*
 * Tests the console-controller input in layers. First, the threshold functions turn raw USB axes
 * into power and brake notches, with no value (kKeep) on each exact boundary. Next, the pad
 * functions match a sample against recorded ControllerTables patterns. Then pollConsoleController
 * applies those notches to the rig's handles, arms the handle delays, posts keys and stores the
 * sample sum in padState. It acts only when that sum changes. Last, USBScan drives all of this
 * through a TDDIDEX input component over fake joysticks: it polls in modes 1 and 2 only and treats
 * a missing joystick or a failed start as a controller at rest.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/Ddidex.h"
#include "platform/fakes/dinput_fake.h"
#include "simulator/core/input/console_controller.h"
#include "tests/support/control_rig.h"

namespace rv {
namespace {

using rvtest::ControlRig;
using Notch = std::optional<std::int32_t>;
// No value means the notch is left where it stands.
constexpr Notch kKeep = std::nullopt;

// Pulling Y negative raises power: -1 to -4999 give notch 1, and -5000, -12000, -20000 and -30000
// exactly keep the current notch. Anything beyond -30000 maps to notch 6, not 5.
TEST(ConsoleControllerThresholds, PowerFromY) {
    const struct {
        std::int32_t y;
        Notch notch;
    } cases[] = {
        {32767, 0}, {100, 0}, {0, 0}, {-1, 1}, {-4999, 1}, {-5000, kKeep}, {-5001, 2},
        {-11999, 2}, {-12000, kKeep}, {-12001, 3}, {-19999, 3}, {-20000, kKeep}, {-20001, 4},
        {-29999, 4}, {-30000, kKeep}, {-30001, 6}, {-32768, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(usbPowerNotch(c.y), c.notch) << c.y;
}

// Pushing X positive applies brake. The keep boundaries are 1000, 4000, 6000, 8000, 9500, 11000,
// 12000 and 13000, and anything above 13000 gives -9.
TEST(ConsoleControllerThresholds, BrakeFromX) {
    const struct {
        std::int32_t x;
        Notch notch;
    } cases[] = {
        {-32768, 0}, {-5, 0},   {0, 0},     {1, -1},      {999, -1},    {1000, kKeep}, {1001, -2},
        {3999, -2},  {4000, kKeep}, {4001, -3}, {6000, kKeep}, {6001, -4},  {8000, kKeep}, {8001, -5},
        {9499, -5},  {9500, kKeep}, {9501, -6}, {11000, kKeep}, {11001, -7}, {12000, kKeep}, {12001, -8},
        {12999, -8}, {13000, kKeep}, {13001, -9}, {32767, -9},
    };
    for (const auto& c : cases) EXPECT_EQ(usbBrakeNotch(c.x), c.notch) << c.x;
}

// Patterns as a walk of the setup tool could record them: power notches by
// the sum of the axes, brake notches by the four buttons of mask B.
ControllerTables padPatterns() {
    // Slots 0 to 5 hold power patterns -1000 to -6000, and slots 6 to 15 hold brake patterns 0 to
    // 9.
    ControllerTables t;
    const std::int32_t power[6] = {-1000, -2000, -3000, -4000, -5000, -6000};
    for (int i = 0; i < 6; ++i) t.ControllerPatterns[i] = power[i];
    for (int k = 0; k < 10; ++k) t.ControllerPatterns[6 + k] = k;
    return t;
}

// x and y are the axes, a and b the two button masks.
ControllerSample sample(std::int32_t x, std::int32_t y, std::int32_t a = 0, std::int32_t b = 0) {
    return ControllerSample{x, y, a, b};
}

// Power is matched on the sum of the axes and mask A, and brake on mask B. For example, (0, -3000)
// sums to -3000, which is slot 2, so notch 2, and b 1 is brake slot 7, so -1. Slot 5 means notch 6
// and brake pattern 9 means -9.
TEST(ConsoleControllerPad, PatternsToNotches) {
    const ControllerTables t = padPatterns();
    const struct {
        const char* name;
        ControllerSample s;
        Notch power, brake;
    } cases[] = {
        {"P0 B0", sample(-1000, 0), 0, 0},
        {"P1", sample(-1000, -1000), 1, 0},
        {"P2 by another split of the axes", sample(0, -3000, 0, 1), 2, -1},
        {"P3", sample(-3000, -1000), 3, 0},
        {"P4", sample(-5000, 0), 4, 0},
        {"P5 stands for notch 6", sample(-6000, 0), 6, 0},
        {"B8", sample(-1000, 0, 0, 8), 0, -8},
        {"EB", sample(-1000, 0, 0, 9), 0, -9},
        {"no power pattern", sample(-1234, 0, 0, 3), kKeep, -3},
        {"no brake pattern", sample(-1000, 0, 0, 12), 0, kKeep},
        {"a button of mask A changes the power pattern", sample(-1000, 0, 32, 0), kKeep, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(padPowerNotch(t, c.s), c.power) << c.name;
        EXPECT_EQ(padBrakeNotch(t, c.s), c.brake) << c.name;
    }
    // When two slots hold the same pattern, the lower slot wins: P4 copied from P2 reads as 2, and
    // EB copied from B8 reads as -8.
    ControllerTables dup = t;
    dup.ControllerPatterns[4] = dup.ControllerPatterns[2];  // P4 recorded like P2
    dup.ControllerPatterns[15] = dup.ControllerPatterns[14];  // EB recorded like B8
    EXPECT_EQ(padPowerNotch(dup, sample(-3000, 0)), 2);
    EXPECT_EQ(padBrakeNotch(dup, sample(0, 0, 0, 8)), -8);
}

// One poll scenario: the controller mode, the vehicle's power and brake notch counts for the rig,
// the sample, the expected handles and armed flags, and the keys posted in order.
struct PollCase {
    const char* name;
    int mode, power, brake;  // vehicle
    ControllerSample s;
    int powerHandle, brakeHandle;
    bool powerArmed, brakeArmed;
    std::vector<std::string> posted;
};

TEST(ConsoleControllerPoll, ModesSetHandlesArmFlagsAndPostKeys) {
    // Before each poll: power 1, brake -1, nothing armed, PadState 7.
    const PollCase cases[] = {
        {"mode 2: power and brake in one poll", 2, 5, 8, sample(-3000, -1000, 0, 2), 3, -2, true, true, {}},
        {"mode 2: P5 on a 4-notch vehicle", 2, 4, 8, sample(-6000, 0, 0, 0), 4, 0, true, true, {}},
        {"mode 2: EB on a 5-notch brake", 2, 5, 5, sample(-1000, 0, 0, 9), 0, -5, true, true, {}},
        {"mode 2: nothing matches", 2, 5, 8, sample(-1234, 0, 0, 12), 1, -1, false, false, {}},
        {"mode 2: buttons 9, 1, 2, 3, 8", 2, 5, 8, sample(0, 0, 32 + 2 + 4 + 8 + 16, 0), 1, 0, false, true,
         {"1", "3", "7", "4", "r"}},
        {"mode 2: button 0 posts nothing", 2, 5, 8, sample(0, 0, 1, 0), 1, 0, false, true, {}},
        {"mode 1: Y -12001, X 4001", 1, 5, 8, sample(4001, -12001), 3, -3, true, true, {}},
        {"mode 1: Y exactly -12000 keeps power", 1, 5, 8, sample(500, -12000), 1, -1, false, true, {}},
        {"mode 1: X exactly 9500 keeps brake", 1, 5, 8, sample(9500, 0), 0, -1, true, false, {}},
        {"mode 1: X 20000 on a 5-notch brake", 1, 5, 5, sample(20000, 0), 0, -5, true, true, {}},
        {"mode 1: full power clamps to the vehicle", 1, 4, 8, sample(0, -32768), 4, 0, true, true, {}},
        {"mode 1: buttons 0 to 5", 1, 5, 8, sample(0, 0, 1 + 2 + 4 + 8, 1 + 2), 0, 0, true, true,
         {"4", "1", "3", "7", "<ret>", "s"}},
        {"mode 1: buttons 6 and up post nothing", 1, 5, 8, sample(0, 0, 4095 - 15, 4 + 8), 0, 0, true, true, {}},
    };
    const ControllerTables t = padPatterns();
    // PadState 7 differs from every case's sample sum, so each poll acts and returns true.
    for (const PollCase& k : cases) {
        ControlRig r(k.power, k.brake);
        r.state.PowerHandle = 1;
        r.state.BrakeHandle = -1;
        r.state.VigilanceTicks = 40;
        std::int32_t padState = 7;
        ASSERT_TRUE(pollConsoleController(r.c, t, k.mode, k.s, padState, r.ports)) << k.name;
        EXPECT_EQ(r.state.PowerHandle, k.powerHandle) << k.name;
        EXPECT_EQ(r.state.BrakeHandle, k.brakeHandle) << k.name;
        EXPECT_EQ(r.state.PowerDelayArmed, k.powerArmed) << k.name;
        EXPECT_EQ(r.state.BrakeDelayArmed, k.brakeArmed) << k.name;
        // The SAP delay is armed together with the brake delay.
        EXPECT_EQ(r.state.SapDelayArmed, k.brakeArmed) << k.name;
        EXPECT_EQ(r.posted, k.posted) << k.name;
        // Every acting poll resets the vigilance counter.
        EXPECT_EQ(r.state.VigilanceTicks, 0) << k.name;
        EXPECT_EQ(padState, sampleSum(k.s)) << k.name;
        EXPECT_FALSE(r.labels.PowerLabel.empty()) << k.name;  // the handle display refreshed
    }
}

// Only a change in the sample sum triggers a poll, not a change in the individual values.
TEST(ConsoleControllerPoll, AnUnchangedSumDoesNothing) {
    const ControllerTables t = padPatterns();
    ControlRig r;
    std::int32_t padState = 0;
    const ControllerSample first = sample(-3000, -1000, 0, 2);
    ASSERT_TRUE(pollConsoleController(r.c, t, 2, first, padState, r.ports));
    r.state.PowerHandle = 0;
    r.state.VigilanceTicks = 30;
    r.clearArmed();
    r.labels = {};
    // The same state again, and another state with the same sum (X 100
    // higher, Y 100 lower): neither acts.
    for (const ControllerSample& s : {first, sample(-2900, -1100, 0, 2)}) {
        EXPECT_FALSE(pollConsoleController(r.c, t, 2, s, padState, r.ports));
        EXPECT_EQ(r.state.PowerHandle, 0);
        EXPECT_EQ(r.state.VigilanceTicks, 30);
        EXPECT_FALSE(r.state.PowerDelayArmed);
        EXPECT_TRUE(r.labels.PowerLabel.empty());
    }
    // Holding button 9 while the brake moves posts "1" on every changed sample.
    for (std::int32_t b : {3, 4, 5}) EXPECT_TRUE(pollConsoleController(r.c, t, 2, sample(0, 0, 32, b), padState, r.ports));
    EXPECT_EQ(r.posted, (std::vector<std::string>{"1", "1", "1"}));
}

// The display tick's step on the driving form's input component, with a fake joystick.
class ConsoleControllerScan : public testing::Test {
protected:
    // The controller tables are global. The fixture saves them, installs padPatterns for the test
    // and restores them in the destructor. Posted characters are collected in the rig.
    ConsoleControllerScan() {
        ddidReporter().setFlags(false, false, false);
        saved_ = controllerTables();
        controllerTables() = padPatterns();
        context_.PostChar = [this](char ch) { rig_.posted.push_back(std::string(1, ch)); };
    }
    ~ConsoleControllerScan() override { controllerTables() = saved_; }

    // Starts the input component. Joysticks added before this call are present from the start, and
    // ones added after it must be picked up by a later scan.
    void connect() {
        input_ = std::make_unique<TDDIDEX>();
        input_->SetDebugOption(0);
        input_->Loaded();
        context_.Input = input_.get();
    }

    // Declared before input_, so the fake joysticks are destroyed after the input component that
    // uses them.
    di::ScopedFakeJoysticks joysticks_;
    ControlRig rig_;
    DriveContext& context_ = rig_.drive;
    DisplayValues display_;
    std::unique_ptr<TDDIDEX> input_;
    ControllerTables saved_;
};

TEST_F(ConsoleControllerScan, PollsOnlyInModesOneAndTwoAndWritesTheDebugCaption) {
    di::FakeJoystick& pad = joysticks_->add("PS Converter");
    connect();
    pad.state.axes[0] = -3000;  // outside the dead zone
    pad.state.axes[1] = 0;
    rig_.state.PowerHandle = 2;

    rig_.state.ControllerMode = 0;
    // Mode 0 reads nothing: the fake is never polled and PadState keeps 0.
    USBScan(context_, display_);
    EXPECT_EQ(rig_.state.PadState, 0);
    EXPECT_EQ(pad.polls, 0);  // nothing read in mode 0

    rig_.state.ControllerMode = 1;
    display_.Caption = "Line";
    USBScan(context_, display_);
    // With Y 0 and no buttons, the sample sum is the dead-zoned X alone. Y 0 gives power notch 0,
    // which replaces the handle's 2.
    const std::int32_t x = input_->ApplyDeadZone(-3000);
    EXPECT_EQ(rig_.state.PadState, x);
    EXPECT_EQ(rig_.state.PowerHandle, 0);
    EXPECT_EQ(display_.Caption, "Line");  // the debug option is off

    context_.ControllerDebug = true;
    pad.state.axes[1] = -32768;
    // Y -32768 maps to notch 6, which lands on 4 as in the full-power poll case. With debug on,
    // the caption shows the raw X and Y.
    USBScan(context_, display_);
    EXPECT_EQ(rig_.state.PowerHandle, 4);
    EXPECT_EQ(display_.Caption, "X:" + std::to_string(x) + " Y:-32768");
    // An unchanged controller leaves the caption alone.
    display_.Caption = "Line";
    USBScan(context_, display_);
    EXPECT_EQ(display_.Caption, "Line");
}

TEST_F(ConsoleControllerScan, AJoystickPluggedInOrPulledOutIsTakenOrLetGo) {
    connect();
    EXPECT_EQ(input_->JoystickCount, 0);
    rig_.state.ControllerMode = 1;
    // With no joystick, the scan reads a sample at rest.
    USBScan(context_, display_);
    EXPECT_EQ(rig_.state.PadState, 0);  // no joystick reads as at rest

    di::FakeJoystick& pad = joysticks_->add("USB Controller");
    pad.state.axes[1] = -32768;
    pad.state.axes[0] = 32767;
    // The new joystick is taken on this scan. X 32767 maps to brake -9, which ends at -8 here.
    USBScan(context_, display_);
    EXPECT_EQ(input_->JoystickCount, 1);
    EXPECT_EQ(rig_.state.PowerHandle, 4);
    EXPECT_EQ(rig_.state.BrakeHandle, -8);

    pad.attached = false;
    // Once the joystick is gone, the at-rest sample returns both handles to 0.
    USBScan(context_, display_);
    EXPECT_EQ(input_->JoystickCount, 0);
    EXPECT_EQ(rig_.state.PadState, 0);
    EXPECT_EQ(rig_.state.PowerHandle, 0);  // at rest: power off, brake released
    EXPECT_EQ(rig_.state.BrakeHandle, 0);

    pad.attached = true;
    USBScan(context_, display_);
    EXPECT_EQ(input_->JoystickCount, 1);
    EXPECT_EQ(rig_.state.PowerHandle, 4);
}

TEST_F(ConsoleControllerScan, AnInputObjectThatCannotStartReadsAsAtRest) {
    // The input object fails to start, so the scan must treat the controller as at rest. That
    // resets the stale PadState of 5 and the power handle.
    joysticks_->failStart = true;
    joysticks_->add("PS Converter").state.axes[1] = -32768;
    connect();
    EXPECT_EQ(input_->InputObject, nullptr);
    rig_.state.ControllerMode = 2;
    rig_.state.PadState = 5;
    USBScan(context_, display_);
    EXPECT_EQ(rig_.state.PadState, 0);
    EXPECT_EQ(rig_.state.PowerHandle, 0);
}

}  // namespace
}  // namespace rv
