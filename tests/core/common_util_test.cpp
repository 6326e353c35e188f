/*
 * Pins small helpers: 1-based comma-field cutting, notch clamping, polar points for clock hands,
 * and an event command that yields no text.
 */
#include "simulator/core/CommonUtil.h"

#include <gtest/gtest.h>

#include <numbers>

#include "simulator/core/Event.h"

namespace {

// Fields count from 1. A number past the last field gives "Error", while zero or a negative number
// gives an empty field. Spaces stay, and a trailing comma makes an empty last field.
TEST(CommonUtil, GetFieldCutsCommaFields) {
    const struct { const char* text; int n; const char* field; } cases[] = {
        {"a,b,c", 1, "a"}, {"a,b,c", 2, "b"}, {"a,b,c", 3, "c"}, {"a,b,c", 4, "Error"},
        {"a,b,c", 0, ""}, {"a,b,c", -1, ""},
        {"a,,c", 2, ""}, {"a,b,", 3, ""}, {"a,b,", 4, "Error"},
        {"", 1, ""}, {"", 2, "Error"},
        {"a, b", 2, " b"}, {" a ,b", 1, " a "},
        {"\x95\x5c,\x83\x5c", 2, "\x83\x5c"},  // double-byte characters stay whole
    };
    for (const auto& c : cases)
        EXPECT_EQ(rv::GetField(c.text, c.n), c.field) << '"' << c.text << "\" " << c.n;
}

// The notch stays between minus the brake count and the power count: 7 becomes 5 and -9 becomes
// -8.
TEST(CommonUtil, ClampNotchLimitsToTheVehicle) {
    const struct { int value, power, brake, out; } cases[] = {
        {7, 5, 8, 5}, {-9, 5, 8, -8}, {-3, 5, 8, -3}, {0, 5, 8, 0}, {5, 5, 8, 5}, {-8, 5, 8, -8},
        {3, 5, 8, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::ClampNotch(c.value, c.power, c.brake), c.out) << c.value;
}

// With radius 10 about 100, angle 0 points up and angles turn clockwise, with y growing downward.
// At pi/6, x is 100 + 10 sin 30° = 105 and y is 100 - 8.66, which rounds to 91.
TEST(CommonUtil, PolarPointsOfAClockHand) {
    const long double pi = std::numbers::pi_v<long double>;
    const struct { long double angle; std::int64_t x, y; } cases[] = {
        {0, 100, 90}, {pi / 2, 110, 100}, {pi, 100, 110}, {3 * pi / 2, 90, 100},
        {pi / 6, 105, 91}, {-pi / 2, 90, 100}, {2 * pi, 100, 90},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rv::PolarX(10, 100, c.angle), c.x) << (double)c.angle;
        EXPECT_EQ(rv::PolarY(10, 100, c.angle), c.y) << (double)c.angle;
    }
}

TEST(CommonUtil, CommentaryStaysSilent) {
    EXPECT_EQ(rv::EventCommand(80, 108000, 1234, 3, 0, 1, true, false, true, "train.dat"), "");
}

}  // namespace
