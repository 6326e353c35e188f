#pragma once
// The serial master controller: every chunk of text it sends is matched
// against the codes of "mascon.dat"; a matching code moves the handles or the
// reverser, or posts a key as the keyboard would. The caller holds
// driveMutex().
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial.h"
#include "simulator/core/cab/handle_display.h"
#include "simulator/core/files/controller_tables.h"
#include "simulator/core/input/controller_ports.h"

namespace rv {

// Code slots with a meaning: 0-5 power 1-6, 6 neutral, 7-14 brake 1-8,
// 15 emergency, 16-18 reverser forward, neutral, back, 19-21 buttons.
constexpr int kMasconActionSlots = 22;

// The slots among 0 to 21 whose code equals the first five bytes of the chunk
// (the whole chunk when it is shorter), in slot order. Bytes are compared as
// they are: no decoding, no trimming.
std::vector<int> matchingMasconSlots(std::string_view chunk,
                                     const std::array<std::string, kMasconCodeSlots>& codes);

// The action of one code slot.
void applyMasconSlot(ControlContext& c, int slot, const ControllerPorts& ports);

// The most of a chunk that the value window's caption shows: its start.
constexpr std::size_t kSerialCaptionMax = 64;
// More characters than this in one receive event are more than a controller
// sends (one short code per handle move).
constexpr std::size_t kControllerChunkMax = 64;

// One receive event: the vigilance reset, the chunk (its start, for a long
// one) as the value window's caption, then the action of every matching slot
// in slot order. An empty chunk matches nothing.
void RxChar(ControlContext& c, const ControllerTables& tables, std::string_view chunk,
            const ControllerPorts& ports);

// What the log has been told of one opening of a port, so that it is told once.
struct SerialLineNotes {
    bool MoreThanAController = false;
};

// One receive event of the port: reads the `count` waiting characters and
// hands them to RxChar, holding the drive lock for that alone. The first
// event of more than a controller sends is said in the log.
void receiveSerial(serial::Port& port, std::size_t count, ControlContext& c, const ControllerTables& tables,
                   const ControllerPorts& ports, SerialLineNotes& notes);

}  // namespace rv
