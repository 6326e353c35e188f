#pragma once
// Shift-JIS (code page 932) text at the edges of the program. Data-file text
// stays CP932 bytes everywhere inside; it is converted only for the user
// interface and the file system.
#include <cstddef>
#include <string>
#include <string_view>

namespace rv {

// CP932 bytes to UTF-8. A byte or byte pair that is not valid CP932 becomes
// U+FFFD (one per byte); the conversion never fails.
std::string cp932ToUtf8(std::string_view cp932);

// UTF-8 to CP932 bytes. A character CP932 cannot hold, or invalid UTF-8,
// becomes "?".
std::string utf8ToCp932(std::string_view utf8);

// Appends one character (up to U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// Whether the bytes are well-formed UTF-8: no stray continuation byte, no
// character cut short, written longer than it needs or beyond U+10FFFF, no
// surrogate.
bool isUtf8(std::string_view bytes);

// The offset of the first byte that does not begin a CP932 character (the
// bytes cp932ToUtf8 replaces); npos when every character converts.
std::size_t firstNonCp932(std::string_view bytes);

// UTF-16 code units (little- or big-endian, no byte-order mark) to UTF-8. An
// unpaired surrogate, or an odd byte at the end, becomes U+FFFD; the first
// form says whether there was none (the text is whole UTF-16).
bool utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out);
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace rv
