#pragma once
// Joysticks through SDL's joystick subsystem (no SDL video). Devices are
// named by their SDL instance id, which stays unique while the program runs.
#include <memory>

#include "platform/dinput.h"

namespace rv::di {

std::shared_ptr<JoystickBackend> sdlJoystickBackend();

}  // namespace rv::di
