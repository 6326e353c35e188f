#include "simulator/core/numeric.h"

#include <cmath>
#include <limits>

namespace rv {

std::int64_t roundHalfEven(long double v) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr long double lim = 9223372036854775808.0L;
    if (!std::isfinite(v) || v >= lim || v < -lim) throw ArithmeticError("value out of range");
    // llrintl rounds in the current mode, which the program never changes from
    // round-to-nearest-even.
    return std::llrintl(v);
}

long double divide(long double a, long double b) {
    if (b == 0) throw ArithmeticError("division by zero");
    return a / b;
}

std::int64_t intDiv(std::int64_t a, std::int64_t b) {
    if (b == 0) throw ArithmeticError("division by zero");
    if (a == std::numeric_limits<std::int64_t>::min() && b == -1) throw ArithmeticError("overflow");
    return a / b;
}

std::int64_t intMod(std::int64_t a, std::int64_t b) {
    if (b == 0) throw ArithmeticError("division by zero");
    if (b == -1) return 0;
    return a % b;
}

std::int32_t roundToInt32(long double v) {
    std::int64_t r = roundHalfEven(v);
    if (r > std::numeric_limits<std::int32_t>::max() || r < std::numeric_limits<std::int32_t>::min())
        throw ArithmeticError("value out of range");
    return static_cast<std::int32_t>(r);
}

}  // namespace rv
