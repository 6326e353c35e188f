// The controllers on a demo drive, through the driving form offscreen: the
// serial master controller on a pseudo-terminal pair with every code of the
// demo "mascon.dat", and a console controller on an SDL virtual joystick.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <memory>
#include <mutex>

#include "tests/support/demo_data_set.h"
#include "platform/input/sdl_joysticks.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/files/controller_tables.h"
#include "simulator/core/files/vehicle_data.h"
#include "simulator/ui/controller_menu.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/value_window.h"
#include "tests/support/captured_boxes.h"
#include "tests/support/pty_pair.h"
#include "tests/support/stepped_drive.h"

namespace {

using namespace rvtest::demo;

// The form's ticks and sound are stepped by hand; the controllers are real.
std::unique_ptr<rv::DrivingForm> loadDrive(rvtest::SteppedDrive& stepped, const char* vehicle, const char* route) {
    rv::titleChoice().VehicleFileName = vehicle;
    rv::titleChoice().RouteFileName = route;
    auto form = std::make_unique<rv::DrivingForm>(nullptr, nullptr, stepped.ticks());
    form->FormCreate();
    return form;
}

struct Handles {
    int power, brake, reverser;
};

Handles handles() {
    std::lock_guard g(rv::driveMutex());
    const rv::DriveState& s = rv::drive();
    return {s.PowerHandle, s.BrakeHandle, s.Reverser};
}

TEST(ControllerDrive, EveryDemoCodeOverTheSerialPortMovesTheHandles) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    rvtest::CapturedBoxes boxes;
    rvtest::SteppedDrive stepped;
    auto form = loadDrive(stepped, "train_731.dat", "line_local.dat");
    const rv::VehicleData& v = rv::vehicleData();
    ASSERT_LE(v.Brake, 9);
    const auto& codes = rv::controllerTables().MasconCodes;

    rvtest::PtyPair pair;
    ASSERT_EQ(pair.failure(), "");
    form->Controllers->ComPort1().settings.Port = pair.portEnd();
    form->Controllers->RVC1->trigger();
    ASSERT_TRUE(form->Controllers->ComPort1().Connected()) << (boxes.texts.empty() ? "" : boxes.texts.back().toStdString());

    // What each slot's code does, on this vehicle, at a standstill.
    Handles expect = handles();
    for (int slot = 0; slot < 22; ++slot) {
        if (slot <= 5) expect = {std::min(slot + 1, v.Power), 0, expect.reverser};
        else if (slot == 6) expect = {0, 0, expect.reverser};
        else if (slot <= 14) expect = {0, -std::min(slot - 6, v.Brake), expect.reverser};
        else if (slot == 15) expect = {0, -v.Brake, expect.reverser};
        else if (slot <= 18) expect.reverser = 17 - slot;
        rv::displayValues().ValueCaption.clear();
        ASSERT_TRUE(pair.send(codes[slot]));
        ASSERT_TRUE(rvtest::processEventsUntil([&] { return rv::displayValues().ValueCaption == codes[slot]; }))
            << codes[slot];
        const Handles h = handles();
        EXPECT_EQ(h.power, expect.power) << codes[slot];
        EXPECT_EQ(h.brake, expect.brake) << codes[slot];
        EXPECT_EQ(h.reverser, expect.reverser) << codes[slot];
    }
    // The form shows the last handle positions: power 0 after the buttons.
    EXPECT_EQ(form->PowerLabel->text().toStdString(), rv::cp932ToUtf8(rv::stringData().Neut2));

    // The cable pulled mid-drive: the port closes with its message, the drive goes on.
    pair.pullAway();
    ASSERT_TRUE(rvtest::processEventsUntil([&] { return !form->Controllers->ComPort1().Connected(); }));
    EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("Connect to controller."),
                                                 QStringLiteral("Disconnect from controller.")}));
    form->Timer1Timer();

    // Opened again and the window closed: the close message once more.
    rvtest::PtyPair second;
    ASSERT_EQ(second.failure(), "");
    form->Controllers->ComPort1().settings.Port = second.portEnd();
    form->Controllers->RVC1->trigger();
    form->close();
    EXPECT_EQ(boxes.texts.back(), QStringLiteral("Disconnect from controller."));
    EXPECT_EQ(boxes.texts.size(), 4u);
}

