#pragma once
// A serial port for tests: the test delivers the characters that arrive,
// refuses an open, or pulls the port away.
#include <string>

#include "platform/serial.h"

namespace rv::serial {

class FakePort : public Port {
public:
    bool Open(std::string& error) override;
    void Close() override;
    bool Connected() const override { return open_; }
    std::string Read(std::size_t count) override;

    // Characters arrive: they wait, and the receive notification runs with
    // the number waiting. Nothing arrives on a closed port.
    void arrive(const std::string& bytes);
    // The device goes away: an open port closes, with its notification.
    void vanish();

    // When set, Open fails with this text.
    std::string refuseOpen;
    // The settings of the last successful open.
    Settings openedWith;
    int opens = 0;

private:
    bool open_ = false;
    std::string waiting_;
};

}  // namespace rv::serial
