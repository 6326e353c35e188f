#pragma once
// The serial port layer: a port with its line settings, open and close, a
// connected state, a receive notification with the number of characters
// waiting, and reading them. Nothing is ever written to the line.
//
// Notifications come on the thread that created the port (the main thread)
// from its event loop, never from inside one of the port's own calls except
// the open and close notifications of Open and Close. A port that goes away
// while open (a cable or adapter pulled out) closes itself from the event loop
// later, with its close notification.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rv::serial {

enum class ParityKind { None, Odd, Even, Mark, Space };
enum class StopBitsKind { One, OneAndHalf, Two };
// Hardware: RTS and CTS; Software: XON and XOFF.
enum class FlowControlKind { None, Hardware, Software };

struct Settings {
    // The system's name of the port ("ttyS0", "ttyUSB0") or a device path.
    std::string Port = "ttyS0";
    std::int32_t BaudRate = 19200;
    ParityKind Parity = ParityKind::Even;
    std::int32_t DataBits = 8;
    StopBitsKind StopBits = StopBitsKind::One;
    // None also means DTR and RTS off.
    FlowControlKind FlowControl = FlowControlKind::None;
};

// A serial port the system has.
struct PortInfo {
    std::string Name;         // "ttyUSB0"
    std::string Description;  // what the system says it is; may be empty
};

// The baud rates the setup dialog offers.
const std::vector<std::int32_t>& standardBaudRates();

class Port {
public:
    virtual ~Port() = default;

    // Settings take effect at the next Open.
    Settings settings;

    // Opens the port with the settings; on success OnAfterOpen runs before
    // Open returns. On failure returns false and `error` says why (UTF-8).
    virtual bool Open(std::string& error) = 0;
    // Closes an open port; OnAfterClose runs before Close returns. Does
    // nothing when the port is closed.
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    // Reads up to `count` waiting characters.
    virtual std::string Read(std::size_t count) = 0;

    // Characters have arrived: the number waiting.
    std::function<void(std::size_t count)> OnRxChar;
    std::function<void()> OnAfterOpen;
    std::function<void()> OnAfterClose;
};

// A port on the system's serial ports (QSerialPort). Characters that arrive
// close together (within a few character times) are announced as one
// notification, as one burst from the controller; a notification announces
// every character waiting.
std::unique_ptr<Port> makeSystemPort();

// The serial ports the system has, by name.
std::vector<PortInfo> availablePorts();

}  // namespace rv::serial
