// The serial master controller through the system port on a pseudo-terminal
// pair: the controller's bytes move the handles, and a pulled cable closes
// the port between receive events.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/fakes/serial_fake.h"
#include "platform/serial.h"
#include "simulator/core/input/serial_controller.h"
#include "tests/support/captured_log.h"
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
    SerialLineNotes notes;
    std::size_t received = 0;  // characters announced so far

    void hook(serial::Port& port) {
        port.OnAfterOpen = [this] { log.push_back("Connect to controller."); };
        port.OnAfterClose = [this] {
            log.push_back("Disconnect from controller.");
            // The close message would be a modal box: no drive lock may be held.
            lockFreeAtClose = driveMutex().try_lock();
            if (lockFreeAtClose) driveMutex().unlock();
        };
        port.OnRxChar = [this, &port](std::size_t n) {
            received += n;
            receiveSerial(port, n, rig.c, tables, rig.ports, notes);
        };
    }
};

// The system port on a pseudo-terminal pair, hooked as the form hooks it.
struct OnPair {
    rvtest::PtyPair pair;
    std::unique_ptr<serial::Port> port = serial::makeSystemPort();
    Hooked h;
    // Empty when the port is open; otherwise why not.
    std::string open() {
        if (!pair.failure().empty()) return pair.failure();
        h.hook(*port);
        port->settings.Port = pair.portEnd();
        std::string error;
        return port->Open(error) ? "" : error.empty() ? "no open" : error;
    }
};

TEST(SerialLink, ControllerBytesMoveTheHandlesUntilTheCableIsPulled) {
    OnPair on;
    ASSERT_EQ(on.open(), "");
    auto& pair = on.pair;
    auto& port = on.port;
    auto& h = on.h;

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

// A faulty adapter floods the line; the codes the controller sends after the
// flood each arrive on their own and act at once: no backlog is left to hold
// them up, and the flood is said once in the log.
TEST(SerialLink, CodesAfterAFloodActAndTheFloodIsSaidOnce) {
    OnPair on;
    ASSERT_EQ(on.open(), "");
    auto& pair = on.pair;
    auto& port = on.port;
    auto& h = on.h;
    rvtest::CapturedWarnings warnings;

    // About a megabyte of noise, not a multiple of any reading size, sent by
    // its own thread while the port reads.
    std::string flood(1000003, '\0');
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>(i * 7 + 3);
    QElapsedTimer sinceFlood;
    sinceFlood.start();
    ASSERT_TRUE(pair.sendWhileServing(flood)) << "the flood was not taken";
    ASSERT_TRUE(rvtest::processEventsUntil([&] { return h.received >= flood.size(); }));
    const auto floodMs = sinceFlood.elapsed();
    rvtest::processEventsFor(std::chrono::milliseconds(100));

    // Ten codes at least 100 ms apart, each sent once the one before has been
    // read: power 1 to 6, neutral, brake 1 to 3. Each begins a chunk of its own
    // and acts.
    std::size_t total = flood.size();
    QElapsedTimer sinceLast;
    for (int slot = 0; slot < 10; ++slot) {
        const std::string code = h.tables.MasconCodes[slot];
        if (slot > 0) rvtest::processEventsFor(std::chrono::milliseconds(100));
        sinceLast.start();
        ASSERT_TRUE(pair.send(code));
        total += code.size();
        ASSERT_TRUE(rvtest::processEventsUntil([&] { return h.received >= total; })) << code;
        EXPECT_EQ(h.rig.captions.back(), code);
    }
    const auto lastMs = sinceLast.elapsed();
    EXPECT_EQ(h.received, total);
    EXPECT_EQ(h.rig.state.PowerHandle, 0);
    EXPECT_EQ(h.rig.state.BrakeHandle, -3) << "the last code holds the handles where it put them";
    for (const auto& caption : h.rig.captions) EXPECT_LE(caption.size(), kSerialCaptionMax);
    RecordProperty("flood_read_ms", static_cast<int>(floodMs));
    RecordProperty("last_code_to_handle_ms", static_cast<int>(lastMs));
    std::printf("the flood was read %lld ms after it began; the last code moved the handle %lld ms after it was "
                "sent\n",
                static_cast<long long>(floodMs), static_cast<long long>(lastMs));

    const QStringList said = warnings.texts.filter("more than a controller sends");
    ASSERT_EQ(said.size(), 1) << warnings.texts.join("\n").toStdString();
    EXPECT_TRUE(said[0].contains(QString::fromStdString(pair.portEnd()))) << said[0].toStdString();
}

TEST(SerialLink, OutsideBytesNeverLeaveAStaleHandle) {
    serial::FakePort port;
    Hooked h;
    h.hook(port);
    std::string error;
    ASSERT_TRUE(port.Open(error));
    port.arrive("K0003");
    ASSERT_EQ(h.rig.state.PowerHandle, 4);
    // Long lines, noise, a code split over two bursts: no handle moves.
    rvtest::CapturedWarnings warnings;
    for (const std::string& junk : {std::string(4000, 'K'), std::string("\x80\xff\x01\x02\x03", 5), std::string("K00"),
                                    std::string("07"), std::string(kControllerChunkMax + 1, 'x')})
        port.arrive(junk);
    EXPECT_EQ(h.rig.state.PowerHandle, 4);
    EXPECT_EQ(h.rig.state.BrakeHandle, 0);
    ASSERT_EQ(h.rig.captions.size(), 6u);
    EXPECT_EQ(h.rig.captions[1], std::string(kSerialCaptionMax, 'K')) << "the caption shows the start";
    EXPECT_EQ(warnings.texts.filter("4000 characters arrived at once, more than a controller sends").size(), 1);
    EXPECT_EQ(warnings.texts.filter("more than a controller sends").size(), 1) << "said once";
    port.vanish();
    EXPECT_FALSE(port.Connected());
    port.arrive("K0007");  // nothing comes from a closed port
    EXPECT_EQ(h.rig.state.BrakeHandle, 0);
    EXPECT_EQ(h.log.back(), "Disconnect from controller.");
}

}  // namespace
}  // namespace rv
