/*
 * Builds a form of combo boxes from a serial::Settings and the system's port list, with one row
 * each for port, baud rate, data bits, stop bits, parity and flow control. Every box except the
 * port box stores each choice's value as int item data. selectData() picks the item matching the
 * starting setting, and settings() reads the current items' data back into a fresh Settings.
 * editPortSettings() shows the dialog modally and copies the result into the port only when the
 * dialog is accepted.
 */
#include "simulator/ui/port_setup_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace rv {
namespace {

// findData matches the value cast to int. A value with no matching item leaves the first item
// current; for example, DataBits 9 shows 5, and settings() then returns 5.
template <typename T>
void selectData(QComboBox* box, T value) {
    const int i = box->findData(static_cast<int>(value));
    if (i >= 0) box->setCurrentIndex(i);
}

template <typename T>
T dataOf(const QComboBox* box) {
    return static_cast<T>(box->currentData().toInt());
}

}  // namespace

PortSetupDialog::PortSetupDialog(const serial::Settings& s, const std::vector<serial::PortInfo>& ports,
                                 QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Port settings"));
    auto* form = new QFormLayout(this);

    PortBox = new QComboBox(this);
    PortBox->setObjectName(QStringLiteral("PortBox"));
    PortBox->setEditable(true);  // a device the system does not list can be typed in
    for (const serial::PortInfo& p : ports) {
        PortBox->addItem(QString::fromStdString(p.Name));
        // The port's description becomes the item's tooltip.
        PortBox->setItemData(PortBox->count() - 1, QString::fromStdString(p.Description), Qt::ToolTipRole);
    }
    const QString current = QString::fromStdString(s.Port);
    // A current port name that the system does not list is put at the top, so the dialog still
    // shows it.
    if (PortBox->findText(current) < 0) PortBox->insertItem(0, current);
    // After the insert above, findText always finds the current name.
    PortBox->setCurrentIndex(PortBox->findText(current));
    form->addRow(QStringLiteral("Port"), PortBox);

    BaudBox = new QComboBox(this);
    BaudBox->setObjectName(QStringLiteral("BaudBox"));
    std::vector<std::int32_t> rates = serial::standardBaudRates();
    // A positive rate outside the standard list is added and the list is re-sorted, so a rate such
    // as 250000 appears in order. A rate of zero or below is not added; selectData then finds
    // nothing and the first rate stays selected.
    if (std::find(rates.begin(), rates.end(), s.BaudRate) == rates.end() && s.BaudRate > 0) {
        rates.push_back(s.BaudRate);
        std::sort(rates.begin(), rates.end());
    }
    for (std::int32_t r : rates) BaudBox->addItem(QString::number(r), r);
    selectData(BaudBox, s.BaudRate);
    form->addRow(QStringLiteral("Baud rate"), BaudBox);

    DataBitsBox = new QComboBox(this);
    DataBitsBox->setObjectName(QStringLiteral("DataBitsBox"));
    // Only 5 to 8 data bits are offered.
    for (int bits = 5; bits <= 8; ++bits) DataBitsBox->addItem(QString::number(bits), bits);
    selectData(DataBitsBox, s.DataBits);
    form->addRow(QStringLiteral("Data bits"), DataBitsBox);

    StopBitsBox = new QComboBox(this);
    StopBitsBox->setObjectName(QStringLiteral("StopBitsBox"));
    StopBitsBox->addItem(QStringLiteral("1"), static_cast<int>(serial::StopBitsKind::One));
    StopBitsBox->addItem(QStringLiteral("1.5"), static_cast<int>(serial::StopBitsKind::OneAndHalf));
    StopBitsBox->addItem(QStringLiteral("2"), static_cast<int>(serial::StopBitsKind::Two));
    selectData(StopBitsBox, s.StopBits);
    form->addRow(QStringLiteral("Stop bits"), StopBitsBox);

    ParityBox = new QComboBox(this);
    ParityBox->setObjectName(QStringLiteral("ParityBox"));
    ParityBox->addItem(QStringLiteral("None"), static_cast<int>(serial::ParityKind::None));
    ParityBox->addItem(QStringLiteral("Odd"), static_cast<int>(serial::ParityKind::Odd));
    ParityBox->addItem(QStringLiteral("Even"), static_cast<int>(serial::ParityKind::Even));
    ParityBox->addItem(QStringLiteral("Mark"), static_cast<int>(serial::ParityKind::Mark));
    ParityBox->addItem(QStringLiteral("Space"), static_cast<int>(serial::ParityKind::Space));
    selectData(ParityBox, s.Parity);
    form->addRow(QStringLiteral("Parity"), ParityBox);

    FlowBox = new QComboBox(this);
    FlowBox->setObjectName(QStringLiteral("FlowBox"));
    FlowBox->addItem(QStringLiteral("None"), static_cast<int>(serial::FlowControlKind::None));
    FlowBox->addItem(QStringLiteral("Hardware (RTS/CTS)"), static_cast<int>(serial::FlowControlKind::Hardware));
    FlowBox->addItem(QStringLiteral("Software (XON/XOFF)"), static_cast<int>(serial::FlowControlKind::Software));
    selectData(FlowBox, s.FlowControl);
    form->addRow(QStringLiteral("Flow control"), FlowBox);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(Buttons);
}

serial::Settings PortSetupDialog::settings() const {
    serial::Settings s;
    // The port is read from the text, not from item data, so a typed name is taken; trimming drops
    // stray spaces around it.
    s.Port = PortBox->currentText().trimmed().toStdString();
    // The rate comes from the item data; the box is not editable, so this is always one of the
    // listed rates.
    s.BaudRate = BaudBox->currentData().toInt();
    s.DataBits = DataBitsBox->currentData().toInt();
    s.StopBits = dataOf<serial::StopBitsKind>(StopBitsBox);
    s.Parity = dataOf<serial::ParityKind>(ParityBox);
    s.FlowControl = dataOf<serial::FlowControlKind>(FlowBox);
    return s;
}

bool editPortSettings(QWidget* parent, serial::Port& port) {
    PortSetupDialog dialog(port.settings, serial::availablePorts(), parent);
    // When the dialog is cancelled or closed, the port's settings are left unchanged.
    if (dialog.exec() != QDialog::Accepted) return false;
    port.settings = dialog.settings();
    return true;
}

}  // namespace rv
