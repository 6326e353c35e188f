// The driving form's Controller menu and the port setup dialog, offscreen,
// on a fake serial port.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QWidget>
#include <memory>
#include <mutex>

#include "platform/fakes/serial_fake.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/files/controller_tables.h"
#include "simulator/ui/controller_menu.h"
#include "simulator/ui/port_setup_dialog.h"
#include "tests/support/captured_boxes.h"
#include "tests/support/control_rig.h"

namespace {

using Boxes = rvtest::CapturedBoxes;

// Saves a screenshot when RV_SCREENSHOT_DIR names a folder; checks that
// something was drawn.
void screenshot(QWidget& w, const char* name) {
    // Offscreen grabbing still renders the widget, so the image can be inspected.
    const QImage shot = w.grab().toImage();
    ASSERT_FALSE(shot.isNull()) << name;
    // The pixel two in from the bottom right corner serves as the background colour; more than 100
    // pixels differing from it count as drawn content.
    const QRgb corner = shot.pixel(shot.width() - 2, shot.height() - 2);
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) differing += shot.pixel(x, y) != corner;
    EXPECT_GT(differing, 100) << name << ": nothing drawn";
    // A file is written only when the variable is set, named after the shot, for example
    // controller_menu.png.
    if (const char* dir = std::getenv("RV_SCREENSHOT_DIR"))
        shot.save(QDir(QString::fromUtf8(dir)).filePath(QString::fromUtf8(name) + ".png"));
}

// Members are built in declaration order: context refers into rig, and the menu and port exist
// before items. The menu is owned by window through its parent. The port is owned by items through
// the unique_ptr, and the raw pointer is kept only for inspection. saved copies the global
// controller tables before the constructor overwrites them, and the destructor restores that copy.
struct Form {
    rvtest::ControlRig rig;
    rv::DriveContext& context = rig.drive;
    QWidget window;
    QMenu* menu = new QMenu(QStringLiteral("Controller(&C)"), &window);
    rv::serial::FakePort* port = new rv::serial::FakePort;
    rv::ControllerMenu items{menu, &window, std::unique_ptr<rv::serial::Port>(port)};
    int changes = 0;
    rv::ControllerTables saved = rv::controllerTables();

    Form() {
        items.Context = &context;
        items.Ports = rig.ports;
        items.Changed = [this] { ++changes; };
        rig.route.LineName = "Line";
        // Fills codes MC000 to MC021; i=3 gives "MC003" and i=15 gives "MC015".
        for (int i = 0; i < 22; ++i) rv::controllerTables().MasconCodes[i] = "MC0" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    }
    ~Form() { rv::controllerTables() = saved; }
};

TEST(ControllerMenu, ItemsInOrderWithTheirCaptions) {
    Form f;
    QStringList captions, names;
    for (QAction* a : f.menu->actions()) {
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        names << a->objectName();
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("標準/RVマスコン(&N)"), QStringLiteral("Windows用電車でGO! コントローラ(&U)"),
                                     QStringLiteral("PS用電車でGO! コントローラ(&M)"), QStringLiteral("-"),
                                     QStringLiteral("デバッグオプション(&D)"), QStringLiteral("RVマスコン（設定）(&P)"),
                                     QStringLiteral("RVマスコン（接続）(&C)")}));
    // The separator has an empty object name, matching the "-" caption.
    EXPECT_EQ(names, (QStringList{"COM11", "COM21", "COM31", "", "debug1", "RVP1", "RVC1"}));
    EXPECT_TRUE(f.items.COM11->isChecked());
    EXPECT_FALSE(f.items.debug1->isChecked());
    // The port stays closed until the connect item is triggered.
    EXPECT_FALSE(f.port->Connected());  // closed when the form is created
    f.menu->popup(QPoint(0, 0));
    screenshot(*f.menu, "controller_menu");
    f.menu->hide();
}

TEST(ControllerMenu, ModesMoveTheCheckMarkAndSurviveANewForm) {
    Form f;
    const struct {
        QAction* item;
        int mode;
    } steps[] = {{f.items.COM21, 1}, {f.items.COM31, 2}, {f.items.COM11, 0}, {f.items.COM31, 2}};
    for (const auto& s : steps) {
        s.item->trigger();
        EXPECT_EQ(f.rig.state.ControllerMode, s.mode);
        for (QAction* a : {f.items.COM11, f.items.COM21, f.items.COM31}) EXPECT_EQ(a->isChecked(), a == s.item);
    }
    // The next drive's form: the mark starts on COM11, the mode stays 2.
    QMenu next;
    // A fresh menu for the next form starts checked on COM11, while the mode kept in the shared
    // rig state stays at 2.
    rv::ControllerMenu again(&next, &f.window, std::make_unique<rv::serial::FakePort>());
    again.Context = &f.context;
    EXPECT_TRUE(again.COM11->isChecked());
    EXPECT_EQ(f.rig.state.ControllerMode, 2);
}

TEST(ControllerMenu, DebugOptionOffRestoresTheLineName) {
    Form f;
    f.items.debug1->trigger();
    EXPECT_TRUE(f.items.debug1->isChecked());
    EXPECT_TRUE(f.context.ControllerDebug);
    rv::displayValues().Caption = "X:1 Y:2";
    f.items.debug1->trigger();
    EXPECT_FALSE(f.context.ControllerDebug);
    // Switching debug off replaces the debug caption with the route's LineName set in Form, and
    // each toggle calls Changed once, giving 2.
    EXPECT_EQ(rv::displayValues().Caption, "Line");
    EXPECT_EQ(f.changes, 2);
}

