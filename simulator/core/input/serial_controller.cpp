/*
 * Matches each chunk from the serial master controller against the 22 action codes of the
 * controller tables and acts on every slot that matches. receiveSerial reads the waiting
 * characters, logs an oversized arrival once per opening, and hands the chunk to RxChar under the
 * drive lock. RxChar resets vigilance, shows the chunk as caption, and applies the matching slots
 * in order through applyMasconSlot, which sets handles, the reverser or posted keys.
 */
#include "simulator/core/input/serial_controller.h"

#include <QtGlobal>
#include <mutex>

#include "simulator/core/CommonUtil.h"
#include "simulator/core/cab/key_controls.h"

namespace rv {
namespace {

constexpr std::size_t kCodeLength = 5;
constexpr Fixed kReverserSpeedLimit = kFixedScale;  // 1 km/h

void armAll(DriveState& s) {
    s.PowerDelayArmed = true;
    s.BrakeDelayArmed = true;
    s.SapDelayArmed = true;
}

std::int32_t clamp(const ControlContext& c, std::int32_t notch) {
    return ClampNotch(notch, c.Vehicle.Power, c.Vehicle.Brake);
}

void setHandles(ControlContext& c, std::int32_t power, std::int32_t brake) {
    DriveState& s = c.State;
    s.PowerHandle = power;
    armAll(s);
    s.BrakeHandle = brake;
}

void setReverser(ControlContext& c, std::int32_t reverser) {
    DriveState& s = c.State;
    // Ignored above 1 km/h either way; at exactly 1 km/h the reverser still changes.
    if (s.Speed < -kReverserSpeedLimit || s.Speed > kReverserSpeedLimit) return;
    s.Reverser = reverser;
    masconupdate(c);
}

void post(const ControllerPorts& ports, char ch) {
    if (ports.PostChar) ports.PostChar(ch);
}

}  // namespace

std::vector<int> matchingMasconSlots(std::string_view chunk,
                                     const std::array<std::string, kMasconCodeSlots>& codes) {
    // Only the first five bytes count, so a code longer than five bytes can never match.
    const std::string_view head = chunk.substr(0, kCodeLength);
    std::vector<int> slots;
    // Only the action slots are compared. Two slots holding the same code both fire.
    for (int i = 0; i < kMasconActionSlots; ++i)
        if (codes[static_cast<std::size_t>(i)] == head) slots.push_back(i);
    return slots;
}

void applyMasconSlot(ControlContext& c, int slot, const ControllerPorts& ports) {
    if (slot >= 0 && slot <= 5) {
        // Slot 0 gives power 1 and slot 5 gives power 6, each clamped to the vehicle's notches,
        // with the brake released.
        setHandles(c, clamp(c, slot + 1), 0);
    } else if (slot == 6) {
        setHandles(c, 0, 0);
    } else if (slot >= 7 && slot <= 14) {
        // Slot 7 gives brake -1 and slot 14 gives brake -8.
        setHandles(c, 0, clamp(c, -(slot - 6)));
    } else if (slot == 15) {
        setHandles(c, 0, clamp(c, -9));
        c.Sounds.Play(c.Vehicle.Sounds.Sound_EB);
    } else if (slot >= 16 && slot <= 18) {
        // Slot 16 gives 1, slot 17 gives 0 and slot 18 gives -1. setReverser refreshes the display
        // only when it accepts the change.
        setReverser(c, 17 - slot);
        return;
    } else {
        if (slot == 19) post(ports, '1');
        if (slot == 20) post(ports, '3');
        if (slot == 21) post(ports, '7');
        return;
    }
    masconupdate(c);
}

void RxChar(ControlContext& c, const ControllerTables& tables, std::string_view chunk,
            const ControllerPorts& ports) {
    resetVigilance(c);
    // The vigilance reset and the caption happen for every chunk, even an empty one.
    if (ports.ShowValueCaption) ports.ShowValueCaption(std::string(chunk.substr(0, kSerialCaptionMax)));
    // Slots that no line of "mascon.dat" filled hold the empty code; an empty
    // chunk would set off every one of them at once.
    if (chunk.empty()) return;
    for (int slot : matchingMasconSlots(chunk, tables.MasconCodes)) applyMasconSlot(c, slot, ports);
}

void receiveSerial(serial::Port& port, std::size_t count, ControlContext& c, const ControllerTables& tables,
                   const ControllerPorts& ports, SerialLineNotes& notes) {
    // The read happens outside the drive lock, which is held only for RxChar.
    const std::string chunk = port.Read(count);
    if (chunk.size() > kControllerChunkMax && !notes.MoreThanAController) {
        notes.MoreThanAController = true;
        qWarning("serial port %s: %zu characters arrived at once, more than a controller sends; only the first "
                 "%zu characters of each arrival can match a code",
                 port.settings.Port.c_str(), chunk.size(), kCodeLength);
    }
    std::lock_guard lock(driveMutex());
    RxChar(c, tables, chunk, ports);
}

}  // namespace rv
