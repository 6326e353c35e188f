/*
 * Checks how the serial master controller's received bytes become drive actions.
 * `matchingMasconSlots` compares a chunk's leading bytes with each code slot. `RxChar` acts on
 * every matching slot: it moves the power and brake handles, sets the reverser, plays the
 * emergency sound or posts a key. On each call it also clears the vigilance count, stops the
 * emergency ring and captions the value window with the chunk. Each case builds a fresh
 * `ControlRig`, sets the state, calls `RxChar` once and checks the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/core/input/serial_controller.h"
#include "tests/support/control_rig.h"

namespace rv {
namespace {

using rvtest::ControlRig;

// Codes as a controller's "mascon.dat" lists them: "K0000" to "K0021".
ControllerTables kCodes() {
    ControllerTables t;
    // Pads to two digits: i = 7 gives "K0007", i = 12 gives "K0012".
    for (int i = 0; i < kMasconActionSlots; ++i) t.MasconCodes[i] = "K00" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    return t;
}

TEST(SerialControllerMatch, FirstFiveBytesAgainstEverySlot) {
    std::array<std::string, kMasconCodeSlots> codes{};
    codes[0] = "ABCDE";
    codes[1] = "AB";
    codes[2] = "";
    codes[3] = "ABCDE";  // the same code twice: both match
    codes[22] = "ABCDE"; // slots past 21 have no meaning
    codes[4] = "AB\x83\x41";
    struct Case {
        const char* name;
        std::string chunk;
        std::vector<int> slots;
    } cases[] = {
        {"five bytes", "ABCDE", {0, 3}},
        {"longer chunk starts with the code", "ABCDEXYZ", {0, 3}},
        {"short code only as the whole chunk", "AB", {1}},
        {"short code is not a prefix match", "ABC", {}},
        {"code not at the start", "xABCDE", {}},
        {"empty chunk matches empty slots only", "", {2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"CP932 bytes compare as bytes", "AB\x83\x41", {4}},
        {"blank is part of the code", "AB ", {}},
    };
    // Slot 22 holds "ABCDE" but never shows up, and empty slots past 21 are not matched by the
    // empty chunk, so matching only scans slots 0 to 21 and reports them in ascending order.
    for (const Case& c : cases) EXPECT_EQ(matchingMasconSlots(c.chunk, codes), c.slots) << c.name;
}

struct RxCase {
    const char* name;
    std::string chunk;
    // Turned into `Fixed` by `kFixedScale` below, so a negative value tests the speed's size in
    // either direction.
    long double speed;  // km/h
    int power, brake, reverser;
    // True only when the power, brake and sap delays were all armed; only handle-moving codes arm
    // them.
    bool armed;
    std::vector<int> played;
    std::vector<std::string> posted;
};

// Power starts at 2, so "power 1" proves a code sets the notch outright rather than stepping it.
// The reverser acts at 0.8 and at -1 km/h but not at 1.5.
TEST(SerialControllerRxChar, CodesMoveHandlesReverserAndPostKeys) {
    // [Power] 4, [Brake] 8; before each chunk: power 2, brake 0, reverser 1.
    const RxCase cases[] = {
        {"power 1", "K0000", 0, 1, 0, 1, true, {}, {}},
        {"power 4", "K0003", 0, 4, 0, 1, true, {}, {}},
        {"power 6 clamps to 4", "K0005", 0, 4, 0, 1, true, {}, {}},
        {"only the first five bytes count", "K0003XYZ", 0, 4, 0, 1, true, {}, {}},
        {"neutral", "K0006", 0, 0, 0, 1, true, {}, {}},
        {"brake 1", "K0007", 0, 0, -1, 1, true, {}, {}},
        {"brake 8", "K0014", 0, 0, -8, 1, true, {}, {}},
        {"emergency plays its sound", "K0015", 0, 0, -8, 1, true, {rvtest::kRigEB}, {}},
        {"reverser back at rest", "K0018", 0.8L, 2, 0, -1, false, {}, {}},
        {"reverser neutral at exactly 1 km/h", "K0017", -1, 2, 0, 0, false, {}, {}},
        {"reverser ignored at 1.5 km/h", "K0018", 1.5L, 2, 0, 1, false, {}, {}},
        {"button posts 1", "K0019", 0, 2, 0, 1, false, {}, {"1"}},
        {"button posts 3", "K0020", 0, 2, 0, 1, false, {}, {"3"}},
        {"button posts 7", "K0021", 0, 2, 0, 1, false, {}, {"7"}},
        {"a short chunk matches nothing", "K000", 0, 2, 0, 1, false, {}, {}},
        {"a code not at the start matches nothing", "XK0003", 0, 2, 0, 1, false, {}, {}},
        {"two codes in one chunk: only the first", "K0003K0007", 0, 4, 0, 1, true, {}, {}},
        {"noise", "\xff\x01garbage that goes on and on", 0, 2, 0, 1, false, {}, {}},
    };
    const ControllerTables tables = kCodes();
    for (const RxCase& k : cases) {
        ControlRig r;
        r.state.PowerHandle = 2;
        r.state.Reverser = 1;
        r.state.Speed = static_cast<Fixed>(k.speed * kFixedScale);
        // Nonzero so that the reset to 0 checked below is visible.
        r.state.VigilanceTicks = 50;
        RxChar(r.c, tables, k.chunk, r.ports);
        EXPECT_EQ(r.state.PowerHandle, k.power) << k.name;
        EXPECT_EQ(r.state.BrakeHandle, k.brake) << k.name;
        EXPECT_EQ(r.state.Reverser, k.reverser) << k.name;
        EXPECT_EQ(r.state.PowerDelayArmed && r.state.BrakeDelayArmed && r.state.SapDelayArmed, k.armed) << k.name;
        EXPECT_EQ(r.sounds.played, k.played) << k.name;
        EXPECT_EQ(r.posted, k.posted) << k.name;
        // Every chunk: the vigilance reset and the value window's caption.
        EXPECT_EQ(r.state.VigilanceTicks, 0) << k.name;
        // The emergency ring is stopped on every chunk, even noise that matches nothing.
        EXPECT_EQ(r.sounds.stopped.front(), rvtest::kRigEBring) << k.name;
        EXPECT_EQ(r.captions, std::vector<std::string>{k.chunk}) << k.name;
    }
}

// Slots act in order: power 3 from slot 2, then brake 3 from slot 9 drops power to 0, then slot 20
// posts "3".
TEST(SerialControllerRxChar, EveryMatchingSlotActsInSlotOrder) {
    ControllerTables t = kCodes();
    t.MasconCodes[2] = "DUP01";   // power 3
    t.MasconCodes[9] = "DUP01";   // brake 3
    t.MasconCodes[20] = "DUP01";  // posts "3"
    ControlRig r;
    RxChar(r.c, t, "DUP01", r.ports);
    EXPECT_EQ(r.state.PowerHandle, 0);
    EXPECT_EQ(r.state.BrakeHandle, -3);
    EXPECT_EQ(r.posted, std::vector<std::string>{"3"});
}

// With a four-notch brake, emergency gives -4 rather than -8. The panel lamp takes picture 4, and
// the labels refresh after each chunk.
TEST(SerialControllerRxChar, EmergencyOnAFourNotchBrakeAndTheHandleDisplay) {
    ControlRig r(4, 4);
    r.c.NotchImageBCount = 5;
    RxChar(r.c, kCodes(), "K0015", r.ports);
    EXPECT_EQ(r.state.BrakeHandle, -4);
    EXPECT_EQ(r.labels.BrakeLabel, "EB");  // the handle display refreshed
    EXPECT_EQ(r.panel.Lamp_B.PictureIndex, 4);
    RxChar(r.c, kCodes(), "K0003", r.ports);
    EXPECT_EQ(r.labels.PowerLabel, "P4");
    EXPECT_EQ(r.labels.BrakeLabel, "N");
}

// `matchingMasconSlots` would report every empty slot for an empty chunk, but `RxChar` acts on
// none of them. Only the caption is still shown.
TEST(SerialControllerRxChar, AnEmptyChunkSetsOffNoEmptySlot) {
    ControllerTables t;  // a first drive whose "mascon.dat" was missing: every slot empty
    ControlRig r;
    r.state.PowerHandle = 2;
    RxChar(r.c, t, "", r.ports);
    EXPECT_EQ(r.state.PowerHandle, 2);
    EXPECT_EQ(r.state.BrakeHandle, 0);
    EXPECT_TRUE(r.sounds.played.empty());
    EXPECT_TRUE(r.posted.empty());
    EXPECT_EQ(r.captions, std::vector<std::string>{""});
}

}  // namespace
}  // namespace rv
