// The system serial port on a pseudo-terminal pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "tests/support/pty_pair.h"

namespace {

using rvtest::processEventsUntil;

struct Events {
    std::vector<std::string> log;
    std::string received;
    void attach(rv::serial::Port& port) {
        port.OnAfterOpen = [this] { log.push_back("open"); };
        port.OnAfterClose = [this] { log.push_back("close"); };
        port.OnRxChar = [this, &port](std::size_t n) {
            const std::string chunk = port.Read(n);
            log.push_back("rx " + chunk);
            received += chunk;
        };
    }
};

// A system port on the pair's end, with its events logged.
struct OnPair {
    rvtest::PtyPair pair;
    std::unique_ptr<rv::serial::Port> port = rv::serial::makeSystemPort();
    Events events;
    std::string error;
    bool open() {
        events.attach(*port);
        port->settings.Port = pair.portEnd();
        return pair.failure().empty() && port->Open(error);
    }
};

TEST(SerialPort, OpensWithTheControllerLineSettings) {
    OnPair on;
    ASSERT_TRUE(on.open()) << on.pair.failure() << on.error;
    EXPECT_TRUE(on.port->Connected());
    EXPECT_EQ(on.events.log, std::vector<std::string>{"open"});

    // The line as the system sees it: 19200 baud, 8 data bits, one stop bit,
    // no flow control. (A pseudo-terminal keeps no parity: the system clears
    // it, so even parity cannot be seen here.)
    const int fd = ::open(on.pair.portEnd().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));

    on.port->Close();
    EXPECT_FALSE(on.port->Connected());
    EXPECT_EQ(on.events.log, (std::vector<std::string>{"open", "close"}));
    on.port->Close();  // closing a closed port says nothing
    EXPECT_EQ(on.events.log.size(), 2u);
}

TEST(SerialPort, ReceivesBurstsAndClosesWhenThePairIsPulledAway) {
    OnPair on;
    ASSERT_TRUE(on.open()) << on.pair.failure() << on.error;

    ASSERT_TRUE(on.pair.send("MC003"));
    ASSERT_TRUE(processEventsUntil([&] { return on.events.received == "MC003"; })) << on.events.received;
    EXPECT_EQ(on.events.log.back(), "rx MC003");  // one burst, one notification
    ASSERT_TRUE(on.pair.send(std::string(1000, 'x')));
    ASSERT_TRUE(processEventsUntil([&] { return on.events.received.size() == 1005; }));

    on.pair.pullAway();
    ASSERT_TRUE(processEventsUntil([&] { return !on.port->Connected(); }));
    EXPECT_EQ(on.events.log.back(), "close");
}

// However much arrives, one notification announces all of it: after reading
// the announced count nothing is left waiting, so no backlog ever builds.
TEST(SerialPort, ANotificationAnnouncesEverythingWaiting) {
    OnPair on;
    ASSERT_TRUE(on.open()) << on.pair.failure() << on.error;
    std::size_t received = 0, notifications = 0, leftOver = 0;
    on.port->OnRxChar = [&](std::size_t n) {
        ++notifications;
        received += on.port->Read(n).size();
        leftOver += on.port->Read(std::size_t(1) << 30).size();
    };
    const std::string flood(1000003, '\x5a');
    ASSERT_TRUE(on.pair.sendWhileServing(flood));
    ASSERT_TRUE(processEventsUntil([&] { return received + leftOver == flood.size(); }))
        << received << " of " << flood.size();
    EXPECT_EQ(leftOver, 0u) << "characters left waiting after " << notifications << " notifications";
}

TEST(SerialPort, APortThatIsNotThereDoesNotOpen) {
    rvtest::TempDir dir;
    auto port = rv::serial::makeSystemPort();
    Events events;
    events.attach(*port);
    port->settings.Port = (dir.path() / "missing").string();
    std::string error;
    EXPECT_FALSE(port->Open(error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(port->Connected());
    EXPECT_TRUE(events.log.empty());
}

}  // namespace
