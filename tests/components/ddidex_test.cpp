/*
 * Tests the input component against a fake joystick backend and a keyboard and mouse state table
 * supplied by the fixture. Device numbers 0 and 1 select keyboard and mouse, and 2 onward select
 * enumerated joysticks. Each Update fills twelve values, eight axes followed by four point-of-view
 * entries, plus a set of buttons, and clears them when the read fails. The report tests check that
 * the debug option decides whether a failure goes to the debug file, raises EDDID, halts the
 * program or is ignored.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "components/ddsd.h"
#include "platform/text.h"
#include "tests/support/ddid_fixture.h"

namespace rvtest {
namespace {

using rv::TDDIDEX;
namespace di = rv::di;

// Converts an expected message to CP932, the encoding the debug file is compared in byte for byte.
std::string cp(const char* utf8) { return rv::utf8ToCp932(utf8); }

// Copies the twelve values of the last Update into a fresh array so results can be compared whole.
std::array<std::int32_t, 12> axesOf(const TDDIDEX& d) {
    std::array<std::int32_t, 12> a{};
    d.GetAxes(a);
    return a;
}

// For dead zone 5 the table fixes the cut-off at 1638: plus or minus 1638 reads 0 and 1639 reads
// 1, while 100 or more zeroes even full deflection.
TEST(DdidDeadZone, MapsEachHalfOfTheRangeOntoItself) {
    struct Case {
        std::int32_t deadZone, in, out;
    };
    const Case cases[] = {
        {5, 0, 0},          {5, 1638, 0},         {5, -1638, 0},     {5, 1639, 1},
        {5, -1639, -1},     {5, 16384, 15522},    {5, 32767, 32767}, {5, -32768, -32768},
        {0, 1, 1},          {0, -32768, -32768},  {0, 32767, 32767}, {100, 32767, 0},
        {100, -32768, 0},   {250, 32767, 0},      {50, 16383, 0},    {50, 16384, 2},
        {50, -16385, -2},   {99, 32767, 32800},
        // Outside 0 to 100 the formula is evaluated without overflowing.
        {-2147483647, 32767, 32766}, {-2147483647, -32768, -32767},
    };
    // One component serves every case; only DeadZone changes between them.
    TDDIDEX d;
    for (const auto& c : cases) {
        d.DeadZone = c.deadZone;
        EXPECT_EQ(d.ApplyDeadZone(c.in), c.out) << "dead zone " << c.deadZone << ", value " << c.in;
    }
}

class DdidKeyboard : public DdidTest {};

// Opposite directions cancel to 0, numeric pad corners set both axes, and a key with no button
// sets nothing.
TEST_F(DdidKeyboard, KeysBecomeButtonsAndFullDeflections) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::int32_t x, y;
        std::vector<int> buttons;
    };
    const Case cases[] = {
        {"nothing", {}, 0, 0, {}},
        {"Up arrow", {0xC8}, 0, -32767, {}},
        {"Up and Down arrows", {0xC8, 0xD0}, 0, 0, {}},
        {"numeric pad 7", {0x47}, -32767, -32767, {}},
        {"numeric pad 3", {0x51}, 32767, 32767, {}},
        {"Left arrow and numeric pad 6", {0xCB, 0x4D}, 0, 0, {}},
        {"numeric pad 8", {0x48}, 0, -32767, {}},
        {"Z", {0x2C}, 0, 0, {0}},
        {"Space", {0x39}, 0, 0, {0}},
        {"Escape", {0x01}, 0, 0, {1}},
        {"X and C", {0x2D, 0x2E}, 0, 0, {1, 2}},
        {"A S D", {0x1E, 0x1F, 0x20}, 0, 0, {3, 4, 5}},
        {"digits 1, 9 and 0", {0x02, 0x0A, 0x0B}, 0, 0, {6, 14, 15}},
        {"a key of no button (Q)", {0x10}, 0, 0, {}},
    };
    auto d = component();
    auto& table = di::inputStateTable();
    for (const auto& c : cases) {
        // Keys are cleared before each case so none carries over from the previous one.
        table.clearKeys();
        for (int k : c.keys) table.setKey(k, true);
        ASSERT_TRUE(d->Update(0)) << c.what;
        const auto a = axesOf(*d);
        EXPECT_EQ(a[0], c.x) << c.what;
        EXPECT_EQ(a[1], c.y) << c.what;
        // Checking from -1 to 32 also proves that button numbers outside 0 to 31 read false.
        for (int b = -1; b <= 32; ++b) {
            const bool want = std::find(c.buttons.begin(), c.buttons.end(), b) != c.buttons.end();
            EXPECT_EQ(d->Button(b), want) << c.what << ", button " << b;
        }
    }
}

// A read made while the application is inactive fails and leaves the key's button released.
TEST_F(DdidKeyboard, ForegroundKeyboardReadsNothingWhileTheApplicationIsBehind) {
    auto d = component();
    di::inputStateTable().setKey(0x2C, true);
    di::inputStateTable().setActive(false);
    di::inputStateTable().setKey(0x2C, true);
    EXPECT_FALSE(d->Update(0));
    EXPECT_FALSE(d->Button(0));
    di::inputStateTable().setActive(true);
    // The failed read is retried after acquiring again.
    EXPECT_TRUE(d->Update(0));
    EXPECT_TRUE(d->Button(0));
}

// Codes such as 300 or -5 that fall outside the key table read as not pressed.
TEST_F(DdidKeyboard, ChangedKeyMapAndCodesOutsideTheTable) {
    auto d = component();
    d->KeyMap[0][20] = 0x10;  // Q for button 20
    d->KeyMap[1][21] = 300;   // no such key
    d->KeyMap[0][22] = -5;
    di::inputStateTable().setKey(0x10, true);
    ASSERT_TRUE(d->Update(0));
    EXPECT_TRUE(d->Button(20));
    EXPECT_FALSE(d->Button(21));
    EXPECT_FALSE(d->Button(22));
    // Initialize brings the default map back.
    d->Initialize();
    ASSERT_TRUE(d->Update(0));
    EXPECT_FALSE(d->Button(20));
}

// Motions add up between reads (5 + 2 = 7 and -3 + 1 = -2) and the wheel lands in entry 2.
TEST_F(DdidKeyboard, MouseMovementIsTakenAndButtonsAreOred) {
    auto d = component();
    auto& t = di::inputStateTable();
    t.addMouseMotion(5, -3);
    t.addMouseMotion(2, 1);
    t.addMouseWheel(120);
    t.setMouseButton(1, true);
    ASSERT_TRUE(d->Update(1));
    auto a = axesOf(*d);
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(a[1], -2);
    EXPECT_EQ(a[2], 120);
    EXPECT_FALSE(d->Button(0));
    EXPECT_TRUE(d->Button(1));
    // The second read finds no motion left, so the axes fall to 0 while the held button still
    // reads pressed.
    ASSERT_TRUE(d->Update(1));
    a = axesOf(*d);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[2], 0);
    EXPECT_TRUE(d->Button(1));
}

class DdidJoystick : public DdidTest {};

// The first joystick added is device 2 and the second is device 3.
TEST_F(DdidJoystick, DeviceNumbering) {
    auto& first = joysticks->add("PS Converter");
    auto& second = joysticks->add("Other Pad");
    first.state.axes[0] = 20000;
    second.state.axes[0] = -20000;
    auto d = component();
    ASSERT_EQ(d->JoystickCount, 2);
    ASSERT_TRUE(d->Update(2));
    EXPECT_GT(axesOf(*d)[0], 0);
    ASSERT_TRUE(d->Update(3));
    EXPECT_LT(axesOf(*d)[0], 0);
    // Any number with no joystick behind it fails and leaves all twelve values zero.
    for (int index : {4, 17, 18, -1, 1000}) {
        EXPECT_FALSE(d->Update(index)) << index;
        EXPECT_EQ(axesOf(*d), (std::array<std::int32_t, 12>{})) << index;
    }
}

// A successful keyboard read leaves nothing behind for a failed joystick read.
TEST_F(DdidJoystick, NoJoystickReadsAsAllZero) {
    auto d = component();
    di::inputStateTable().setKey(0x2C, true);
    ASSERT_TRUE(d->Update(0));
    ASSERT_TRUE(d->Button(0));
    EXPECT_FALSE(d->Update(2));
    EXPECT_EQ(axesOf(*d), (std::array<std::int32_t, 12>{}));
    for (int b = 0; b < 32; ++b) EXPECT_FALSE(d->Button(b)) << b;
}

// The dead zone applies to the eight axis entries only; the four point-of-view entries pass
// through unchanged.
TEST_F(DdidJoystick, StateWithDeadZoneOnAxesAndSlidersOnly) {
    auto& j = joysticks->add("PS Converter");
    j.state.axes = {1638, 1639, -1639, 16384, 32767, -32768, 1000, -32768};
    j.state.povs = {4500, di::kPovCentred, 0, 27000};
    j.state.buttons[0] = j.state.buttons[9] = j.state.buttons[31] = true;
    auto d = component();
    ASSERT_TRUE(d->Update(2));
    EXPECT_EQ(axesOf(*d), (std::array<std::int32_t, 12>{0, 1, -1, 15522, 32767, -32768, 0, -32768, 4500, -1, 0,
                                                          27000}));
    EXPECT_TRUE(d->Button(0));
    EXPECT_TRUE(d->Button(9));
    EXPECT_TRUE(d->Button(31));
    EXPECT_FALSE(d->Button(1));
    // Exactly one poll is expected per Update.
    EXPECT_EQ(j.polls, 1);

    // At 100 every axis reads 0 while the point-of-view values and buttons still come through.
    d->DeadZone = 100;
    ASSERT_TRUE(d->Update(2));
    EXPECT_EQ(axesOf(*d), (std::array<std::int32_t, 12>{0, 0, 0, 0, 0, 0, 0, 0, 4500, -1, 0, 27000}));
    EXPECT_TRUE(d->Button(9));
}

// A failed read zeroes axes and buttons, and the next Update succeeds once reads work again.
TEST_F(DdidJoystick, FailedReadGivesZerosAndReacquires) {
    auto& j = joysticks->add("PS Converter");
    j.state.axes[1] = -32768;
    j.state.buttons[3] = true;
    auto d = component();
    ASSERT_TRUE(d->Update(2));
    j.failRead = true;
    EXPECT_FALSE(d->Update(2));
    EXPECT_EQ(axesOf(*d), (std::array<std::int32_t, 12>{}));
    EXPECT_FALSE(d->Button(3));
    j.failRead = false;
    // The failed read acquired the joystick again for the next call.
    ASSERT_TRUE(d->Update(2));
    EXPECT_EQ(axesOf(*d)[1], -32768);
}

// ReadDevice with true ORs another device into the last state: 15522 | 32767 is 32767, because
// 32767 already has all fifteen low bits set.
TEST_F(DdidJoystick, AccumulateOrsTheKeyboardIntoTheJoystickState) {
    auto& j = joysticks->add("PS Converter");
    j.state.axes[0] = 0x4000;  // reads 15522 = 0x3CA2 after the dead zone
    j.state.axes[1] = -32768;
    j.state.buttons[7] = true;
    auto d = component();
    di::inputStateTable().setKey(0x4D, true);  // numeric pad 6: X +32767
    di::inputStateTable().setKey(0x01, true);  // Escape: button 1
    ASSERT_TRUE(d->Update(2));
    ASSERT_TRUE(d->ReadDevice(true, 0));
    const auto a = axesOf(*d);
    EXPECT_EQ(a[0], 15522 | 32767);
    EXPECT_EQ(a[1], -32768);
    EXPECT_TRUE(d->Button(7));
    EXPECT_TRUE(d->Button(1));

    // And the other way round: a joystick ORed onto the keyboard state.
    di::inputStateTable().clearKeys();
    di::inputStateTable().setKey(0xC8, true);  // Up: Y -32767
    ASSERT_TRUE(d->Update(0));
    ASSERT_TRUE(d->ReadDevice(true, 2));
    // -32767 | -32768 keeps -32767, since -32768 adds only the sign bit that -32767 already has.
    EXPECT_EQ(axesOf(*d)[1], -32767 | -32768);
    EXPECT_EQ(axesOf(*d)[0], 15522);
}

// Force-feedback joysticks are listed first, and a later joystick with the same name as one is
// skipped.
TEST_F(DdidJoystick, EnumerationTakesForceFeedbackFirstAndSkipsItsNamesakes) {
    joysticks->add("Pad A");
    joysticks->add("Wheel", true);
    joysticks->add("Wheel");  // another joystick with the force-feedback one's name
    joysticks->add("Pad B");
    auto d = component();
    EXPECT_EQ(d->JoystickNames, (std::vector<std::string>{"Wheel", "Pad A", "Pad B"}));
    EXPECT_EQ(d->JoystickCount, 3);
    // ForceFeedbackFlags is indexed by device number, so entry 2 is the first joystick.
    EXPECT_TRUE(d->ForceFeedbackFlags[2]);
    EXPECT_FALSE(d->ForceFeedbackFlags[3]);
    EXPECT_FALSE(d->ForceFeedbackFlags[4]);
}

// Devices that cannot be opened, cannot be polled or are not attached are skipped without a debug
// message, and only the first sixteen usable pads are kept.
TEST_F(DdidJoystick, EnumerationSkipsUnusableDevicesSilentlyAndTakesSixteen) {
    joysticks->add("cannot open").failOpen = true;
    joysticks->add("no polling").noPolling = true;
    joysticks->add("unplugged").attached = false;
    for (int i = 0; i < 17; ++i) joysticks->add("Pad " + std::to_string(i));
    auto d = component(rv::dioDebugMessage | rv::dioExceptOnError);
    EXPECT_EQ(d->JoystickCount, 16);
    ASSERT_EQ(d->JoystickNames.size(), 16u);
    EXPECT_EQ(d->JoystickNames.front(), "Pad 0");
    EXPECT_EQ(d->JoystickNames.back(), "Pad 15");
    // With sixteen joysticks the last one is device 17.
    EXPECT_TRUE(d->Update(17));
    EXPECT_EQ(debugFile(), "");
}

// A joystick that refuses exclusive use is taken non-exclusive, and BackGround switches a later
// Initialize to background access.
TEST_F(DdidJoystick, CooperativeLevelFallsBackToNonExclusive) {
    auto& shy = joysticks->add("Shared");
    shy.refuseExclusive = true;
    auto& own = joysticks->add("Own");
    auto d = component(rv::dioExceptOnError);
    EXPECT_EQ(shy.level, di::kNonExclusive | di::kForeground);
    EXPECT_EQ(own.level, di::kExclusive | di::kForeground);
    EXPECT_EQ(d->JoystickCount, 2);

    d->BackGround = true;
    d->Initialize();
    EXPECT_EQ(own.level, di::kExclusive | di::kBackground);
}

class DdidReport : public DdidTest {};

// Each failure is run three times on a fresh fake backend: with the debug option only, with the
// exception option only, and with neither.
TEST_F(DdidReport, FailedCallsByDebugOption) {
    struct Case {
        const char* what;
        void (*script)(di::FakeJoystickBackend&);
        const char* message;
    };
    const Case cases[] = {
        {"input object", [](di::FakeJoystickBackend& b) { b.failStart = true; },
         "DirectInputの作成に失敗しました(Error Code(80D10008))"},
        {"joystick format", [](di::FakeJoystickBackend& b) { b.add("Pad").refuseFormat = true; },
         "DirectInputDeviceのデータフォーマット(ジョイスティック)の指定に失敗しました(Error Code(80D10002))"},
        {"joystick level",
         [](di::FakeJoystickBackend& b) {
             auto& j = b.add("Pad");
             j.refuseExclusive = j.refuseNonExclusive = true;
         },
         "DirectInputDeviceの協調レベルの設定に失敗しました(Error Code(80D10001))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            di::ScopedFakeJoysticks fake;
            c.script(*fake);
            // The debug file only.
            reset();
            std::filesystem::remove(dir.path() / "ddid.debug");
            auto d = component(rv::dioDebugMessage);
            EXPECT_EQ(debugFile(), cp("debug#00001 ... ") + cp(c.message) + "\r\n");
            d->Initialize();
            EXPECT_EQ(debugFile(), cp("debug#00001 ... ") + cp(c.message) + "\r\n" + cp("debug#00002 ... ") +
                                       cp(c.message) + "\r\n");
            EXPECT_EQ(rv::ddidReporter().reportCount(), 2);
        }
        {
            di::ScopedFakeJoysticks fake;
            c.script(*fake);
            // The exception only.
            reset();
            std::filesystem::remove(dir.path() / "ddid.debug");
            try {
                component(rv::dioExceptOnError);
                ADD_FAILURE() << "no EDDID";
            } catch (const rv::EDDID& e) {
                EXPECT_EQ(e.utf8Message(), c.message);
            }
            EXPECT_EQ(debugFile(), "");
        }
        {
            di::ScopedFakeJoysticks fake;
            c.script(*fake);
            // No option: nothing happens.
            reset();
            auto d = component(0);
            EXPECT_EQ(debugFile(), "");
        }
    }
}

// The reporter flags belong to this unit, not the DDSD one, and each constructor or SetDebugOption
// call replaces them for every component.
TEST_F(DdidReport, FlagsAreTheUnitsOwnAndTheLastSetterWins) {
    auto a = component(rv::dioDebugMessage);
    rv::ddsdReporter().setFlags(false, false, false);
    EXPECT_TRUE(rv::ddidReporter().debugFlag());
    // The constructor's defaults are also checked: dead zone 5, AutoInitialize on, BackGround off
    // and halt on error.
    TDDIDEX b;  // the constructor sets halt only
    EXPECT_TRUE(rv::ddidReporter().haltFlag());
    EXPECT_FALSE(rv::ddidReporter().debugFlag());
    a->SetDebugOption(rv::dioExceptOnError);
    EXPECT_FALSE(rv::ddidReporter().haltFlag());
    EXPECT_TRUE(rv::ddidReporter().exceptFlag());
    EXPECT_EQ(b.DeadZone, 5);
    EXPECT_TRUE(b.AutoInitialize);
    EXPECT_FALSE(b.BackGround);
    EXPECT_EQ(b.DebugOption(), rv::dioHaltOnError);
}

// With AutoInitialize off, Loaded never starts the backend, so every device number fails to read.
TEST_F(DdidReport, WithoutAutoInitializeNothingIsCreated) {
    joysticks->add("Pad");
    TDDIDEX d;
    d.AutoInitialize = false;
    d.Loaded();
    EXPECT_EQ(d.InputObject, nullptr);
    EXPECT_EQ(joysticks->starts, 0);
    EXPECT_FALSE(d.Update(0));
    EXPECT_FALSE(d.Update(2));
}

// Initialize stops the previous backend before starting a new one, and destroying the component
// stops the second.
TEST_F(DdidReport, InitializeReleasesWhatItMadeBefore) {
    joysticks->add("Pad");
    {
        auto d = component();
        d->Initialize();
        EXPECT_EQ(joysticks->starts, 2);
        EXPECT_EQ(joysticks->stops, 1);
        EXPECT_EQ(d->JoystickCount, 1);
    }
    EXPECT_EQ(joysticks->stops, 2);
}

// Runs in the death test's child process, where the failed start under the halt option is expected
// to end the program with code 1.
void haltOnFailedCreate() {
    di::ScopedFakeJoysticks fake;
    fake->failStart = true;
    TDDIDEX d;
    d.SetDebugOption(rv::dioHaltOnError);
    d.Loaded();
}

TEST(DdidHaltDeathTest, HaltOnErrorEndsTheProgram) {
    // The thread-safe style starts the child as a fresh run of the test program rather than a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(haltOnFailedCreate(), testing::ExitedWithCode(1), "DirectInputの作成に失敗しました");
}

}  // namespace
}  // namespace rvtest
