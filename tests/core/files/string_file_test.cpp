/*
 * Checks the string-file reader. It fills StringData texts in place and returns the menu captions
 * as optionals. A caption key absent from the file stays empty, so the form keeps its own caption,
 * and a text key absent from the file leaves that text as it was. Values are taken byte for byte,
 * including leading and trailing blanks.
 */
#include "simulator/core/files/string_file.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "simulator/core/files/keyed_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// Turns UTF-8 source text into the CP932 bytes the reader stores.
std::string cp(const char* utf8) { return rv::utf8ToCp932(utf8); }

TEST(StringFile, ReadsTheTestStrings) {
    rv::StringData s;
    // The texts land in s, and the captions come back as the return value.
    const rv::MenuCaptions menu = rv::readStringFile(rvtest::testData("core/railvane.dat"), s);
    EXPECT_EQ(s.Path, "movie\\");
    EXPECT_EQ(s.Forward, cp("前"));
    EXPECT_EQ(s.Neutral, cp("中"));
    EXPECT_EQ(s.Reverse, cp("後"));
    EXPECT_EQ(s.Stop, cp(" 停車"));  // leading blank kept
    EXPECT_EQ(s.Pass, cp(" 通過"));
    EXPECT_EQ(s.Stop2, cp(" 発車"));
    EXPECT_EQ(s.Neut, cp("緩め"));
    EXPECT_EQ(s.Neut2, cp("切"));
    EXPECT_EQ(s.Apply, cp("常用"));
    EXPECT_EQ(s.Maintain, cp("運転"));
    EXPECT_EQ(s.Hold, cp("重なり"));
    EXPECT_EQ(s.Hold2, cp("抑速"));
    EXPECT_EQ(s.EB, cp("非常"));
    EXPECT_EQ(menu.start1, cp("開始(&S)"));
    EXPECT_EQ(menu.GoTo1, cp("移動(&M)"));
    EXPECT_EQ(menu.Show1, "\x95\x5C\x8E\xA6(&V)");  // trail byte 0x5C unchanged
    EXPECT_EQ(menu.menu_d1, cp("操作説明(&H)"));
    EXPECT_EQ(menu.menu_d2, cp("再描画(&R)"));
    EXPECT_EQ(menu.Controller1, cp("コントローラ(&C)"));
}

TEST(StringFile, CaptionsAndTextsByTheReadingRules) {
    rv::StringData s;
    s.Forward = "kept";
    rv::MenuCaptions menu = rv::readStringBytes(
        "[Stop2]\r\ndeparture\r\n[Neut]\r\n  blanks  \r\n[Display]\r\none\r\ntwo", s);
    EXPECT_EQ(s.Stop2, "departure");
    EXPECT_EQ(s.Stop, "");  // "[Stop2]" is not "[Stop]"
    EXPECT_EQ(s.Neut, "  blanks  ");
    EXPECT_EQ(s.Forward, "kept");
    EXPECT_FALSE(menu.start1.has_value());  // the form keeps "Start"
    EXPECT_FALSE(menu.Controller1.has_value());
    // [Display] fills several captions from the lines that follow it: "one" and "two" go to Show1
    // and menu_d1, and because the file ends there, menu_d2 is set but empty.
    EXPECT_EQ(menu.Show1, "one");
    EXPECT_EQ(menu.menu_d1, "two");
    EXPECT_EQ(menu.menu_d2, "");  // set, to an empty caption

    // A value line that begins with a later key is the value and then that key.
    menu = rv::readStringBytes("[Start]\r\n[Control]\r\nctl\r\n", s);
    EXPECT_EQ(menu.start1, "[Control]");
    EXPECT_EQ(menu.Controller1, "ctl");
}

// A missing string file raises a DataFileError whose message names no file or line.
TEST(StringFile, MissingFile) {
    rvtest::TempDir dir;
    rv::StringData s;
    try {
        rv::readStringFile(dir.path() / "railvane.dat", s);
        FAIL() << "no error";
    } catch (const rv::DataFileError& e) {
        EXPECT_EQ(e.message(), cp("stringファイルに誤りがあります"));
    }
}

}  // namespace
