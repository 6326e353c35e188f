#pragma once
// Shift-JIS (code page 932) text at the edges of the program. Data-file text
// stays CP932 bytes everywhere inside; it is converted only for the user
// interface and the file system.
#include <string>
#include <string_view>

namespace rv {

// CP932 bytes to UTF-8. A byte or byte pair that is not valid CP932 becomes
// U+FFFD (one per byte); the conversion never fails.
std::string cp932ToUtf8(std::string_view cp932);

// UTF-8 to CP932 bytes. A character CP932 cannot hold, or invalid UTF-8,
// becomes "?".
std::string utf8ToCp932(std::string_view utf8);

}  // namespace rv
