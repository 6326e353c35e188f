#pragma once
// Resolution of file names written in data files (CP932 bytes, Windows style,
// backslash separators, any letter case) to files on this system. Only the
// file system is consulted; nothing is ever run through a shell.
#include <filesystem>
#include <string_view>

namespace rv {

// The file a data file means by `cp932Name`, relative to `base` (empty: the
// current directory):
//   1. the name converted from CP932 to UTF-8 (so a 0x5C trail byte stays
//      part of its character), backslashes then turned into slashes, and
//      trailing blanks and dots dropped from every component, as Windows
//      drops them ("sound\melody.wav " opens "sound/melody.wav");
//   2. that path if it exists, else the same path matched case-insensitively
//      (ASCII letters) component by component;
//   3. else the raw CP932 bytes as the name (folders unpacked without name
//      conversion), split at the backslashes that are separators, trimmed
//      alike, exact and then case-insensitive.
// When nothing exists, the path of step 1 is returned, so that opening it
// fails in the ordinary way.
std::filesystem::path resolveDataPath(std::string_view cp932Name,
                                      const std::filesystem::path& base = {});

}  // namespace rv
