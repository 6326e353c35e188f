#pragma once
// Number syntax of the data files, independent of the process locale.
//
// Integer: spaces before the number are skipped; an optional "+" or "-"; then
//   decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X".
//   Nothing may follow (a trailing blank or tab is an error, so is an empty
//   text). The value must fit a signed 32-bit integer.
// Real: spaces before and after; an optional sign; digits with an optional
//   "." and more digits (".5" and "5." are accepted); an optional exponent
//   "E"/"e" with an optional sign and digits. The separator is always ".".
// Fixed point: the syntax of a real, converted as an exact decimal to a value
//   x 10000 rounded to the nearest integer with ties to even; it must fit an
//   int64.
// Each function returns nullopt for a text that is not a number of its kind.
#include <cstdint>
#include <optional>
#include <string_view>

#include "simulator/core/numeric.h"

namespace rv {

std::optional<std::int32_t> parseInteger(std::string_view text);
std::optional<long double> parseReal(std::string_view text);
std::optional<Fixed> parseFixed(std::string_view text);

}  // namespace rv
