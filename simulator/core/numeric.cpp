/*
 * Arithmetic helpers that throw ArithmeticError instead of producing undefined or out-of-range
 * results, plus a decimal formatter for fixed-point values.
 */
#include "simulator/core/numeric.h"

#include <limits>

namespace rv {

long double divide(long double a, long double b) {
    if (b == 0) throw ArithmeticError("division by zero");
    return a / b;
}

std::int64_t intDiv(std::int64_t a, std::int64_t b) {
    if (b == 0) throw ArithmeticError("division by zero");
    // The most negative int64 divided by -1 cannot be represented in int64.
    if (a == std::numeric_limits<std::int64_t>::min() && b == -1) throw ArithmeticError("overflow");
    return a / b;
}

std::int64_t intMod(std::int64_t a, std::int64_t b) {
    if (b == 0) throw ArithmeticError("division by zero");
    // Any value mod -1 is 0; answering directly avoids the same overflow in the % operator.
    if (b == -1) return 0;
    return a % b;
}

std::int32_t roundToInt32(long double v) {
    // Ties go to even, as in 2.5 → 2 and 3.5 → 4, before the range test.
    std::int64_t r = roundHalfEven(v);
    if (r > std::numeric_limits<std::int32_t>::max() || r < std::numeric_limits<std::int32_t>::min())
        throw ArithmeticError("value out of range");
    return static_cast<std::int32_t>(r);
}

std::string fixedText(Fixed value, int decimals) {
    // unit is the fixed-point step of the last decimal shown. Example: decimals 1 gives unit 1000;
    // value 251234 gives mag (251234 + 500) / 1000 = 251, which is printed as "25.1".
    decimals = decimals < 0 ? 0 : decimals > 4 ? 4 : decimals;
    std::int64_t unit = 1;
    for (int i = decimals; i < 4; ++i) unit *= 10;
    const bool negative = value < 0;
    // Magnitude in the shown unit, half a unit away from zero; unsigned so
    // that the most negative value has a magnitude too.
    std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    mag = (mag + static_cast<std::uint64_t>(unit) / 2) / static_cast<std::uint64_t>(unit);
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    std::string text = std::to_string(mag / scale);
    if (decimals > 0) {
        std::string frac = std::to_string(mag % scale);
        // The fraction is zero-padded on the left: with decimals 2, a remainder of 5 prints as
        // "05".
        text += "." + std::string(static_cast<std::size_t>(decimals) - frac.size(), '0') + frac;
    }
    // Example: -400 with 1 decimal rounds to mag 0, which is printed as "0.0" without a minus
    // sign.
    return negative && mag != 0 ? "-" + text : text;
}

}  // namespace rv