TEST(ControllerMenu, PortOpensReceivesAndCloses) {
    Form f;
    Boxes boxes;
    f.items.RVC1->trigger();
    ASSERT_TRUE(f.port->Connected());
    // Without setup the port opens at 19200 baud, even parity, 8 data bits, 1 stop bit and no flow
    // control.
    EXPECT_EQ(f.port->openedWith.BaudRate, 19200);
    EXPECT_EQ(f.port->openedWith.Parity, rv::serial::ParityKind::Even);
    EXPECT_EQ(f.port->openedWith.DataBits, 8);
    EXPECT_EQ(f.port->openedWith.StopBits, rv::serial::StopBitsKind::One);
    EXPECT_EQ(f.port->openedWith.FlowControl, rv::serial::FlowControlKind::None);
    // Each received code is shown as the caption and calls Changed. MC003 sets the power handle to
    // 4, and MC019 posts "1".
    f.port->arrive("MC003");
    EXPECT_EQ(f.rig.state.PowerHandle, 4);
    f.port->arrive("MC019");
    EXPECT_EQ(f.rig.posted, std::vector<std::string>{"1"});
    EXPECT_EQ(f.rig.captions, (std::vector<std::string>{"MC003", "MC019"}));
    EXPECT_EQ(f.changes, 2);
    f.items.RVC1->trigger();
    EXPECT_FALSE(f.port->Connected());
    f.items.RVC1->trigger();
    // A port that disappears while connected gives the same disconnect box as closing it, so four
    // boxes arrive in this order.
    f.port->vanish();  // the cable pulled
    EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("Connect to controller."),
                                                 QStringLiteral("Disconnect from controller."),
                                                 QStringLiteral("Connect to controller."),
                                                 QStringLiteral("Disconnect from controller.")}));
}

TEST(ControllerMenu, APortThatDoesNotOpenIsReported) {
    Form f;
    Boxes boxes;
    // The fake's open error text is shown as the box text unchanged, and the port stays closed.
    f.port->refuseOpen = "No such file or directory";
    f.items.RVC1->trigger();
    EXPECT_FALSE(f.port->Connected());
    EXPECT_EQ(boxes.texts, std::vector<QString>{QStringLiteral("No such file or directory")});
}

TEST(ControllerMenu, SetupChangesTheNextOpen) {
    Form f;
    Boxes boxes;
    // Replacing EditPort avoids the real dialog. Returning true accepts the edited settings, which
    // take effect on the next connect.
    f.items.EditPort = [](QWidget*, rv::serial::Port& p) {
        p.settings.Port = "ttyUSB0";
        p.settings.BaudRate = 9600;
        return true;
    };
    f.items.RVP1->trigger();
    f.items.RVC1->trigger();
    EXPECT_EQ(f.port->openedWith.Port, "ttyUSB0");
    EXPECT_EQ(f.port->openedWith.BaudRate, 9600);
}

TEST(PortSetupDialog, ShowsAndReturnsTheSettings) {
    rv::serial::Settings s;
    const std::vector<rv::serial::PortInfo> ports = {{"ttyS0", "16550A"}, {"ttyUSB0", "USB serial"}};
    rv::PortSetupDialog dialog(s, ports);
    // A default Settings shows ttyS0 and 19200 baud, even parity, 8 data bits, 1 stop bit and no
    // flow control.
    EXPECT_EQ(dialog.PortBox->currentText(), QStringLiteral("ttyS0"));
    EXPECT_EQ(dialog.BaudBox->currentText(), QStringLiteral("19200"));
    EXPECT_EQ(dialog.ParityBox->currentText(), QStringLiteral("Even"));
    EXPECT_EQ(dialog.DataBitsBox->currentText(), QStringLiteral("8"));
    EXPECT_EQ(dialog.StopBitsBox->currentText(), QStringLiteral("1"));
    EXPECT_EQ(dialog.FlowBox->currentText(), QStringLiteral("None"));
    dialog.show();
    screenshot(dialog, "port_setup_dialog");

    // The port box accepts text typed in that is not one of the listed ports.
    dialog.PortBox->setCurrentText(QStringLiteral("/dev/ttyACM0"));  // not listed: typed in
    dialog.BaudBox->setCurrentText(QStringLiteral("115200"));
    dialog.ParityBox->setCurrentText(QStringLiteral("None"));
    dialog.DataBitsBox->setCurrentText(QStringLiteral("7"));
    dialog.StopBitsBox->setCurrentText(QStringLiteral("2"));
    // Flow entry at index 1 reads back as Hardware.
    dialog.FlowBox->setCurrentIndex(1);
    const rv::serial::Settings out = dialog.settings();
    EXPECT_EQ(out.Port, "/dev/ttyACM0");
    EXPECT_EQ(out.BaudRate, 115200);
    EXPECT_EQ(out.Parity, rv::serial::ParityKind::None);
    EXPECT_EQ(out.DataBits, 7);
    EXPECT_EQ(out.StopBits, rv::serial::StopBitsKind::Two);
    EXPECT_EQ(out.FlowControl, rv::serial::FlowControlKind::Hardware);

    // A port and a rate the lists lack are still shown as they are.
    s.Port = "ttyXYZ";
    s.BaudRate = 31250;
    rv::PortSetupDialog other(s, ports);
    EXPECT_EQ(other.settings().Port, "ttyXYZ");
    EXPECT_EQ(other.settings().BaudRate, 31250);
}

}  // namespace
