#pragma once
// The commentary hook: the display tick hands it the state of the drive once
// per tick and shows the text it returns whenever that text changes.
#include <cstdint>
#include <string>

namespace rv {

// Speed in whole km/h, drive clock, frame, power and brake handle, reverser,
// the emergency, speed-check-brake and doors-open flags, vehicle file name.
// The commentary has nothing to say: the text is always empty.
std::string EventCommand(std::int32_t speed, std::int32_t clock, std::int32_t frame,
                         std::int32_t powerHandle, std::int32_t brakeHandle, std::int32_t reverser,
                         bool safetyEmergency, bool speedCheckBrake, bool doorsOpen,
                         const std::string& vehicleFileName);

}  // namespace rv
