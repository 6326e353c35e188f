#include "platform/serial.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>
#include <algorithm>

namespace rv::serial {
namespace {

// Characters of one burst arrive within a few character times of each other
// (one character is about 0.6 ms at 19200 baud); a USB adapter may hand them
// over in pieces. The first piece waits this long for the rest.
constexpr int kGatherMs = 5;

QSerialPort::Parity toQt(ParityKind p) {
    switch (p) {
        case ParityKind::None: return QSerialPort::NoParity;
        case ParityKind::Odd: return QSerialPort::OddParity;
        case ParityKind::Even: return QSerialPort::EvenParity;
        case ParityKind::Mark: return QSerialPort::MarkParity;
        case ParityKind::Space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toQt(StopBitsKind s) {
    switch (s) {
        case StopBitsKind::One: return QSerialPort::OneStop;
        case StopBitsKind::OneAndHalf: return QSerialPort::OneAndHalfStop;
        case StopBitsKind::Two: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

QSerialPort::FlowControl toQt(FlowControlKind f) {
    switch (f) {
        case FlowControlKind::None: return QSerialPort::NoFlowControl;
        case FlowControlKind::Hardware: return QSerialPort::HardwareControl;
        case FlowControlKind::Software: return QSerialPort::SoftwareControl;
    }
    return QSerialPort::NoFlowControl;
}

class SystemPort : public Port {
public:
    SystemPort() {
        gather_.setSingleShot(true);
        gather_.setTimerType(Qt::PreciseTimer);
        gather_.setInterval(kGatherMs);
        QObject::connect(&port_, &QSerialPort::readyRead, &gather_, [this] {
            if (!gather_.isActive()) gather_.start();
        });
        QObject::connect(&gather_, &QTimer::timeout, &gather_, [this] { announce(); });
        QObject::connect(&port_, &QSerialPort::errorOccurred, &gather_, [this](QSerialPort::SerialPortError e) {
            // The device is gone: close later, from the event loop, so that
            // the close and its notification never run inside a handler.
            if (port_.isOpen() && (e == QSerialPort::ResourceError || e == QSerialPort::ReadError))
                QTimer::singleShot(0, &gather_, [this] { Close(); });
        });
    }

    ~SystemPort() override {
        OnAfterClose = nullptr;
        OnRxChar = nullptr;
        port_.close();
    }

    bool Open(std::string& error) override {
        if (port_.isOpen()) return true;
        port_.setPortName(QString::fromStdString(settings.Port));
        port_.setBaudRate(settings.BaudRate);
        port_.setDataBits(static_cast<QSerialPort::DataBits>(settings.DataBits));
        port_.setParity(toQt(settings.Parity));
        port_.setStopBits(toQt(settings.StopBits));
        port_.setFlowControl(toQt(settings.FlowControl));
        if (!port_.open(QIODevice::ReadOnly)) {
            error = port_.errorString().toStdString();
            port_.clearError();
            return false;
        }
        if (settings.FlowControl == FlowControlKind::None) {
            // Not every device has modem lines (a pseudo-terminal has none).
            port_.setDataTerminalReady(false);
            port_.setRequestToSend(false);
        }
        port_.clearError();
        if (OnAfterOpen) OnAfterOpen();
        return true;
    }

    void Close() override {
        if (!port_.isOpen()) return;
        gather_.stop();
        port_.close();
        port_.clearError();
        if (OnAfterClose) OnAfterClose();
    }

    bool Connected() const override { return port_.isOpen(); }

    std::string Read(std::size_t count) override {
        if (!port_.isOpen() || count == 0) return {};
        const QByteArray bytes = port_.read(static_cast<qint64>(count));
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

private:
    void announce() {
        if (!port_.isOpen()) return;
        const auto waiting = static_cast<std::size_t>(std::max<qint64>(port_.bytesAvailable(), 0));
        if (waiting == 0) return;
        // Everything waiting, however much: a line that floods never builds
        // a backlog, and what arrives after a flood starts a notification of
        // its own.
        if (OnRxChar) OnRxChar(waiting);
        else port_.readAll();
        // What the handler left comes next.
        if (port_.isOpen() && port_.bytesAvailable() > 0 && !gather_.isActive()) gather_.start();
    }

    QSerialPort port_;
    QTimer gather_;
};

}  // namespace

const std::vector<std::int32_t>& standardBaudRates() {
    static const std::vector<std::int32_t> rates = {110,   300,   600,   1200,  2400,   4800,  9600,
                                                    14400, 19200, 38400, 57600, 115200};
    return rates;
}

std::unique_ptr<Port> makeSystemPort() { return std::make_unique<SystemPort>(); }

std::vector<PortInfo> availablePorts() {
    std::vector<PortInfo> out;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        out.push_back({info.portName().toStdString(), info.description().toStdString()});
    std::sort(out.begin(), out.end(), [](const PortInfo& a, const PortInfo& b) { return a.Name < b.Name; });
    return out;
}

}  // namespace rv::serial
