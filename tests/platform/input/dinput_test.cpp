/*
 * Checks the DirectInput-style input layer in three parts. The first is the mapping from Qt keys
 * and Linux key codes to scan codes. The second is the event filter that writes key presses into
 * the input state table, which is shared by the whole process. The third is the set of rules
 * devices enforce on data format, cooperative level, acquisition and joystick axis ranges. Because
 * the state table outlives each test, the tests set it active, and the event test clears its keys
 * before relying on them. Joysticks come from a scoped fake whose first pad's axes the last test
 * writes directly and then reads back through a device.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWindow>

#include "platform/dinput.h"
#include "platform/fakes/dinput_fake.h"
#include "platform/input/qt_events.h"

namespace rvtest {
namespace {

namespace di = rv::di;

// The keypad flag picks a separate code for the same Qt key: Key_9 gives 0x0A off the pad but 0x49
// on it. Key_unknown maps to 0, which is also what the Linux lookup returns for a code it does not
// map.
TEST(DinputScanCodes, QtKeysAndLinuxKeyCodes) {
    struct Case {
        int key;
        bool keypad;
        int scanCode;
    };
    const Case keys[] = {
        {Qt::Key_Z, false, 0x2C},      {Qt::Key_X, false, 0x2D},      {Qt::Key_C, false, 0x2E},
        {Qt::Key_A, false, 0x1E},      {Qt::Key_S, false, 0x1F},      {Qt::Key_D, false, 0x20},
        {Qt::Key_Q, false, 0x10},      {Qt::Key_M, false, 0x32},      {Qt::Key_Space, false, 0x39},
        {Qt::Key_Escape, false, 0x01}, {Qt::Key_1, false, 0x02},      {Qt::Key_9, false, 0x0A},
        {Qt::Key_0, false, 0x0B},      {Qt::Key_Up, false, 0xC8},     {Qt::Key_Down, false, 0xD0},
        {Qt::Key_Left, false, 0xCB},   {Qt::Key_Right, false, 0xCD},  {Qt::Key_Return, false, 0x1C},
        {Qt::Key_8, true, 0x48},       {Qt::Key_2, true, 0x50},       {Qt::Key_4, true, 0x4B},
        {Qt::Key_6, true, 0x4D},       {Qt::Key_7, true, 0x47},       {Qt::Key_9, true, 0x49},
        {Qt::Key_1, true, 0x4F},       {Qt::Key_3, true, 0x51},
        // The pad with Num Lock off sends cursor keys.
        {Qt::Key_Up, true, 0x48},      {Qt::Key_Home, true, 0x47},    {Qt::Key_PageDown, true, 0x51},
        {Qt::Key_Enter, true, 0x9C},   {Qt::Key_F1, false, 0x3B},     {Qt::Key_F12, false, 0x58},
        {Qt::Key_unknown, false, 0},
    };
    // The failure message prints the Qt key in hex together with the keypad flag, so a failing row
    // can be found in the table.
    for (const auto& c : keys)
        EXPECT_EQ(di::scanCodeOfKey(c.key, c.keypad), c.scanCode) << std::hex << c.key << " pad " << c.keypad;

    // Codes with no mapping, here 0, 84 and 300, must all give 0; 300 lies past every other code
    // in the table.
    const std::pair<int, int> linux[] = {
        {1, 0x01},   {44, 0x2C}, {57, 0x39}, {72, 0x48}, {81, 0x51}, {103, 0xC8}, {108, 0xD0},
        {105, 0xCB}, {106, 0xCD}, {96, 0x9C}, {0, 0},    {84, 0},    {300, 0},
    };
    for (auto [code, scan] : linux) EXPECT_EQ(di::scanCodeOfLinuxKey(code), scan) << code;
}

TEST(DinputEvents, KeyEventsKeepTheStateTable) {
    // Once installed, the filter sees events sent to any object, so a bare QObject serves as the
    // target below.
    di::installInputEventFilter();
    auto& t = di::inputStateTable();
    t.setActive(true);
    // Clearing is needed because the table is shared by the process and may still hold keys from
    // earlier events.
    t.clearKeys();
    QObject target;
    auto send = [&](QEvent::Type type, int key, bool repeat = false, Qt::KeyboardModifiers mods = {}) {
        QKeyEvent e(type, key, mods, QString(), repeat);
        QCoreApplication::sendEvent(&target, &e);
    };
    send(QEvent::KeyPress, Qt::Key_Z);
    // With KeypadModifier the same Qt key maps to the pad's code 0x48 instead of the main-row
    // code.
    send(QEvent::KeyPress, Qt::Key_8, false, Qt::KeypadModifier);
    // A held key reads 0x80 in its scan-code slot, and a released key reads 0.
    EXPECT_EQ(t.keys()[0x2C], 0x80);
    EXPECT_EQ(t.keys()[0x48], 0x80);
    // A repeated release does not let go of a held key.
    send(QEvent::KeyRelease, Qt::Key_Z, true);
    EXPECT_EQ(t.keys()[0x2C], 0x80);
    send(QEvent::KeyRelease, Qt::Key_Z);
    EXPECT_EQ(t.keys()[0x2C], 0);
    // A key without a scan code never marks code 0.
    send(QEvent::KeyPress, Qt::Key_unknown);
    EXPECT_EQ(t.keys()[0], 0);

    // Deactivating the application turns the table inactive and releases every held key, so keypad
    // 8, pressed above and never released, drops back to 0.
    QApplicationStateChangeEvent away(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &away);
    EXPECT_FALSE(t.active());
    EXPECT_EQ(t.keys()[0x48], 0);
    QApplicationStateChangeEvent back(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &back);
    EXPECT_TRUE(t.active());
}

TEST(DinputDevices, FormatSizeAndAcquireRules) {
    // The fake lists one pad for as long as this object lives, which the enumeration below relies
    // on.
    di::ScopedFakeJoysticks fake;
    fake->add("Pad");
    di::inputStateTable().setActive(true);
    std::unique_ptr<di::DirectInput> input;
    // A version above kVersion is refused with kErrOldVersion, while the exact version succeeds.
    ASSERT_EQ(di::directInputCreate(di::kVersion + 1, input), di::kErrOldVersion);
    ASSERT_EQ(di::directInputCreate(di::kVersion, input), di::kOk);

    std::unique_ptr<di::Device> keyboard;
    ASSERT_EQ(input->createDevice(di::kSysKeyboard, keyboard), di::kOk);
    std::uint8_t keys[256];
    EXPECT_EQ(keyboard->acquire(), di::kErrInvalidParam);  // no format yet
    EXPECT_EQ(keyboard->setDataFormat(di::DataFormat::Mouse), di::kErrInvalidParam);
    EXPECT_EQ(keyboard->setDataFormat(di::DataFormat::Keyboard), di::kOk);
    // For the keyboard only the non-exclusive, foreground combination is accepted: exclusive mode
    // and a missing foreground flag both fail.
    EXPECT_EQ(keyboard->setCooperativeLevel(nullptr, di::kExclusive | di::kForeground), di::kErrInvalidParam);
    EXPECT_EQ(keyboard->setCooperativeLevel(nullptr, di::kNonExclusive), di::kErrInvalidParam);
    EXPECT_EQ(keyboard->setCooperativeLevel(nullptr, di::kNonExclusive | di::kForeground), di::kOk);
    EXPECT_EQ(keyboard->getDeviceState(256, keys), di::kErrNotAcquired);
    EXPECT_EQ(keyboard->acquire(), di::kOk);
    // The keyboard state must be read whole: a 255-byte buffer is rejected and 256 bytes succeed.
    EXPECT_EQ(keyboard->getDeviceState(255, keys), di::kErrInvalidParam);
    EXPECT_EQ(keyboard->getDeviceState(256, keys), di::kOk);
    EXPECT_EQ(keyboard->queryPollingInterface(), di::kErrNoInterface);

    std::vector<di::DeviceInstance> listed;
    input->enumJoysticks(false, [&](const di::DeviceInstance& d) {
        listed.push_back(d);
        return true;
    });
    ASSERT_EQ(listed.size(), 1u);
    std::unique_ptr<di::Device> joystick;
    ASSERT_EQ(input->createDevice(listed[0].guidInstance, joystick), di::kOk);
    // An unknown instance guid fails with kErrDeviceNotFound and leaves the output pointer empty,
    // as the next check shows, so the device is created again.
    EXPECT_EQ(input->createDevice(di::Guid{12345}, joystick), di::kErrDeviceNotFound);
    EXPECT_EQ(joystick, nullptr);
    ASSERT_EQ(input->createDevice(listed[0].guidInstance, joystick), di::kOk);
    // Axis 2 is refused here, and axis 4 is refused because its minimum exceeds its maximum.
    EXPECT_EQ(joystick->setAxisRange(2, -10, 10), di::kErrInvalidParam);
    EXPECT_EQ(joystick->setAxisRange(4, 10, -10), di::kErrInvalidParam);
    // A narrower range scales the axis.
    EXPECT_EQ(joystick->setAxisRange(0, -1000, 1000), di::kOk);
    // The raw fake values sit at both ends of the signed 16-bit range, so the effect of scaling is
    // plain in the results.
    fake->at(0).state.axes[0] = 32767;
    fake->at(0).state.axes[1] = -32768;
    ASSERT_EQ(joystick->setDataFormat(di::DataFormat::Joystick), di::kOk);
    EXPECT_EQ(joystick->poll(), di::kErrNotAcquired);
    ASSERT_EQ(joystick->acquire(), di::kOk);
    di::JoyState s;
    ASSERT_EQ(joystick->getDeviceState(sizeof s, &s), di::kOk);
    // Axis 0 scales the raw 32767 to the narrowed maximum of 1000, while axis 1 was never narrowed
    // and passes the raw -32768 through.
    EXPECT_EQ(s.lX, 1000);
    EXPECT_EQ(s.lY, -32768);
}

}  // namespace
}  // namespace rvtest
