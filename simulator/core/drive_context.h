#pragma once
// What the steps of a drive take: the drive state, the data tables, the sound
// component, the cab-panel model, and ports for what the core cannot do by
// itself. The driving form fills one for its drive; tests fill one with fakes.
#include <cstdint>
#include <functional>
#include <string>

#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/string_data.h"
#include "simulator/core/files/vehicle_data.h"
#include "simulator/core/train/distance_tables.h"

namespace rv {

class TDDSD;
class TDDIDEX;
struct ControlContext;
struct DriveWaveSlots;

enum class DriveMessageKind { Error, Warning, Information };

// Shift flags of a virtual key-down (as the key forwarding gives them).
constexpr std::uint8_t kKeyShift = 1;

// Windows virtual-key codes the key handlers know and the drive posts.
constexpr std::uint16_t kVkReturn = 0x0D;
constexpr std::uint16_t kVkScroll = 0x91;
constexpr std::uint16_t kVkF1 = 0x70;  // F1..F12 are 0x70..0x7B

struct DriveContext {
    DriveState& State;
    VehicleData& Vehicle;
    RouteData& Route;
    StringData& Strings;
    CabPanel& Panel;
    TDDSD* Sound = nullptr;  // the driving form's sound component; null: no sound
    TDDIDEX* Input = nullptr;  // the driving form's input component; null: no joystick
    // The driver's controls, a view of this context that the owner of the
    // drive (the drive session, a test) sets beside it; null: none.
    ControlContext* Controls = nullptr;
    // The Controller menu's debug option: the console controller poll shows
    // its axes in the caption.
    bool ControllerDebug = false;
    // The drive's waves (the call-out clips and board sounds among them);
    // null: the program's driveWaves().
    DriveWaveSlots* Waves = nullptr;
    const DistanceMarkers* Markers = nullptr;  // the line's signal and limit markers; null: none

    // Posts a key-down of a Windows virtual key (shift flags as in the key
    // forwarding: 1 Shift, 2 Alt, 4 Ctrl) to the driving form; it is handled
    // later on the main thread.
    std::function<void(std::uint16_t key, std::uint8_t shift)> PostKey{};
    // Posts a typed character to the driving form, handled later by its
    // character handler.
    std::function<void(char ch)> PostChar{};
    // Runs a call on the main thread later (from the timer thread, for example).
    std::function<void(std::function<void()>)> CallOnMain{};
    // Shows a modal message (UTF-8 text).
    std::function<void(DriveMessageKind kind, const std::string& text)> ShowMessage{};
};

}  // namespace rv
