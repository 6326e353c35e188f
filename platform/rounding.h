#pragma once
// The one rounding of the program: to the nearest integer, ties to even, as
// the original's arithmetic rounds (std::round, lround and qRound round ties
// away from zero and are wrong here).
#include <cstdint>
#include <stdexcept>

namespace rv {

// Raised where a computation cannot go on (a division by zero, a conversion
// out of range); a drive's tick ends at the failing step.
struct ArithmeticError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Nearest integer, ties to even. Throws ArithmeticError when the value is not
// finite or does not fit an int64.
std::int64_t roundHalfEven(long double v);

}  // namespace rv
