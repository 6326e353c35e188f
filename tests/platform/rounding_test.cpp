/*
 * Checks that rv::roundHalfEven rounds a long double to the nearest std::int64_t with ties going
 * to the even neighbour, so 2.5 gives 2 and 1e15 + 0.5 gives 1e15, and that it throws
 * rv::ArithmeticError for NaN or values too large for an int64.
 */
#include "platform/rounding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Rounding, RoundsHalfToEven) {
    const struct { long double in; std::int64_t out; } cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2},
        {0.49L, 0}, {0.51L, 1}, {-0.51L, -1}, {1e15L + 0.5L, 1000000000000000LL},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::roundHalfEven(c.in), c.out) << (double)c.in;
}

TEST(Rounding, RefusesWhatAnInt64CannotHold) {
    EXPECT_THROW(rv::roundHalfEven(1e30L), rv::ArithmeticError);
    EXPECT_THROW(rv::roundHalfEven(NAN), rv::ArithmeticError);
}

}  // namespace
