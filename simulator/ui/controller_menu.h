#pragma once
// The driving form's Controller menu and the serial master controller's
// port: which controller family the display tick polls, the console
// controller's debug caption, the port's setup dialog, and opening and
// closing the port. The form builds the menu's caption and place in the bar
// and hands the menu over; each new form starts with the check mark on the
// keyboard and serial item, whatever the mode is.
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "platform/serial.h"
#include "simulator/core/drive_context.h"
#include "simulator/core/input/controller_ports.h"
#include "simulator/core/input/serial_controller.h"

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace rv {

class ControllerMenu : public QObject {
public:
    // Adds the items to `menu`; `form` is the parent of the messages and the
    // dialog. Without a port, the system's serial port is used.
    ControllerMenu(QMenu* menu, QWidget* form, std::unique_ptr<serial::Port> port = nullptr);
    ~ControllerMenu() override;

    // The drive the items act on (the form's, once loaded); null: none yet.
    DriveContext* Context = nullptr;
    // Keys the serial controller posts and the value window's caption.
    ControllerPorts Ports;
    // After the menu or the serial controller changed what the form shows
    // (handles, caption).
    std::function<void()> Changed;
    // The port's setup dialog; the default shows PortSetupDialog.
    std::function<bool(QWidget* parent, serial::Port& port)> EditPort;

    void COM11Click();
    void COM21Click();
    void COM31Click();
    void debug1Click();
    void RVP1Click();
    void RVC1Click();
    void COMopen();
    void COMclose();
    void RxChar(std::size_t Count);

    serial::Port& ComPort1() { return *port_; }

    QAction* COM11;
    QAction* COM21;
    QAction* COM31;
    QAction* debug1;
    QAction* RVP1;
    QAction* RVC1;

private:
    void chooseMode(QAction* item, std::int32_t mode);

    QWidget* form_;
    QActionGroup* modes_;
    std::unique_ptr<serial::Port> port_;
    SerialLineNotes lineNotes_;  // of the port's current opening
};

}  // namespace rv
