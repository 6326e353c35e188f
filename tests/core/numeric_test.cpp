/*
 * Checks the numeric helpers: division, modulo and int32 rounding throw ArithmeticError on a zero
 * divisor or an out-of-range result, integer division truncates toward zero, and fixedText prints
 * Fixed values, which carry four decimals, to a chosen number of places.
 */
#include "simulator/core/numeric.h"

#include <gtest/gtest.h>

namespace {

TEST(Numeric, RefusesWhatCannotBeStored) {
    EXPECT_THROW(rv::divide(1, 0), rv::ArithmeticError);
    EXPECT_THROW(rv::intDiv(5, 0), rv::ArithmeticError);
    EXPECT_THROW(rv::intMod(5, 0), rv::ArithmeticError);
    EXPECT_THROW(rv::roundToInt32(3e9L), rv::ArithmeticError);
    EXPECT_EQ(rv::intDiv(-7, 2), -3);
    EXPECT_EQ(rv::intMod(-7, 2), -1);
    EXPECT_EQ(rv::realToFixed(0.345L), 3450);
}

TEST(Numeric, FixedTextWithDecimals) {
    const struct {
        rv::Fixed value;
        int decimals;
        const char* text;
    } cases[] = {
        {250000, 1, "25.0"},        {-50000, 1, "-5.0"},     {399600, 1, "40.0"},
        {399499, 1, "39.9"},        {0, 0, "0"},             {-4999, 0, "0"},  // no "-0"
        {-5000, 0, "-1"},           {5000, 0, "1"},          {15000, 0, "2"},  // halves away from zero
        {1234567890123, 0, "123456789"},  // no separators
        {3450, 2, "0.35"},          {-1, 4, "-0.0001"},      {INT64_MIN, 0, "-922337203685478"},
    };
    // Halves round away from zero: INT64_MIN is -922337203685477.5808 and prints as
    // -922337203685478, while 399600 is 39.96 and prints as 40.0.
    for (const auto& c : cases) EXPECT_EQ(rv::fixedText(c.value, c.decimals), c.text) << c.value;
}

}  // namespace
