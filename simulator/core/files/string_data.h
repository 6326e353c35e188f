#pragma once
// The texts of the string file "railvane.dat". Program-wide like the other data
// files: a key that a file lacks keeps the previous drive's text (empty at the
// first drive). Texts are CP932 bytes as written in the file, blanks kept.
#include <optional>
#include <string>

namespace rv {

struct StringData {
    std::string Path;      // video path prefix: Path + DataName + ".avi", no separator added
    // Reverser texts.
    std::string Forward;
    std::string Neutral;
    std::string Reverse;
    // Texts after a station's name in Label4, by station kind.
    std::string Stop;      // kind 0
    std::string Pass;      // kind 1
    std::string Stop2;     // kind 2
    // Handle texts.
    std::string Neut;      // brake at release
    std::string Neut2;     // power notch 0
    std::string Apply;     // automatic air brake, position 3
    std::string Maintain;  // automatic air brake, position 1
    std::string Hold;      // automatic air brake, position 2
    std::string Hold2;     // hold position between N and B1
    std::string EB;        // emergency position
};

// Captions that a string file gives for the new driving form's menu items; an
// absent key leaves the item with the form's own caption. Not kept between drives.
struct MenuCaptions {
    std::optional<std::string> start1;       // "[Start]"
    std::optional<std::string> GoTo1;        // "[Move]"
    std::optional<std::string> Show1;        // "[Display]" line 1
    std::optional<std::string> menu_d1;      // "[Display]" line 2
    std::optional<std::string> menu_d2;      // "[Display]" line 3
    std::optional<std::string> Controller1;  // "[Control]"
};

// The program's string file texts.
StringData& stringData();

}  // namespace rv
