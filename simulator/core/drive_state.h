#pragma once
// The drive state: the program-wide variables of the drive in progress.
//
// One instance lives for the whole run of the program (rv::drive()); the
// driving form is created anew for every drive, the state is not. Everything
// starts at 0, false or the empty text. A load writes only the variables it
// lists; the rest keep what the previous drive left.
//
// Threads: the physics tick (timer thread) and the main thread share this
// state. rv::driveMutex() guards all of it: hold it for the whole body of a
// tick or a handler, and never across a modal box, a timer stop, a video
// decode or a file read. Core functions take a DriveState& and assume the
// caller holds the lock.
//
// Handle scale shared by every handle and notch: 0 neutral, 1..[Power] power,
// -1..-[Brake] brake where -[Brake] is the emergency position.
// Units: km/h, kPa, N, cm, video frames; the drive clock counts 1/30 s from
// midnight.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "simulator/core/numeric.h"

namespace rv {

// Sentinels stored in the signal, sign and ATS variables; never valid indices.
constexpr std::int32_t kNone = 999;            // no signal/sign in view, no ATS limit
constexpr std::int32_t kAtsRedPassed = 998;    // alarm point of a red signal passed
constexpr std::int32_t kTimeZone0 = 900;       // sign board: time-check zone of kind 0
constexpr std::int32_t kTimeZone1 = 901;       // sign board: time-check zone of kind 1
constexpr std::int32_t kForceRedraw = 1000;    // SignalDrawn: redraw the signal picture

// NextStopDistance after the last stop station: far beyond any line, so the
// stop marker stays out of sight and the time-check zones are allowed; the
// value display shows no distances to it.
constexpr long double kNoNextStop = 1e12L;  // cm

// The per-station flags hold one entry for every row the station table can
// have, so no route's station is left without them.
constexpr std::size_t kStopShownEntries = 501;
constexpr std::size_t kStationFlagEntries = 501;
constexpr std::size_t kKankoQueueSlots = 12;
constexpr std::size_t kCarGradientEntries = 20;    // cars 0..19, 0 the leading car
constexpr std::size_t kRouteSoundPlayedEntries = 501;  // one per route sound row

// A call-out clip waiting in the queue: the wave number the sound layer gave
// it; kNoKanko marks an empty slot.
using KankoWave = std::int32_t;
constexpr KankoWave kNoKanko = -1;

struct DriveState {
    // Handles, notches and their delays
    std::int32_t Reverser = 0;          // 1 forward, 0 neutral, -1 reverse
    std::int32_t PowerHandle = 0;       // 0..[Power]
    std::int32_t BrakeHandle = 0;       // 0..-[Brake]
    bool HoldEngaged = false;
    std::int32_t PowerNotch = 0;
    std::int32_t BrakeNotch = 0;
    std::int32_t SapNotch = 0;
    bool PowerDelayArmed = false;
    bool BrakeDelayArmed = false;
    bool SapDelayArmed = false;
    std::int32_t PowerDelayTicks = 0;
    std::int32_t BrakeDelayTicks = 0;
    std::int32_t SapDelayTicks = 0;
    bool SafetyEmergency = false;
    bool SpeedCheckBrake = false;

    // Brakes, pressures and forces
    Fixed PressBC = 0;
    Fixed PressBCShown = 0;
    Fixed PressBP = 0;
    Fixed PressMR = 0;
    Fixed PressSAP = 0;
    Fixed ForceMain = 0;
    Fixed ForceResist = 0;
    Fixed ForceShown = 0;
    Fixed AdhesionBase = 0;
    Fixed Adhesion = 0;
    Fixed BrakeRateNow = 0;
    std::string WheelState;             // "Racing", "Sliding" or "Normal"
    Fixed Gradient = 0;                 // per mille, uphill positive
    Fixed GradientAtHead = 0;
    Fixed LineVoltage = 0;
    long double EngineRpm = 0;          // percent

    // Meters, compressor and the gradient under the cars
    Fixed Voltmeter = 0;                // V; 1000 at load, moves toward LineVoltage
    std::int32_t Ammeter = 0;           // A, the needle's value
    std::int32_t AmmeterTarget = 0;     // A, what the ammeter moves toward
    bool CompressorRunning = false;
    std::array<std::int32_t, kCarGradientEntries> CarGradients{};  // whole per mille per car
    long double DistanceAtShift = 0;    // cm, Distance at the last shift of CarGradients
    std::int32_t GearShown = 0;         // gear picture shown; -1 the picture without power
    std::array<bool, kRouteSoundPlayedEntries> RouteSoundPlayed{};  // start trigger fired

