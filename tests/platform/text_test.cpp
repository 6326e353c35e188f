#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::string cp932;
    std::string utf8;
};

TEST(Cp932, ConvertsBothWays) {
    const Case cases[] = {
        {"ascii", "abc", "abc"},
        // 0x5C stays a backslash and 0x7E a tilde (SHIFT_JIS would give yen and overline).
        {"backslash and tilde", "image\\title~", "image\\title~"},
        // "表" = 95 5C: the trail byte 0x5C is not a backslash.
        {"trail byte 5C", "\x95\x5C", "表"},
        {"katakana", "\x83\x5C\x81\x5B", "ソー"},
        {"half-width kana", "\xB1", "ｱ"},
        {"NEC extension", "\x87\x40", "①"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rv::cp932ToUtf8(c.cp932), c.utf8);
        EXPECT_EQ(rv::utf8ToCp932(c.utf8), c.cp932);
    }
}

TEST(Cp932, InvalidBytesBecomeReplacementCharacters) {
    // A lead byte at the end, and a lead byte followed by an invalid trail.
    EXPECT_EQ(rv::cp932ToUtf8("a\x81"), "a\xEF\xBF\xBD");
    EXPECT_EQ(rv::cp932ToUtf8(std::string("\xA0z")), "\xEF\xBF\xBDz");
    EXPECT_EQ(rv::utf8ToCp932("x\xF0\x9F\x98\x80y"), "x?y");  // an emoji has no CP932 form
    EXPECT_EQ(rv::utf8ToCp932("\xFF"), "?");
}

}  // namespace
