/*
 * Drives the cab key handlers (AsciiDown, keydowns, WheelU and WheelD), the handle display update
 * masconupdate, and Door_operate against a ControlRig whose state, panel, labels, sound recorder
 * and posted keys can all be inspected. The Rig gives each key sound a channel of its own and sets
 * the label texts, so a test can compare the played and stopped channel lists in order. Each case
 * builds a fresh Rig, sets whatever state it needs, sends keys or calls the update, and then
 * checks the handle positions, delay flags, sounds, labels, notch pictures and posted keys.
 * Table-driven cases carry their name or key into each failure message.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "simulator/core/cab/handle_display.h"
#include "simulator/core/cab/key_controls.h"
#include "simulator/core/sound/sound_loading.h"
#include "platform/text.h"
#include "tests/support/control_rig.h"

namespace rv {
namespace {

// Turns an F-key number into a virtual key: fkey(3) is kVkF1 + 2.
std::uint16_t fkey(int n) { return static_cast<std::uint16_t>(kVkF1 + n - 1); }

// Channels of the fixture vehicle.
enum : int { kBr1 = 1, kBr2, kEB, kEBring, kHorn, kHorn2, kBuzz1, kBuzz2, kAts1, kAts2, kDoorOpen, kDoorClose };

// The control rig with every sound of the keys on a channel of its own; the
// call-outs have no waves (a clip they queue is dropped), and the Enter key
// that a call-out posts lands in `posted`.
struct Rig : rvtest::ControlRig {
    // drive.Waves points here, so the call-outs look up their clips in these slots, which are left
    // empty.
    DriveWaveSlots waves;

    // Defaults are one handle (0), no hold position, brake type 1, 8 brake notches and 5 power
    // notches. Brake handle -8 is then emergency and -7 is the last service notch.
    explicit Rig(int handle = 0, int hold = 0, int brakeType = 1, int brake = 8, int power = 5)
        : ControlRig(power, brake) {
        vehicle.Handle = handle;
        vehicle.Hold = hold;
        vehicle.BrakeType = brakeType;
        SoundNumbers& n = vehicle.Sounds;
        n.Sound_br1 = kBr1; n.Sound_br2 = kBr2; n.Sound_EB = kEB; n.Sound_EBring = kEBring;
        n.Sound_Horn = kHorn; n.Sound_Horn2 = kHorn2; n.Buzzer = {kBuzz1, kBuzz2};
        n.Sound_Ats1 = kAts1; n.Sound_Ats2 = kAts2; n.Sound_DoorOpen = kDoorOpen; n.Sound_DoorClose = kDoorClose;
        strings.EB = "EB"; strings.Neut = "N"; strings.Neut2 = "N2"; strings.Apply = "APP";
        strings.Hold = "LAP"; strings.Maintain = "RUN"; strings.Hold2 = "HOLD";
        strings.Forward = "FWD"; strings.Neutral = "NEU"; strings.Reverse = "REV";
        // One brake picture per notch, plus neutral, plus the hold position if there is one. For
        // example, 8 brakes with hold give 10 pictures, indexed 0 to 9, and EB shows picture 9.
        c.NotchImageBCount = brake + 1 + hold;
        drive.Waves = &waves;
        // Routes posted keys into the rig, so a call-out's Enter key can be checked in `posted`.
        drive.PostKey = ports.PostKey;
    }
    // Sends each character as one ASCII key-down, in order, so a string reads as a sequence of key
    // presses.
    void type(const std::string& keys) {
        for (char k : keys) AsciiDown(c, k);
    }
};

// One key sequence and the handle state it must leave. A negative brake is a brake notch, and
// holdEngaged marks the hold position at brake 0.
struct HandleCase {
    const char* name;
    int handle, hold;
    std::string keys;
    int power, brake;
    bool holdEngaged;
};

TEST(KeyControlsHandles, KeySequencesGiveHandlePositions) {
    const HandleCase cases[] = {
        {"hold: first a enters hold", 0, 1, "a", 0, 0, true},
        {"hold: second a gives B1", 0, 1, "aa", 0, -1, false},
        {"hold: third a gives B2", 0, 1, "aaa", 0, -2, false},
        {"hold: z from B1 back into hold", 0, 1, "aaz", 0, 0, true},
        {"hold: z from hold to neutral only", 0, 1, "aazz", 0, 0, false},
        {"hold: then power", 0, 1, "aazzz", 1, 0, false},
        {"a stops at the last service notch", 0, 0, "aaaaaaaaaaaa", 0, -7, false},
        {"a stops at the last service notch with hold", 0, 1, "aaaaaaaaaaaa", 0, -7, false},
        {"z stops at the top power notch", 0, 0, "zzzzzzzz", 5, 0, false},
        {"a takes power off first", 0, 0, "zzza", 2, 0, false},
        {"a from P1 to neutral, then brake", 0, 0, "zaa", 0, -1, false},
        {"z does not power against the brake", 0, 0, "aaz", 0, -1, false},
        {"q gives emergency", 0, 1, "zzq", 0, -8, false},
        {"0 gives emergency and power off", 0, 0, "zz0", 0, -8, false},
        {"0 from hold", 0, 1, "a0", 0, -8, false},
        {"5 releases all", 0, 1, "aaa5", 0, 0, false},
        {"5 from power", 0, 0, "zz5", 0, 0, false},
        {"8 and 2 step like z and a", 0, 0, "8882", 2, 0, false},
        {"2 stops at the last service notch", 0, 0, "2222222222", 0, -7, false},
        {"upper case moves nothing", 0, 0, "ZZA", 0, 0, false},
        {"two handles: z and a move power only", 1, 0, "zzza", 2, 0, false},
        {"two handles: power at the top", 1, 0, "zzzzzzz", 5, 0, false},
        {"two handles: period applies with power kept", 1, 0, "zz..", 2, -2, false},
        {"two handles: period stops at the last service notch", 1, 0, "..........", 0, -7, false},
        {"two handles: comma releases", 1, 0, "...,", 0, -2, false},
        {"two handles: comma at release stays", 1, 0, ",,", 0, 0, false},
        {"two handles with hold: period enters hold", 1, 1, ".", 0, 0, true},
        {"two handles with hold: then B1", 1, 1, "..", 0, -1, false},
        {"two handles with hold: comma from B1 into hold", 1, 1, "..,", 0, 0, true},
        {"two handles with hold: comma from hold to release", 1, 1, "..,,", 0, 0, false},
        {"two handles: slash gives emergency, power stays", 1, 0, "zz/", 2, -8, false},
        {"two handles: q does nothing", 1, 0, "q", 0, 0, false},
        {"one handle: period and slash do nothing", 0, 0, "./,", 0, 0, false},
    };
    // Each case starts from a fresh Rig with handles at zero, so no position carries over between
    // cases.
    for (const HandleCase& t : cases) {
        Rig r(t.handle, t.hold);
        r.type(t.keys);
        EXPECT_EQ(r.state.PowerHandle, t.power) << t.name;
        EXPECT_EQ(r.state.BrakeHandle, t.brake) << t.name;
        EXPECT_EQ(r.state.HoldEngaged, t.holdEngaged) << t.name;
    }
}

// Checks which delay flags a single key arms. On two handles, power keys arm only the power delay
// and brake keys arm the brake and SAP delays. Key '3' arms none.
TEST(KeyControlsHandles, DelayFlagsArmedByEachKind) {
    struct Case {
        int handle;
        char key;
        bool power, brake, sap;
    } cases[] = {
        {0, 'z', true, true, true}, {0, 'a', true, true, true}, {0, 'q', true, true, true},
        {0, '5', true, true, true}, {0, '0', true, true, true}, {1, 'z', true, false, false},
        {1, 'a', true, false, false}, {1, ',', false, true, true}, {1, '.', false, true, true},
        {1, '/', false, true, true}, {0, '3', false, false, false},
    };
    for (const Case& t : cases) {
        Rig r(t.handle);
        r.type(std::string(1, t.key));
        EXPECT_EQ(r.state.PowerDelayArmed, t.power) << t.key;
        EXPECT_EQ(r.state.BrakeDelayArmed, t.brake) << t.key;
        EXPECT_EQ(r.state.SapDelayArmed, t.sap) << t.key;
    }
}

// Works with NotStarted set, for both handle types. Twenty wheel steps up stop at emergency (-8).
// The EB sound plays once, because PressBP is set. Eight steps down go -7 to -1 and then into
// hold; two more leave hold for neutral and then give P1.
TEST(KeyControlsHandles, WheelStepsReachEmergencyAndActBeforeStart) {
    for (int handle : {0, 1}) {
        Rig r(handle, 1);
        r.state.NotStarted = true;
        r.state.PressBP = 100 * kFixedScale;
        for (int i = 0; i < 20; ++i) WheelU(r.c);
        EXPECT_EQ(r.state.BrakeHandle, -8) << handle;
        EXPECT_EQ(r.sounds.played, std::vector<int>{kEB}) << "EB once, on reaching the position";
        for (int i = 0; i < 8; ++i) WheelD(r.c);
        EXPECT_EQ(r.state.BrakeHandle, 0);
        EXPECT_TRUE(r.state.HoldEngaged) << "the wheel also stops in the hold position";
        WheelD(r.c);
        WheelD(r.c);
        EXPECT_EQ(r.state.PowerHandle, 1);
    }
    // PressBP is zero here, so reaching emergency by the wheel plays no EB sound.
    Rig noAir;
    noAir.state.BrakeHandle = -7;
    WheelU(noAir.c);
    EXPECT_EQ(noAir.state.BrakeHandle, -8);
    EXPECT_TRUE(noAir.sounds.played.empty()) << "no EB sound without brake pipe pressure";
}

// Scroll Lock swaps keypad 8 and 2: '8' now brakes to B1, and '22' releases to neutral and then
// powers to P1. Shift with Scroll Lock undoes the swap.
TEST(KeyControlsHandles, KeypadSwapTurnsEightAndTwo) {
    Rig r;
    keydowns(r.c, kVkScroll, 0);
    ASSERT_TRUE(r.state.KeypadSwapped);
    r.type("8");
    EXPECT_EQ(r.state.BrakeHandle, -1);
    r.type("22");
    EXPECT_EQ(r.state.BrakeHandle, 0);
    EXPECT_EQ(r.state.PowerHandle, 1);
    char key = '8';
    // AsciiDown takes the key by reference and rewrites it to the swapped character.
    AsciiDown(r.c, key);
    EXPECT_EQ(key, '2') << "the handler hands back the swapped key";
    keydowns(r.c, kVkScroll, kKeyShift);
    EXPECT_FALSE(r.state.KeypadSwapped);
}

// Before the start, each of z, f and 3 still resets the vigilance count, hides the EB lamp and
// stops the EB ring, giving three stops. None of them moves a handle or the reverser, or plays a
// sound.
TEST(KeyControlsHandles, NotStartedStopsCharacterKeysAfterVigilanceReset) {
    Rig r;
    r.state.NotStarted = true;
    r.state.VigilanceTicks = 50;
    r.panel.PanelLamps[LampEB].Exists = true;
    r.panel.PanelLamps[LampEB].Visible = true;
    r.state.Speed = 0;
    r.type("zf3");
    EXPECT_EQ(r.state.PowerHandle, 0);
    EXPECT_EQ(r.state.Reverser, 0);
    EXPECT_EQ(r.state.VigilanceTicks, 0);
    EXPECT_FALSE(r.panel.PanelLamps[LampEB].Visible);
    EXPECT_TRUE(r.sounds.played.empty());
    EXPECT_EQ(r.sounds.stopped, (std::vector<int>{kEBring, kEBring, kEBring}));
    EXPECT_EQ(r.labels.PowerLabel, "") << "no handle display before the start";
}

// Brake type 0 is the automatic air brake in the case names. pressBC sets the brake cylinder
// pressure, which some release sounds depend on.
struct SoundCase {
    const char* name;
    int handle, brakeType, brake;
    Fixed pressBC;
    bool safetyEmergency;
    std::string keys;
    std::vector<int> played;
};

// bc is a brake cylinder pressure above zero. For example, "a8" on automatic air goes to -1 and
// back to 0, and plays br1 only when this pressure is present.
TEST(KeyControlsSounds, KeysStartTheirSounds) {
    const Fixed bc = 200 * kFixedScale;
    const SoundCase cases[] = {
        {"emergency once", 0, 1, 8, 0, false, "00", {kEB}},
        {"emergency held by protection is silent", 0, 1, 8, 0, true, "0", {}},
        {"release step plays br1", 0, 1, 8, 0, false, "aa8", {kBr1}},
        {"automatic air: release to 0 with BC pressure", 0, 0, 4, bc, false, "a8", {kBr1}},
        {"automatic air: no BC pressure, silent", 0, 0, 4, 0, false, "a8", {}},
        {"automatic air: release step not to 0 is silent", 0, 0, 4, bc, false, "aa8", {}},
        {"automatic air: 2 to service plays br1", 0, 0, 4, 0, false, "222", {kBr1}},
        {"automatic air: 2 above service is silent", 0, 0, 4, 0, false, "22", {}},
        {"a plays nothing", 0, 0, 4, bc, false, "aaa", {}},
        {"release all from brake", 0, 1, 8, 0, false, "a5", {kBr2}},
        {"release all at release is silent", 0, 1, 8, 0, false, "5", {}},
        {"automatic air release all needs BC pressure", 0, 0, 4, 0, false, "a5", {}},
        {"horns and buzzers", 0, 1, 8, 0, false, "3641", {kHorn, kHorn2, kBuzz1, kBuzz2}},
        {"two handles: comma release", 1, 1, 8, 0, false, "..,", {kBr1}},
        {"two handles automatic air: comma only at release", 1, 0, 4, 0, false, "..,,", {kBr1}},
        {"two handles automatic air: period at service with BC", 1, 0, 4, bc, false, "...", {kBr1}},
        {"two handles: slash", 1, 1, 8, 0, false, "//", {kEB}},
        {"two handles: slash held by protection", 1, 1, 8, 0, true, "/", {}},
    };
    // Each case checks the full list of played channels in order, so an extra or missing sound
    // fails the case.
    for (const SoundCase& t : cases) {
        Rig r(t.handle, 0, t.brakeType, t.brake);
        r.state.PressBC = t.pressBC;
        r.state.SafetyEmergency = t.safetyEmergency;
        r.type(t.keys);
        EXPECT_EQ(r.sounds.played, t.played) << t.name;
    }
}

// br1 is marked as already playing, so the release step does not restart it. The horn, on the
// other hand, is played again even while playing.
TEST(KeyControlsSounds, PlayIfIdleLeavesAPlayingSoundAlone) {
    Rig r;
    r.sounds.playing.insert(kBr1);
    r.type("aa8");
    EXPECT_TRUE(r.sounds.played.empty());
    Rig horn;
    horn.sounds.playing.insert(kHorn);
    horn.type("3");
    EXPECT_EQ(horn.sounds.played, std::vector<int>{kHorn}) << "horns restart";
}

// The reverser moves only when the speed's magnitude is at most 10000: 10000 is accepted and 15000
// is refused, in either direction.
TEST(KeyControlsKeys, ReverserOnlyNearStandstill) {
    struct Case {
        Fixed speed;
        char key;
        int reverser;
    } cases[] = {
        {15000, 'f', 0}, {10000, 'f', 1}, {-10000, 'b', -1}, {-15000, 'b', 0}, {0, 'n', 0},
    };
    for (const Case& t : cases) {
        Rig r;
        r.panel.PanelLamps[LampFwd].Exists = r.panel.PanelLamps[LampBack].Exists = true;
        r.state.Speed = t.speed;
        if (t.key == 'n') r.state.Reverser = 1;
        r.type(std::string(1, t.key));
        EXPECT_EQ(r.state.Reverser, t.reverser) << t.key << " " << t.speed;
        // The lamps and Label1 are checked only when the reverser actually changed, or when 'n'
        // returned it from forward to neutral.
        if (t.reverser != 0 || t.key == 'n') {
            EXPECT_EQ(r.panel.PanelLamps[LampFwd].Visible, t.reverser == 1);
            EXPECT_EQ(r.panel.PanelLamps[LampBack].Visible, t.reverser == -1);
            EXPECT_EQ(r.labels.Label1, t.reverser == 1 ? "FWD" : t.reverser == -1 ? "REV" : "NEU");
        }
    }
}

// 'r' resets the protection only at emergency (-8) and with the speed's magnitude at most 5000. A
// reset clears the alarms and timer, marks the ATS as handled, and sets the gear target to 0.
TEST(KeyControlsKeys, ResetNeedsEmergencyAndStandstill) {
    struct Case {
        Fixed speed;
        int brake;
        bool reset;
    } cases[] = {{6000, -8, false}, {5000, -8, true}, {-5000, -8, true}, {0, -7, false}};
    for (const Case& t : cases) {
        Rig r;
        r.state.Speed = t.speed;
        r.state.BrakeHandle = t.brake;
        r.state.SafetyEmergency = r.state.SpeedCheckBrake = r.state.AtsAlarm = r.state.AtsAck = true;
        r.state.AtsTimer = 40;
        r.state.GearTarget = 2;
        r.type("r");
        EXPECT_EQ(r.state.SafetyEmergency, !t.reset) << t.speed;
        EXPECT_EQ(r.state.SpeedCheckBrake, !t.reset);
        EXPECT_EQ(r.state.AtsAlarm, !t.reset);
        EXPECT_EQ(r.state.AtsTimer, t.reset ? 0 : 40);
        EXPECT_EQ(r.state.AtsHandled, t.reset);
        EXPECT_EQ(r.state.GearTarget, t.reset ? 0 : 2);
        EXPECT_EQ(r.sounds.Playing(kAts1), false);
        // A reset stops the EB ring, ATS1 and ATS2, in that order.
        if (t.reset) { EXPECT_EQ(r.sounds.stopped, (std::vector<int>{kEBring, kAts1, kAts2})); }
    }
}

// Space confirms the ATS alarm only with a brake applied. A second press clears the
// acknowledgement.
TEST(KeyControlsKeys, SpaceConfirmsTheAts) {
    Rig r;
    r.state.AtsAlarm = true;
    r.state.AtsTimer = 30;
    r.type(" ");
    EXPECT_TRUE(r.state.AtsAlarm) << "no confirmation without the brake";
    r.state.BrakeHandle = -1;
    r.sounds.playing.insert(kAts2);
    r.state.AtsLimit = 45;
    r.type(" ");
    EXPECT_FALSE(r.state.AtsAlarm);
    EXPECT_TRUE(r.state.AtsAck);
    EXPECT_EQ(r.state.AtsTimer, 0);
    EXPECT_TRUE(r.state.AtsHandled);
    EXPECT_FALSE(r.sounds.Playing(kAts2));
    r.type(" ");
    EXPECT_FALSE(r.state.AtsAck) << "a second press clears the acknowledgement";

    // After passing a red signal, the chime stops only at standstill, so the same key at 3 km/h
    // leaves ATS2 playing.
    Rig red;
    red.state.AtsLimit = kAtsRedPassed;
    red.state.Speed = 3 * kFixedScale;
    red.sounds.playing.insert(kAts2);
    red.type(" ");
    EXPECT_TRUE(red.sounds.Playing(kAts2)) << "past a red signal the chime stops only at standstill";
    red.state.Speed = 0;
    red.type(" ");
    EXPECT_FALSE(red.sounds.Playing(kAts2));
}

// On a one-man route, '1' plays buzzer 2 and then the next announcement. Its channel is
// DriveSoundCount plus the table's sound: 20 + 3 = 23, then 20 + 5 = 25.
TEST(KeyControlsKeys, AnnouncementsStepOnOneManRoutes) {
    Rig r;
    r.vehicle.DriveSoundCount = 20;
    r.route.OneMan = 1;
    r.route.AnnounceCount = 2;
    r.route.AnnounceTable[0].Sound = 3;
    r.route.AnnounceTable[1].Sound = 5;
    r.type("1");
    EXPECT_EQ(r.sounds.played, (std::vector<int>{kBuzz2, 23}));
    EXPECT_EQ(r.state.AnnouncementIndex, 1);
    // While channel 25 is still playing, '1' plays only the buzzer and does not advance the index.
    r.sounds.playing.insert(25);
    r.type("1");
    EXPECT_EQ(r.sounds.played.back(), kBuzz2) << "the next announcement's sound still plays";
    EXPECT_EQ(r.state.AnnouncementIndex, 1);
    r.sounds.playing.erase(25);
    // Once 25 is idle, '1' stops 23, plays 25 and moves to index 2, which is past the last row.
    r.type("1");
    EXPECT_EQ(r.sounds.played.back(), 25);
    EXPECT_EQ(r.sounds.stopped.back(), 23);
    EXPECT_EQ(r.state.AnnouncementIndex, 2);
    r.sounds.playing.clear();
    r.type("1");
    EXPECT_EQ(r.state.AnnouncementIndex, 2) << "no row past the last";
    // '-' steps back one row and stops the current announcement, 25.
    r.type("-");
    EXPECT_EQ(r.sounds.stopped.back(), 25);
    EXPECT_EQ(r.state.AnnouncementIndex, 1);
    r.route.OneMan = 0;
    r.type("-1");
    EXPECT_EQ(r.state.AnnouncementIndex, 1) << "only on one-man routes";
}

// With manual gears (Gear_Type 1) and EngineCount 3, three presses of 's' end at target 2 and
// start a shift, with the label showing 直2. 'x' steps back down to 0, where the label shows 変.
TEST(KeyControlsKeys, ManualGearsAndGearLabel) {
    Rig r;
    r.vehicle.Engine_Type = 0;
    r.vehicle.Gear_Type = 1;
    r.vehicle.EngineCount = 3;
    r.type("sss");
    EXPECT_EQ(r.state.GearTarget, 2);
    EXPECT_TRUE(r.state.GearShifting);
    EXPECT_EQ(r.labels.GearLabel, utf8ToCp932("直2"));
    r.type("xxx");
    EXPECT_EQ(r.state.GearTarget, 0);
    EXPECT_EQ(r.labels.GearLabel, utf8ToCp932("変"));
    // A shift is refused while PowerNotch is above 0, and also with automatic gears.
    r.state.PowerNotch = 1;
    r.type("s");
    EXPECT_EQ(r.state.GearTarget, 0) << "no change under power";
    r.state.PowerNotch = 0;
    r.vehicle.Gear_Type = 0;
    r.type("s");
    EXPECT_EQ(r.state.GearTarget, 0) << "no change with automatic gears";
}

// 'd' and '7' open the doors only when OneMan is 1.
TEST(KeyControlsKeys, DoorKeysOnlyOnOneManRoutes) {
    for (int oneMan : {0, 1}) {
        for (char key : {'d', '7'}) {
            Rig r;
            r.route.OneMan = oneMan;
            r.type(std::string(1, key));
            EXPECT_EQ(r.state.DoorsOpen, oneMan == 1) << key;
        }
    }
}

// Each F-key with Shift changes one value. F11 lowers a speed above 10 km/h by 10 (25 to 15) and
// leaves 5 alone. F12 raises -20 to -10. F10 and F9 change TickCount by 900 either way; F8 and F7
// change FramePos by 1000, and F6 and F5 by 100. Without Shift, or with an extra modifier bit,
// nothing changes.
TEST(KeyControlsVirtualKeys, ShiftTestKeys) {
    struct Case {
        int fkeyNumber;
        std::uint8_t shift;
        Fixed speed;
        Fixed speedAfter;
        int ticks, frames;
    } cases[] = {
        {11, kKeyShift, 5 * kFixedScale, 5 * kFixedScale, 0, 0},
        {11, kKeyShift, 25 * kFixedScale, 15 * kFixedScale, 0, 0},
        {12, kKeyShift, -20 * kFixedScale, -10 * kFixedScale, 0, 0},
        {12, kKeyShift | 4, 0, 0, 0, 0},
        {12, 0, 0, 0, 0, 0},
        {10, kKeyShift, 0, 0, 900, 0},
        {9, kKeyShift, 0, 0, -900, 0},
        {8, kKeyShift, 0, 0, 0, 1000},
        {7, kKeyShift, 0, 0, 0, -1000},
        {6, kKeyShift, 0, 0, 0, 100},
        {5, kKeyShift, 0, 0, 0, -100},
        {5, 0, 0, 0, 0, 0},
    };
    for (const Case& t : cases) {
        Rig r;
        r.state.Speed = t.speed;
        r.state.TickCount = 1000;
        r.state.FramePos = 5000;
        keydowns(r.c, fkey(t.fkeyNumber), t.shift);
        EXPECT_EQ(r.state.Speed, t.speedAfter) << "F" << t.fkeyNumber;
        EXPECT_EQ(r.state.TickCount, 1000 + t.ticks) << "F" << t.fkeyNumber;
        EXPECT_EQ(r.state.FramePos, 5000 + t.frames) << "F" << t.fkeyNumber;
    }
    // Shift+F1 turns the video speed mode on and Shift+F2 turns it off.
    Rig r;
    keydowns(r.c, fkey(1), kKeyShift);
    EXPECT_TRUE(r.state.VideoSpeedMode);
    keydowns(r.c, fkey(2), kKeyShift);
    EXPECT_FALSE(r.state.VideoSpeedMode);
}

// Shift+F5 shows the value window and, like the case above, lowers FramePos by 100, from 0 to
// -100. F5 without Shift hides the window.
TEST(KeyControlsVirtualKeys, EnterAndValueWindow) {
    Rig r;
    bool shown = false;
    r.c.ValueWindowShown = [&] { return shown; };
    r.c.ShowValueWindow = [&](bool s) { shown = s; };
    keydowns(r.c, fkey(5), kKeyShift);
    EXPECT_TRUE(shown);
    EXPECT_EQ(r.state.FramePos, -100);
    keydowns(r.c, fkey(5), 0);
    EXPECT_FALSE(shown);
    // Enter while running calls out the sign on the board.
    r.state.SignShown = 7;
    r.state.Speed = 10 * kFixedScale;
    // Enter at speed calls out the sign on the board and records it as the last call-out.
    keydowns(r.c, kVkReturn, 0);
    EXPECT_EQ(r.keys.LastSignCallout, 7) << "the call-out keeps its last sign";
}

// The staff card is 600 high. F3 moves it from the top to 440 - 600 = -160, showing its lower
// part, and F2 returns it to 0. F3 does nothing once the card is already moved.
TEST(KeyControlsVirtualKeys, StaffCardKeys) {
    Rig r;
    r.route.StaffPicture = "staff.bmp";
    PanelControl& staff = r.panel.StaffImage;
    staff.Exists = true;
    staff.Height = 600;
    keydowns(r.c, fkey(3), 0);  // F3
    EXPECT_EQ(staff.Top, -160);
    keydowns(r.c, fkey(3), 0);
    EXPECT_EQ(staff.Top, -160) << "F3 moves only from the top";
    keydowns(r.c, fkey(2), 0);  // F2
    EXPECT_EQ(staff.Top, 0);
    r.c.VideoFrameCount = 1000;
    r.state.FramePos = 600;
    // F1 toggles the card. With FramePos 600 past half of the 1000 frames, it shows the lower
    // part. The next F1 hides the card and puts it back at 0.
    keydowns(r.c, fkey(1), 0);
    EXPECT_EQ(staff.Top, 440 - 600) << "past half of the video the lower part shows";
    EXPECT_TRUE(r.state.StaffShown);
    r.state.FramePos = 400;
    keydowns(r.c, fkey(1), 0);
    EXPECT_EQ(staff.Top, 0);
    EXPECT_FALSE(r.state.StaffShown);

    // Without a staff picture, F1 does not set StaffShown.
    Rig none;
    keydowns(none.c, fkey(1), 0);
    EXPECT_FALSE(none.state.StaffShown) << "no staff card, no toggle";
}


// Handle state and the labels and notch picture indices that masconupdate must produce from it.
struct DisplayCase {
    const char* name;
    int brakeType, brake, hold;
    int power, brakeHandle;
    bool holdEngaged;
    const char* powerLabel;
    const char* brakeLabel;
    int powerPicture, brakePicture;
};

// On automatic air with 4 brake notches, -1 to -4 read RUN, LAP, APP and EB. With hold, every
// brake notch's picture shifts up by one to make room for the hold picture 1. Power 6, past the 5
// notches, gives an empty label and picture -1. Every update also shows NEU for the reverser and
// clears the vigilance count.
TEST(HandleDisplay, LabelsAndNotchPicturesFollowTheHandles) {
    const DisplayCase cases[] = {
        {"automatic air lap", 0, 4, 0, 0, -2, false, "N2", "LAP", 0, 2},
        {"automatic air running", 0, 4, 0, 0, -1, false, "N2", "RUN", 0, 1},
        {"automatic air service", 0, 4, 0, 0, -3, false, "N2", "APP", 0, 3},
        {"automatic air emergency", 0, 4, 0, 0, -4, false, "N2", "EB", 0, 4},
        {"automatic air release", 0, 4, 0, 0, 0, false, "N2", "N", 0, 0},
        {"straight air B3", 1, 8, 0, 0, -3, false, "N2", "B3", 0, 3},
        {"straight air emergency", 1, 8, 0, 0, -8, false, "N2", "EB", 0, 8},
        {"electric command power", 2, 8, 0, 4, 0, false, "P4", "N", 4, 0},
        {"hold position", 1, 8, 1, 0, 0, true, "N2", "HOLD", 0, 1},
        {"hold position on automatic air", 0, 4, 1, 0, 0, true, "N2", "HOLD", 0, 1},
        {"with hold B1 is picture 2", 1, 8, 1, 0, -1, false, "N2", "B1", 0, 2},
        {"with hold EB is the last picture", 1, 8, 1, 0, -8, false, "N2", "EB", 0, 9},
        {"with hold neutral is picture 0", 1, 8, 1, 0, 0, false, "N2", "N", 0, 0},
        {"power beyond the list shows nothing", 1, 8, 0, 6, 0, false, "", "N", -1, 0},
    };
    for (const DisplayCase& t : cases) {
        Rig r(0, t.hold, t.brakeType, t.brake);
        r.state.PowerHandle = t.power;
        r.state.BrakeHandle = t.brakeHandle;
        r.state.HoldEngaged = t.holdEngaged;
        r.state.VigilanceTicks = 9;
        masconupdate(r.c);
        EXPECT_EQ(r.labels.PowerLabel, t.powerLabel) << t.name;
        EXPECT_EQ(r.labels.BrakeLabel, t.brakeLabel) << t.name;
        EXPECT_EQ(r.panel.Lamp_P.PictureIndex, t.powerPicture) << t.name;
        EXPECT_EQ(r.panel.Lamp_B.PictureIndex, t.brakePicture) << t.name;
        EXPECT_EQ(r.labels.Label1, "NEU") << t.name;
        EXPECT_EQ(r.state.VigilanceTicks, 0) << t.name;
    }
}

// A protection brake overrides the pictures: the power picture shows 0, safety emergency shows 8,
// and the speed check shows 7 and wins when both are set. The labels still follow the handles, and
// the first-power call-out is held back with its flag kept.
TEST(HandleDisplay, ProtectionBrakesOverrideThePictures) {
    struct Case {
        bool safety, speedCheck;
        int brakePicture;
    } cases[] = {{true, false, 8}, {false, true, 7}, {true, true, 7}};
    for (const Case& t : cases) {
        Rig r;
        r.state.PowerHandle = 3;
        r.state.BrakeHandle = 0;
        r.state.SafetyEmergency = t.safety;
        r.state.SpeedCheckBrake = t.speedCheck;
        r.state.PowerCalloutPending = true;
        masconupdate(r.c);
        EXPECT_EQ(r.panel.Lamp_P.PictureIndex, 0);
        EXPECT_EQ(r.panel.Lamp_B.PictureIndex, t.brakePicture);
        EXPECT_EQ(r.labels.PowerLabel, "P3") << "labels still follow the handles";
        EXPECT_TRUE(r.posted.empty()) << "no first-power call-out";
        EXPECT_TRUE(r.state.PowerCalloutPending);
    }
}

// The call-out is queued only with power above 0, the doors closed and the flag pending. Queuing
// posts an Enter key and clears the flag.
TEST(HandleDisplay, FirstPowerAfterAStopQueuesItsCallout) {
    struct Case {
        int power;
        bool doorsOpen, pending, queued;
    } cases[] = {{1, false, true, true}, {0, false, true, false}, {1, true, true, false}, {1, false, false, false}};
    for (const Case& t : cases) {
        Rig r;
        r.state.PowerHandle = t.power;
        r.state.DoorsOpen = t.doorsOpen;
        r.state.PowerCalloutPending = t.pending;
        masconupdate(r.c);
        // The first-power call-out ends with an Enter key for the driving form.
        EXPECT_EQ(r.posted, t.queued ? std::vector<std::string>{"<ret>"} : std::vector<std::string>{});
        EXPECT_EQ(r.state.PowerCalloutPending, t.pending && !t.queued);
    }
}

// Target 5 leaves the label text from target 4 unchanged.
TEST(HandleDisplay, GearLabelKeepsTextForOtherTargets) {
    Rig r;
    r.state.GearTarget = 4;
    masconupdate(r.c);
    EXPECT_EQ(r.labels.GearLabel, utf8ToCp932("直4"));
    r.state.GearTarget = 5;
    masconupdate(r.c);
    EXPECT_EQ(r.labels.GearLabel, utf8ToCp932("直4"));
}

// At 6000, Door_operate cancels a pending opening and plays nothing. At 5000, it opens the doors.
// A second call plays the closing sound and clears DoorOpening, but leaves DoorsOpen set.
TEST(Doors, OpenAtStandstillAndStartClosing) {
    Rig moving;
    moving.state.Speed = 6000;
    moving.state.DoorOpening = true;
    Door_operate(moving.c);
    EXPECT_FALSE(moving.state.DoorsOpen);
    EXPECT_FALSE(moving.state.DoorOpening);
    EXPECT_TRUE(moving.sounds.played.empty());

    Rig r;
    r.state.Speed = 5000;
    Door_operate(r.c);
    EXPECT_TRUE(r.state.DoorsOpen);
    EXPECT_TRUE(r.state.DoorOpening);
    Door_operate(r.c);
    EXPECT_TRUE(r.state.DoorsOpen) << "the display tick completes the closing";
    EXPECT_FALSE(r.state.DoorOpening);
    EXPECT_EQ(r.sounds.played, (std::vector<int>{kDoorOpen, kDoorClose}));
}

}  // namespace
}  // namespace rv
