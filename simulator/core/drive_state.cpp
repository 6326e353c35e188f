#include "simulator/core/drive_state.h"

namespace rv {

DriveState& drive() {
    static DriveState state;
    return state;
}

std::mutex& driveMutex() {
    static std::mutex m;
    return m;
}

}  // namespace rv
