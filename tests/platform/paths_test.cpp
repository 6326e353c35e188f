/*
 * Checks how a CP932 name written Windows-style, with backslashes and any letter case, becomes a
 * path under a base folder, or under the current directory when no base is given. Each component
 * is matched case-insensitively against what its folder holds, and the raw CP932 bytes are tried
 * when the converted name matches nothing. Trailing blanks and dots are dropped from every
 * component. A name that matches nothing comes back converted, with its case as given.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(DataPaths, ResolvesWindowsNames) {
    rvtest::TempDir dir;
    dir.write("Image/Panel.BMP", "p");
    dir.write("sound/horn.wav", "h");
    // The folder is written under its UTF-8 name, so the lookup must convert the CP932 component
    // before matching it.
    dir.write(rv::cp932ToUtf8("\x89\xe6\x91\x9c") + "/" + "表.wav", "u");  // 画像/表.wav
    dir.write("\x83\x5c/raw.wav", "r");      // a folder named with raw CP932 bytes ("ソ")
    dir.write("a.wav", "a");
    // In the third case, a byte with the backslash value is the second half of a character and
    // must not split the name. The parent case keeps .. as a component, and the doubled case shows
    // two backslashes yield one separator.
    const struct { const char* name; std::string cp932; std::string found; } cases[] = {
        {"backslash and exact case", "sound\\horn.wav", "sound/horn.wav"},
        {"other case in every component", "image\\PANEL.bmp", "Image/Panel.BMP"},
        {"0x5C trail byte is no separator", "\x89\xe6\x91\x9c\\\x95\x5c.wav",
         rv::cp932ToUtf8("\x89\xe6\x91\x9c") + "/表.wav"},
        {"raw bytes as the last resort", "\x83\x5c\\RAW.wav", "\x83\x5c/raw.wav"},
        {"parent folder", "sound\\..\\a.wav", "sound/../a.wav"},
        {"doubled separator", "sound\\\\horn.wav", "sound/horn.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rv::resolveDataPath(c.cp932, dir.path()), dir.path() / c.found) << c.name;
}

// Windows drops trailing blanks and dots from every component of a name, so
// hand-edited data that leaves them there opened its files.
TEST(DataPaths, TrailingBlanksAndDotsAreDroppedAsWindowsDrops) {
    rvtest::TempDir dir;
    dir.write("sound/common/melody2.wav", "m");
    dir.write("Image/Panel.BMP", "p");
    dir.write("\x83\x5c/raw.wav", "r");  // raw CP932 bytes ("ソ")
    // A file named only of dots checks that stripping trailing dots does not empty a component.
    dir.write("...", "three dots");
    const struct { const char* name; std::string cp932; std::string found; } cases[] = {
        {"a trailing blank", "sound\\common\\melody2.wav ", "sound/common/melody2.wav"},
        {"a trailing dot", "sound\\common\\melody2.wav.", "sound/common/melody2.wav"},
        {"blanks and dots mixed", "sound\\common\\melody2.wav . .", "sound/common/melody2.wav"},
        {"in every component, then case-folded", "SOUND. \\Common \\melody2.WAV ", "sound/common/melody2.wav"},
        {"on the last match by case", "image\\panel.bmp ", "Image/Panel.BMP"},
        {"on raw bytes", "\x83\x5c \\RAW.wav.", "\x83\x5c/raw.wav"},
        {"a parent folder stays", "sound\\..\\sound\\common\\melody2.wav ", "sound/../sound/common/melody2.wav"},
        {"a name of dots alone stays", "...", "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rv::resolveDataPath(c.cp932, dir.path()), dir.path() / c.found) << c.name;
    // Not there: the name as it was looked for, without them.
    EXPECT_EQ(rv::resolveDataPath("sound\\none.wav ", dir.path()), dir.path() / "sound/none.wav");
    // A leading blank is part of the name.
    EXPECT_EQ(rv::resolveDataPath(" a.wav", dir.path()), dir.path() / " a.wav");
}

TEST(DataPaths, MissingFileGivesTheConvertedName) {
    rvtest::TempDir dir;
    dir.write("sound/horn.wav", "h");
    EXPECT_EQ(rv::resolveDataPath("sound\\none.wav", dir.path()), dir.path() / "sound/none.wav");
    EXPECT_EQ(rv::resolveDataPath("nodir\\x.wav", dir.path()), dir.path() / "nodir/x.wav");
    // An empty name gives the base joined with an empty path rather than failing.
    EXPECT_EQ(rv::resolveDataPath("", dir.path()), dir.path() / "");
}

TEST(DataPaths, RelativeToTheCurrentDirectoryWithoutBase) {
    rvtest::TempDir dir;
    dir.write("Train/Car.dat", "c");
    // The working directory changes only while cwd lives. The lowercase name still finds
    // Train/Car.dat because matching ignores case.
    rvtest::ScopedCwd cwd(dir.path());
    EXPECT_TRUE(std::filesystem::exists(rv::resolveDataPath("train\\car.dat")));
}

}  // namespace
