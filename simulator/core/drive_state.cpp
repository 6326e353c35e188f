/*
 * Holds the single program-wide drive state and its mutex as function-local statics created on
 * first use, and clears the variables a previous drive would leave behind for a new load.
 */
#include "simulator/core/drive_state.h"

namespace rv {

DriveState& drive() {
    static DriveState state;
    return state;
}

void resetLeftoverDriveState(DriveState& s) {
    s.HoldEngaged = false;
    s.AtsAlarm = false;
    s.AtsAck = false;
    s.AtsTimer = 0;
    s.AtsHandled = false;
    s.PowerCalloutPending = false;
    s.StopStation = 0;
    s.LimitBlink = false;
    s.SignalInView = kNone;
    s.KankoPlaying = false;
    s.KankoStopPending = false;
    s.AtcBraking = false;
    s.LimitShown = 0;
}

std::mutex& driveMutex() {
    static std::mutex m;
    return m;
}

}  // namespace rv
