#include "platform/rounding.h"

#include <cmath>

namespace rv {

std::int64_t roundHalfEven(long double v) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr long double lim = 9223372036854775808.0L;
    if (!std::isfinite(v) || v >= lim || v < -lim) throw ArithmeticError("value out of range");
    // llrintl rounds in the current mode, which the program never changes from
    // round-to-nearest-even.
    return std::llrintl(v);
}

}  // namespace rv