    // Motion, position and distance
    Fixed Speed = 0;                    // signed km/h
    std::int32_t FramePos = 0;
    std::int32_t FrameAccum = 0;
    std::int32_t FrameSpeed = 0;
    std::int32_t SpeedUnitIndex = 0;    // -1 after a station jump
    long double Distance = 0;           // cm
    long double TickDistance = 0;
    long double NextStopDistance = 0;   // cm; kNoNextStop after the last stop station
    long double DistanceToStop = 0;
    std::int32_t TickCount = 0;         // 1/30 s from midnight
    std::int32_t PrecedingFrame = 0;    // 0: no preceding train
    bool VideoSpeedMode = false;

    // Diesel gears
    std::int32_t GearNow = 0;           // 0 torque converter, 1..4 direct
    std::int32_t GearTarget = 0;
    bool GearShifting = false;
    std::int32_t GearShiftTicks = 0;    // 0..80

    // Controls and modes
    bool NotStarted = false;
    bool KeypadSwapped = false;
    std::int32_t VigilanceTicks = 0;
    std::int32_t ControllerMode = 0;    // 0 keyboard/serial, 1 USB, 2 PS on USB
    std::int32_t PadState = 0;          // sum of the last console controller sample acted on
    std::int32_t AnnouncementIndex = 0;
    bool StaffShown = false;

    // Doors and stations
    bool DoorsOpen = false;
    bool DoorOpening = false;
    std::array<bool, kStopShownEntries> StopShown{};
    std::array<bool, kStationFlagEntries> DepartureDone{};
    std::array<bool, kStationFlagEntries> StationDone{};
    std::int32_t StopStation = 0;
    bool PowerCalloutPending = false;
    // The stop call-outs of the station were queued while the doors stay shut
    // (one-man routes); armed again when the doors open or the train leaves
    // the stop area.
    std::array<bool, kStationFlagEntries> ArrivalCalledOut{};

    // Signals and train protection
    std::int32_t SignalInView = 0;      // kNone: none
    std::int32_t SignalShown = 0;       // picture 0..21, kNone: none
    std::int32_t SignalNumber = 0;
    std::int32_t SignalDrawn = 0;       // kForceRedraw after a station jump
    std::int32_t SignShown = 0;         // sign index, kTimeZone0/1, kNone
    std::int32_t AtsLimit = 0;          // kNone, kAtsRedPassed, 0 stop, else km/h
    bool AtsAlarm = false;
    bool AtsAck = false;
    std::int32_t AtsTimer = 0;
    bool AtsHandled = false;
    std::int32_t AtsLimitAtAlarm = 0;   // AtsLimit when the bell started: the lamp after the acknowledgement
    bool AtcBraking = false;            // the cab-signal check applied SpeedCheckBrake
    std::int32_t PatternState = 0;      // 0 none, 1 approach warning, 2 braking
    std::int32_t PatternPrev = 0;
    bool LimitBlink = false;            // the speed-limit board blinks: a lower limit is announced
    std::int32_t LimitShown = 0;        // limit whose board is drawn for the section the train is in; 0 none
    std::int32_t TimerTicks = 0;
    std::array<KankoWave, kKankoQueueSlots> KankoQueue = emptyKankoQueue();
    bool KankoQueueBusy = false;     // a call-out is being stored; the player waits
    bool KankoPlaying = false;       // slot 0 was started on the call-out channel
    bool KankoStopPending = false;   // start the stop alarm once the queue has run empty

    static constexpr std::array<KankoWave, kKankoQueueSlots> emptyKankoQueue() {
        std::array<KankoWave, kKankoQueueSlots> q{};
        q.fill(kNoKanko);
        return q;
    }
};

// A new load clears what would carry a wrong result from the last drive into
// the next: the hold position, the protection alarms and their timers, the
// call-outs waiting, the stop station, the limit display and the signal in
// view. What a drive deliberately keeps (engine speed, controller mode, pad
// state, keypad swap, announcement index) stays. Add a variable here when the
// last drive's value would mislead the next one.
void resetLeftoverDriveState(DriveState& s);

// The program-wide drive state and the mutex that guards it.
DriveState& drive();
std::mutex& driveMutex();

// At standstill: the speed rounded to whole km/h (ties to even) is 0, that is
// |speed| <= 0.5 km/h.
constexpr bool atStandstill(Fixed speed) {
    return speed >= -kFixedScale / 2 && speed <= kFixedScale / 2;
}

}  // namespace rv
