#pragma once
// Numeric rules of a drive: fixed-point values are int64 scaled by 10000,
// "extended" is long double, and every stored result is rounded to the
// nearest integer with ties to even.
#include <cstdint>
#include <string>

#include "platform/rounding.h"

namespace rv {

using Fixed = std::int64_t;            // value x 10000
constexpr Fixed kFixedScale = 10000;

// Real value of a fixed-point number, and a real stored as fixed point.
inline long double fixedToReal(Fixed f) { return static_cast<long double>(f) / kFixedScale; }
inline Fixed realToFixed(long double v) { return roundHalfEven(v * kFixedScale); }

// Real division that throws ArithmeticError on a zero divisor.
long double divide(long double a, long double b);

// Integer "div" and "mod" (truncating, as the data's integer arithmetic is),
// throwing ArithmeticError on a zero divisor.
std::int64_t intDiv(std::int64_t a, std::int64_t b);
std::int64_t intMod(std::int64_t a, std::int64_t b);

// A rounded value that must fit a 32-bit int.
std::int32_t roundToInt32(long double v);

// A fixed-point value in fixed notation with 0 to 4 decimals and no thousands
// separators ("25.0", "-5.0", "12"). A value between two texts goes to the one
// away from zero; one that shows as zero has no minus sign.
std::string fixedText(Fixed value, int decimals);

}  // namespace rv
