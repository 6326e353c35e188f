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

struct DriveContext {
    DriveState& State;
    VehicleData& Vehicle;
    RouteData& Route;
    StringData& Strings;
    CabPanel& Panel;
    TDDSD* Sound = nullptr;  // the driving form's sound component; null: no sound
    TDDIDEX* Input = nullptr;  // the driving form's input component; null: no joystick
    // What the key handlers and the handle display work on; null: none.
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
