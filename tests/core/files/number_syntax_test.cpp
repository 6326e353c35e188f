/*
 * Checks the three number parsers against tables of text and expected result, where an empty
 * optional means the text is refused. Integers take an optional sign, leading blanks and a hex
 * prefix in several spellings, but not trailing blanks, tabs or anything outside 32 bits. Reals
 * allow blanks on both sides, and the fixed-point parser rounds an exact decimal to four places.
 */
#include "simulator/core/files/number_syntax.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(NumberSyntax, Integers) {
    // Each row pairs an input with its expected result, and the failure message quotes the input
    // so the failing row can be found.
    const struct { const char* text; std::optional<std::int32_t> value; } cases[] = {
        {"0", 0}, {"42", 42}, {"  42", 42}, {"+7", 7}, {"-7", -7},
        {"$1F", 31}, {"0x1F", 31}, {"0X1f", 31}, {"x1F", 31}, {"X1F", 31}, {"-0X10", -16},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"$7FFFFFFF", 2147483647},
        {"0042", 42},
        {"", std::nullopt}, {"   ", std::nullopt}, {"42 ", std::nullopt}, {"\t42", std::nullopt},
        {"42\t", std::nullopt}, {"1F", std::nullopt}, {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt}, {"$FFFFFFFF", std::nullopt}, {"$", std::nullopt},
        {"0x", std::nullopt}, {"+", std::nullopt}, {"- 1", std::nullopt}, {"1.0", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"#", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::parseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberSyntax, Reals) {
    // An exponent small enough to underflow reads as 0, while one large enough to overflow is
    // refused, as are inf, nan and hex.
    const struct { const char* text; std::optional<long double> value; } cases[] = {
        {"1.5", 1.5L}, {"1.5E2", 150.0L}, {"1.5e+2", 150.0L}, {" 1.5 ", 1.5L}, {"-2.25", -2.25L},
        {"+3", 3.0L}, {"3.", 3.0L}, {".5", 0.5L}, {"25e-1", 2.5L}, {"0.1", 0.1L}, {"1e-99999", 0.0L},
        {"", std::nullopt}, {"1,5", std::nullopt}, {"1.5x", std::nullopt}, {"\t1.5", std::nullopt},
        {".", std::nullopt}, {"1e", std::nullopt}, {"e5", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"0x10", std::nullopt}, {"1e99999", std::nullopt}, {"1 .5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::parseReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberSyntax, FixedPointIsExactDecimalWithTiesToEven) {
    // Values are in ten-thousandths, so "0.345" gives 3450. A half goes to the even neighbour:
    // 0.00015 is 1.5 units and gives 2, and 0.00025 is 2.5 units and also gives 2, while 0.000251
    // passes the half and gives 3. The range is that of a 64-bit integer, and exponents far out of
    // range round to 0 or are refused rather than overflowing.
    const struct { const char* text; std::optional<rv::Fixed> value; } cases[] = {
        {"0.345", 3450}, {" 1.5 ", 15000}, {"1.5E2", 1500000}, {"3.5", 35000},
        {"0.00005", 0}, {"0.00015", 2}, {"0.00025", 2}, {"0.000251", 3}, {"-0.00005", 0},
        {"-0.00015", -2}, {"0.00004999", 0}, {"1.23456", 12346}, {"5e-5", 0}, {"15e-5", 2},
        {"1e-999999999999", 0}, {"0e999999999", 0},
        {"922337203685477.5807", INT64_MAX}, {"-922337203685477.5808", INT64_MIN},
        {"922337203685477.5808", std::nullopt}, {"1e20", std::nullopt},
        {"1e999999999999", std::nullopt}, {"1,5", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::parseFixed(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
