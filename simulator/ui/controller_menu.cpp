/*
 * Builds the Controller menu's items and binds them to the drive and to the serial port the menu
 * owns. The three mode items form one exclusive group; the chosen mode goes to the drive state's
 * ControllerMode under the drive lock. The debug item toggles the console controller's debug
 * caption, and the last two items edit the port and open or close it. The port's open, close and
 * receive callbacks lead back into the menu, which passes received characters to the serial
 * decoder and then calls Changed so the form redraws.
 */
#include "simulator/ui/controller_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <mutex>

#include "simulator/core/display_tick.h"
#include "simulator/core/files/controller_tables.h"
#include "simulator/ui/message_box.h"
#include "simulator/ui/port_setup_dialog.h"

namespace rv {

ControllerMenu::ControllerMenu(QMenu* menu, QWidget* form, std::unique_ptr<serial::Port> port)
    : QObject(menu), form_(form), port_(port ? std::move(port) : serial::makeSystemPort()) {
    EditPort = [](QWidget* parent, serial::Port& p) { return editPortSettings(parent, p); };
    // The helper captures the menu by reference, so it is used only inside the constructor. Each
    // item calls its handler through a member pointer.
    auto item = [&](const char* name, const char* caption, void (ControllerMenu::*handler)()) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromUtf8(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    modes_ = new QActionGroup(this);
    COM11 = item("COM11", "標準/RVマスコン(&N)", &ControllerMenu::COM11Click);
    COM21 = item("COM21", "Windows用電車でGO! コントローラ(&U)", &ControllerMenu::COM21Click);
    COM31 = item("COM31", "PS用電車でGO! コントローラ(&M)", &ControllerMenu::COM31Click);
    for (QAction* a : {COM11, COM21, COM31}) {
        a->setCheckable(true);
        modes_->addAction(a);
    }
    // The mark starts on mode 0, whatever mode the drive holds.
    COM11->setChecked(true);
    menu->addSeparator();
    debug1 = item("debug1", "デバッグオプション(&D)", &ControllerMenu::debug1Click);
    debug1->setCheckable(true);
    RVP1 = item("RVP1", "RVマスコン（設定）(&P)", &ControllerMenu::RVP1Click);
    RVC1 = item("RVC1", "RVマスコン（接続）(&C)", &ControllerMenu::RVC1Click);

    port_->OnAfterOpen = [this] { COMopen(); };
    port_->OnAfterClose = [this] { COMclose(); };
    port_->OnRxChar = [this](std::size_t n) { RxChar(n); };
}

ControllerMenu::~ControllerMenu() {
    // Both callbacks are cleared before the close, so closing shows no disconnect message and
    // passes no characters to a menu being destroyed.
    port_->OnAfterClose = nullptr;
    port_->OnRxChar = nullptr;
    port_->Close();
}

void ControllerMenu::chooseMode(QAction* item, std::int32_t mode) {
    item->setChecked(true);
    // Without a drive only the check mark moves. Mode 0, 1 or 2 reaches the state only under the
    // drive lock.
    if (!Context) return;
    std::lock_guard lock(driveMutex());
    Context->State.ControllerMode = mode;
}

void ControllerMenu::COM11Click() { chooseMode(COM11, 0); }
void ControllerMenu::COM21Click() { chooseMode(COM21, 1); }
void ControllerMenu::COM31Click() { chooseMode(COM31, 2); }

void ControllerMenu::debug1Click() {
    // A triggered checkable item has already toggled its mark.
    const bool on = debug1->isChecked();
    if (!Context) return;
    {
        std::lock_guard lock(driveMutex());
        Context->ControllerDebug = on;
        // Turning the option off puts the route's line name back as the caption.
        if (!on) displayValues().Caption = Context->Route.LineName;
    }
    if (Changed) Changed();
}

void ControllerMenu::RVP1Click() {
    if (EditPort) EditPort(form_, *port_);
}

void ControllerMenu::RVC1Click() {
    // One item both connects and disconnects: an open port is closed; otherwise an open that fails
    // shows the port's error text.
    if (port_->Connected()) {
        port_->Close();
        return;
    }
    std::string error;
    if (!port_->Open(error)) showMessageBox(form_, MessageKind::Error, QString::fromStdString(error));
}

void ControllerMenu::COMopen() {
    // Each opening starts with fresh line notes, so decoding carries nothing over from an earlier
    // connection.
    lineNotes_ = {};
    showMessageBox(form_, MessageKind::Information, QStringLiteral("Connect to controller."));
}

void ControllerMenu::COMclose() {
    showMessageBox(form_, MessageKind::Information, QStringLiteral("Disconnect from controller."));
}

void ControllerMenu::RxChar(std::size_t Count) {
    if (!Context || !Context->Controls) {
        port_->Read(Count);  // no drive to act on: the characters are dropped
        return;
    }
    receiveSerial(*port_, Count, *Context->Controls, controllerTables(), Ports, lineNotes_);
    if (Changed) Changed();
}

}  // namespace rv