// The chunk becomes the value window's caption as it arrives: before the
// first Start, while paused, and while the window is hidden, whether or not
// it matches a code.
TEST(ControllerDrive, EveryChunkIsTheValueWindowsCaptionAtOnce) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    rvtest::CapturedBoxes boxes;
    rv::ValueWindow values;
    rvtest::SteppedDrive stepped;
    auto form = loadDrive(stepped, "train_731.dat", "line_local.dat");
    const auto& codes = rv::controllerTables().MasconCodes;
    rvtest::PtyPair pair;
    ASSERT_EQ(pair.failure(), "");
    form->Controllers->ComPort1().settings.Port = pair.portEnd();
    form->Controllers->RVC1->trigger();
    ASSERT_TRUE(form->Controllers->ComPort1().Connected());
    rv::VirtualKey f5 = 0x74;
    form->keydowns(form.get(), f5, 0);
    ASSERT_TRUE(values.isVisible());
    ASSERT_EQ(values.windowTitle(), QStringLiteral("Value Display"));

    auto arrives = [&](const std::string& chunk) {
        EXPECT_TRUE(pair.send(chunk));
        return rvtest::processEventsUntil([&] { return values.windowTitle().toStdString() == chunk; });
    };
    EXPECT_TRUE(arrives(codes[2])) << "before the first Start";
    EXPECT_EQ(handles().power, 3);
    EXPECT_TRUE(arrives("XYZ")) << "a chunk that matches no code";
    form->start1->trigger();
    form->start1->trigger();
    ASSERT_FALSE(form->running());
    EXPECT_TRUE(arrives(codes[6])) << "while paused";
    EXPECT_EQ(handles().power, 0);
    form->keydowns(form.get(), f5, 0);
    ASSERT_FALSE(values.isVisible());
    EXPECT_TRUE(arrives(codes[7])) << "while the window is hidden";
    form->close();
}

TEST(ControllerDrive, AConsoleControllerDrivesAfterTheModeIsChosen) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    rvtest::CapturedBoxes boxes;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    rvtest::SteppedDrive stepped;
    auto form = loadDrive(stepped, "train_731.dat", "line_local.dat");
    const rv::VehicleData& v = rv::vehicleData();

    // Plugged in while the drive is loaded.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 2;
    desc.nbuttons = 16;
    desc.name = "USB Controller";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr);
    SDL_JoystickSetVirtualAxis(pad, 1, -32768);  // full power
    SDL_JoystickSetVirtualAxis(pad, 0, 0);

    form->Timer1Timer();  // mode 0: the joystick is not read
    EXPECT_EQ(handles().power, 0);

    form->Controllers->COM21->trigger();
    form->Controllers->debug1->trigger();
    form->Timer1Timer();
    EXPECT_EQ(handles().power, v.Power);
    EXPECT_EQ(handles().brake, 0);
    EXPECT_EQ(form->PowerLabel->text(), QStringLiteral("P%1").arg(v.Power));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("X:0 Y:-32768"));

    // Button 1 posts "1" to the form; the debug option off gives the line name back.
    SDL_JoystickSetVirtualAxis(pad, 0, 32767);
    SDL_JoystickSetVirtualButton(pad, 1, SDL_PRESSED);
    form->Timer1Timer();
    EXPECT_EQ(handles().brake, -v.Brake);
    form->Controllers->debug1->trigger();
    EXPECT_EQ(form->windowTitle().toStdString(), rv::cp932ToUtf8(rv::routeData().LineName));
    QCoreApplication::sendPostedEvents(form.get());

    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    form->Timer1Timer();  // pulled out: let go, read as at rest
    EXPECT_EQ(handles().power, 0);
    EXPECT_EQ(handles().brake, 0);
    // The mode outlives the drive; the next form's menu starts on COM11.
    form->Controllers->COM31->trigger();
    form->close();
    form = loadDrive(stepped, "train_731.dat", "line_local.dat");
    EXPECT_TRUE(form->Controllers->COM11->isChecked());
    EXPECT_EQ(rv::drive().ControllerMode, 2);
    form->Controllers->COM11->trigger();
    form->close();
    form.reset();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
