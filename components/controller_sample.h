#pragma once
// One reading of a console train controller on the first joystick (device 2)
// of the input component, as both the setup tool and the simulator take it:
// the X and Y axes and two button masks. The setup tool records the patterns
// of these readings per notch; the simulator matches its readings against
// them, so both must read the controller the same way.
#include <cstdint>

namespace rv {

class TDDIDEX;

struct ControllerSample {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t buttonsA = 0;  // buttons 0-3 weigh 1, 2, 4, 8; buttons 8-15 weigh 16 to 2048
    std::int32_t buttonsB = 0;  // buttons 4-7 weigh 1, 2, 4, 8
};

// X + Y + button mask A, as a 32-bit pattern.
std::int32_t powerPattern(const ControllerSample& s);
// Button mask B.
std::int32_t brakePattern(const ControllerSample& s);
// X + Y + A + B, as a 32-bit pattern: what tells one controller state from another.
std::int32_t sampleSum(const ControllerSample& s);

// Reads the first joystick (device 2) of the input component; a failed read
// gives all zeros.
ControllerSample sampleController(TDDIDEX& input);

}  // namespace rv
