#pragma once
// Small program-wide routines without state.
#include <cstdint>
#include <string>
#include <string_view>

namespace rv {

// The N-th comma field of a CP932 text (1 is the first). N <= 0 gives the
// empty text; a field beyond the last gives "Error". Fields are not trimmed.
std::string GetField(std::string_view text, std::int32_t n);

// A notch limited to the vehicle's range: power notches to powerMax, brake
// notches to -brakeMax.
std::int32_t ClampNotch(std::int32_t value, std::int32_t powerMax, std::int32_t brakeMax);

// Tip of a clock hand of `radius` pixels around `centre`; angle 0 points up
// and angles grow clockwise on a screen whose y axis points down.
std::int64_t PolarX(std::int32_t radius, std::int32_t centre, long double angle);
std::int64_t PolarY(std::int32_t radius, std::int32_t centre, long double angle);

}  // namespace rv
