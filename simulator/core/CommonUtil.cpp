/*
 * Stateless helpers: picking a comma field out of text, limiting a notch to a vehicle's range, and
 * finding the screen point of a clock hand's tip.
 */
#include "simulator/core/CommonUtil.h"

#include <algorithm>
#include <cmath>

#include "simulator/core/numeric.h"

namespace rv {

std::string GetField(std::string_view text, std::int32_t n) {
    if (n <= 0) return {};
    std::string_view rest = text, field;
    while (n > 0) {
        // "," never occurs inside a double-byte CP932 character.
        auto comma = rest.find(',');
        // With no comma left, the rest is the last field, and it is returned only if it is the one
        // asked for. For "a,b", n = 2 gives "b" and n = 3 gives "Error".
        if (comma == std::string_view::npos) return n == 1 ? std::string(rest) : "Error";
        field = rest.substr(0, comma);
        rest = rest.substr(comma + 1);
        --n;
    }
    return std::string(field);
}

std::int32_t ClampNotch(std::int32_t value, std::int32_t powerMax, std::int32_t brakeMax) {
    // Zero passes through unchanged. A value of 7 with powerMax 5 gives 5, and -10 with brakeMax 8
    // gives -8.
    if (value > 0) return std::min(value, powerMax);
    if (value < 0) return std::max(value, -brakeMax);
    return 0;
}

std::int64_t PolarX(std::int32_t radius, std::int32_t centre, long double angle) {
    return centre + roundHalfEven(std::sin(angle) * radius);
}

std::int64_t PolarY(std::int32_t radius, std::int32_t centre, long double angle) {
    return centre + roundHalfEven(-std::cos(angle) * radius);
}

}  // namespace rv
