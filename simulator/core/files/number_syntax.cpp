/*
 * Converts value-line text into int32, long double and the scaled integer Fixed, which counts
 * ten-thousandths. Bad syntax and out-of-range values give nullopt and never throw. The real and
 * fixed parsers share splitReal's grammar: spaces around the text, an optional sign, digits with
 * an optional fraction, and an optional exponent. parseInteger has its own decimal and hex
 * grammar, with leading spaces only.
 */
#include "simulator/core/files/number_syntax.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace rv {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The parts of a real-syntax text.
struct Decimal {
    bool negative = false;
    std::string_view intDigits;
    std::string_view fracDigits;
    bool hasExponent = false;
    bool expNegative = false;
    std::string_view expDigits;
};

// Only spaces count as blanks. "5." and ".5" pass, "." fails, and "1e" fails because an exponent
// needs digits.
std::optional<Decimal> splitReal(std::string_view t) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    while (i < n && t[i] == ' ') ++i;
    Decimal d;
    if (i < n && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
    std::size_t start = i;
    while (i < n && isDigit(t[i])) ++i;
    d.intDigits = t.substr(start, i - start);
    if (i < n && t[i] == '.') {
        start = ++i;
        while (i < n && isDigit(t[i])) ++i;
        d.fracDigits = t.substr(start, i - start);
    }
    if (d.intDigits.empty() && d.fracDigits.empty()) return std::nullopt;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        d.hasExponent = true;
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) d.expNegative = t[i++] == '-';
        start = i;
        while (i < n && isDigit(t[i])) ++i;
        d.expDigits = t.substr(start, i - start);
        if (d.expDigits.empty()) return std::nullopt;
    }
    while (i < n && t[i] == ' ') ++i;
    if (i != n) return std::nullopt;
    return d;
}

// The exponent, saturated far beyond any value that can be stored.
std::int64_t exponentOf(const Decimal& d) {
    // Saturating keeps e * 10 far from int64 overflow while leaving any capped exponent out of
    // reach of storable values.
    constexpr std::int64_t kCap = 1000000;
    std::int64_t e = 0;
    for (char c : d.expDigits) {
        e = e * 10 + (c - '0');
        if (e > kCap) {
            e = kCap;
            break;
        }
    }
    return d.expNegative ? -e : e;
}

}  // namespace

std::optional<std::int32_t> parseInteger(std::string_view t) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    while (i < n && t[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int base = 10;
    // Hex is chosen by "$", "x", "X" or "0x" after the sign. For example, "-$80000000" parses to
    // INT32_MIN.
    if (i < n && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // "", "-" and a lone prefix all fail here.
    if (i == n) return std::nullopt;
    // The negative limit is one larger so INT32_MIN fits. Checking after every digit keeps v far
    // below uint64 overflow.
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        int digit = base == 16 ? hexValue(t[i]) : (isDigit(t[i]) ? t[i] - '0' : -1);
        if (digit < 0) return std::nullopt;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (v > limit) return std::nullopt;
    }
    // Negating in int64 keeps 2147483648 well defined before the narrowing cast.
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(v)
                                              : static_cast<std::int64_t>(v));
}

std::optional<long double> parseReal(std::string_view t) {
    auto d = splitReal(t);
    if (!d) return std::nullopt;
    // A clean text for from_chars, which takes no "+" and no blanks.
    std::string clean;
    clean.reserve(t.size());
    if (d->negative) clean += '-';
    clean.append(d->intDigits.empty() ? std::string_view("0") : d->intDigits);
    if (!d->fracDigits.empty()) {
        clean += '.';
        clean.append(d->fracDigits);
    }
    if (d->hasExponent) {
        clean += 'e';
        if (d->expNegative) clean += '-';
        clean.append(d->expDigits);
    }
    long double v = 0;
    auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v);
    if (end != clean.data() + clean.size()) return std::nullopt;
    // Example: "5e-99999" has magnitude -99999 + 1, below zero, so it becomes 0. "12e99999" has
    // magnitude 99999 + 2 and fails.
    if (ec == std::errc::result_out_of_range) {
        // A value below the smallest real is zero; one above the largest is an error.
        // The decimal magnitude tells the two apart.
        std::int64_t magnitude = exponentOf(*d);
        auto lead = d->intDigits.find_first_not_of('0');
        if (lead != std::string_view::npos) {
            magnitude += static_cast<std::int64_t>(d->intDigits.size() - lead);
        } else {
            auto fracLead = d->fracDigits.find_first_not_of('0');
            if (fracLead == std::string_view::npos) return 0.0L;
            magnitude -= static_cast<std::int64_t>(fracLead);
        }
        if (magnitude < 0) return d->negative ? -0.0L : 0.0L;
        return std::nullopt;
    }
    if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Example: "1.23456" gives digits 123456 and shift 0 - 5 + 4 = -1. Dropping "6" rounds "12345" up
// to 12346. "2.5e-4" gives digits 25 and shift -1, and the exact half leaves the even 2 unchanged.
std::optional<Fixed> parseFixed(std::string_view t) {
    auto d = splitReal(t);
    if (!d) return std::nullopt;
    // All significant digits as one integer D; the value is D x 10^shift / 10000.
    std::string digits;
    digits.append(d->intDigits);
    digits.append(d->fracDigits);
    auto first = digits.find_first_not_of('0');
    // All digits zero, including "-0.0", give plain 0.
    if (first == std::string::npos) return Fixed{0};
    digits.erase(0, first);
    const std::int64_t shift =
        exponentOf(*d) - static_cast<std::int64_t>(d->fracDigits.size()) + 4;
    constexpr std::size_t kMaxDigits = 19;  // INT64_MAX has 19 digits
    const std::uint64_t limit = d->negative ? 9223372036854775808ULL : 9223372036854775807ULL;

    std::string_view whole = digits;
    bool roundUp = false;
    if (shift >= 0) {
        // Scaling up cannot exceed 19 digits, so the digit count alone rejects values too big for
        // int64 here.
        if (digits.size() + static_cast<std::size_t>(shift) > kMaxDigits) return std::nullopt;
        digits.append(static_cast<std::size_t>(shift), '0');
        whole = digits;
    } else {
        const std::uint64_t drop = static_cast<std::uint64_t>(-shift);
        std::string_view dropped;
        // When every digit is dropped along with some implied leading zeros, the value is below
        // half a unit and rounds to 0. When exactly all digits are dropped, whole is empty and an
        // exact half rounds to the even 0.
        if (drop > digits.size()) {
            whole = {};
            // The first dropped digit is a leading zero: below one half.
        } else {
            whole = std::string_view(digits).substr(0, digits.size() - drop);
            dropped = std::string_view(digits).substr(digits.size() - drop);
            const char lead = dropped[0];
            const bool restNonZero = dropped.find_first_not_of('0', 1) != std::string_view::npos;
            if (lead > '5' || (lead == '5' && restNonZero)) {
                roundUp = true;
            } else if (lead == '5') {
                const char last = whole.empty() ? '0' : whole.back();
                roundUp = ((last - '0') % 2) == 1;
            }
        }
        if (whole.size() > kMaxDigits) return std::nullopt;
    }
    std::uint64_t v = 0;
    for (char c : whole) {
        if (v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (roundUp) ++v;
    // The limit is checked after rounding, since rounding can carry past it.
    if (v > limit) return std::nullopt;
    // The magnitude equal to the negative limit maps straight to the minimum, so negating it
    // cannot overflow.
    if (d->negative) return v == limit ? std::numeric_limits<Fixed>::min() : -static_cast<Fixed>(v);
    return static_cast<Fixed>(v);
}

}  // namespace rv
