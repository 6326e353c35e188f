#pragma once
// The serial port's setup dialog: the port among those the system has (or a
// name typed in), baud rate, data bits, stop bits, parity and flow control.
#include <QDialog>
#include <vector>

#include "platform/serial.h"

class QComboBox;
class QDialogButtonBox;

namespace rv {

class PortSetupDialog : public QDialog {
public:
    PortSetupDialog(const serial::Settings& settings, const std::vector<serial::PortInfo>& ports,
                    QWidget* parent = nullptr);

    // The settings as the dialog shows them.
    serial::Settings settings() const;

    QComboBox* PortBox;
    QComboBox* BaudBox;
    QComboBox* DataBitsBox;
    QComboBox* StopBitsBox;
    QComboBox* ParityBox;
    QComboBox* FlowBox;
    QDialogButtonBox* Buttons;
};

// Shows the dialog for the port's settings; on OK they become the port's,
// taking effect at its next open. Returns whether they were taken.
bool editPortSettings(QWidget* parent, serial::Port& port);

}  // namespace rv
