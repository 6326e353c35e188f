// The serial master controller through the system port on a pseudo-terminal
// pair: the controller's bytes move the handles, and a pulled cable closes
// the port between receive events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fakes/serial_fake.h"
#include "platform/serial.h"
#include "simulator/core/input/serial_controller.h"
#include "tests/support/control_rig.h"
#include "tests/support/pty_pair.h"

namespace rv {
namespace {

ControllerTables codes() {
    ControllerTables t;
    for (int i = 0; i < kMasconActionSlots; ++i) t.MasconCodes[i] = "K00" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    return t;
}

// What the driving form hooks onto its port, with a log of the events.
struct Hooked {
    rvtest::ControlRig rig;
    ControllerTables tables = codes();
    std::vector<std::string> log;
    bool lockFreeAtClose = false;

    void hook(serial::Port& port) {
        port.OnAfterOpen = [this] { log.push_back("Connect to controller."); };
        port.OnAfterClose = [this] {
            log.push_back("Disconnect from controller.");
            // The close message would be a modal box: no drive lock may be held.
            lockFreeAtClose = driveMutex().try_lock();
            if (lockFreeAtClose) driveMutex().unlock();
        };
        port.OnRxChar = [this, &port](std::size_t n) { receiveSerial(port, n, rig.c, tables, rig.ports); };
    }
};

TEST(SerialLink, ControllerBytesMoveTheHandlesUntilTheCableIsPulled) {
    rvtest::PtyPair pair;
    ASSERT_EQ(pair.failure(), "");
    auto port = serial::makeSystemPort();
    Hooked h;
    h.hook(*port);
    port->settings.Port = pair.portEnd();
    std::string error;
    ASSERT_TRUE(port->Open(error)) << error;

    // One code per burst, each handled before the next is sent.
    const struct {
        const char* code;
        int power, brake;
    } steps[] = {{"K0002", 3, 0}, {"K0005", 4, 0}, {"K0006", 0, 0}, {"K0010", 0, -4}, {"K0015", 0, -8}, {"K0000", 1, 0}};
    for (const auto& s : steps) {
        const std::size_t seen = h.rig.captions.size();
        ASSERT_TRUE(pair.send(s.code));
        ASSERT_TRUE(rvtest::processEventsUntil([&] { return h.rig.captions.size() > seen; })) << s.code;
        EXPECT_EQ(h.rig.captions.back(), s.code);
        EXPECT_EQ(h.rig.state.PowerHandle, s.power) << s.code;
        EXPECT_EQ(h.rig.state.BrakeHandle, s.brake) << s.code;
    }
    ASSERT_TRUE(pair.send("K0019"));
    ASSERT_TRUE(rvtest::processEventsUntil([&] { return !h.rig.posted.empty(); }));
    EXPECT_EQ(h.rig.posted, std::vector<std::string>{"1"});

    pair.pullAway();
    ASSERT_TRUE(rvtest::processEventsUntil([&] { return !port->Connected(); }));
    EXPECT_EQ(h.log, (std::vector<std::string>{"Connect to controller.", "Disconnect from controller."}));
    EXPECT_TRUE(h.lockFreeAtClose);
    // The handles stay where the last code put them; nothing arrives any more.
    EXPECT_EQ(h.rig.state.PowerHandle, 1);
}

TEST(SerialLink, OutsideBytesNeverLeaveAStaleHandle) {
    serial::FakePort port;
    Hooked h;
    h.hook(port);
    std::string error;
    ASSERT_TRUE(port.Open(error));
    port.arrive("K0003");
    ASSERT_EQ(h.rig.state.PowerHandle, 4);
    // A long line, noise, a code split over two bursts: no handle moves.
    for (const std::string& junk : {std::string(4000, 'K'), std::string("\x80\xff\x01\x02\x03", 5), std::string("K00"),
                                    std::string("07")})
        port.arrive(junk);
    EXPECT_EQ(h.rig.state.PowerHandle, 4);
    EXPECT_EQ(h.rig.state.BrakeHandle, 0);
    EXPECT_EQ(h.rig.captions.size(), 5u);
    port.vanish();
    EXPECT_FALSE(port.Connected());
    port.arrive("K0007");  // nothing comes from a closed port
    EXPECT_EQ(h.rig.state.BrakeHandle, 0);
    EXPECT_EQ(h.log.back(), "Disconnect from controller.");
}

}  // namespace
}  // namespace rv
