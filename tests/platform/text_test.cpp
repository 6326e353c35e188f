#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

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

// Each thread keeps its converters between calls: a conversion that stops in the
// middle of a character must not leave anything for the next one.
TEST(Cp932, EachConversionStartsFromTheInitialState) {
    const Case steps[] = {
        {"lead byte at the end", "\x82", "\xEF\xBF\xBD"},
        {"then a whole character", "\x82\xA0", "あ"},
        {"lead byte before an invalid trail", "\x83\x0A", "\xEF\xBF\xBD\n"},
        {"then ascii", "ok", "ok"},
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rv::cp932ToUtf8(c.cp932), c.utf8);
        EXPECT_EQ(rv::utf8ToCp932("\xE3\x81"), "?");  // a cut-off UTF-8 character between the steps
    }
    EXPECT_EQ(rv::utf8ToCp932("あ"), "\x82\xA0");
}

// An object destroyed at the program's end, after the main thread's own objects,
// still converts (a component that says goodbye in its destructor).
struct ConvertsAtExit {
    ~ConvertsAtExit() {
        if (rv::utf8ToCp932("表") != "\x95\x5C" || rv::cp932ToUtf8("\x83\x5C") != "ソ") std::_Exit(3);
    }
};

TEST(Cp932DeathTest, ConvertsWhileTheProgramEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static ConvertsAtExit last;
            thread_local std::string warmed = rv::cp932ToUtf8("ok");  // the main thread's converters in use
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Cp932Thread, ThreadsConvertSideBySide) {
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r] {
            for (int i = 0; i < 200; ++i) r = rv::cp932ToUtf8(rv::utf8ToCp932("表ソー①") + "\x81");
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "表ソー①\xEF\xBF\xBD");
}

// Which bytes are UTF-8: what a Linux editor saves is, CP932 Japanese text is not.
TEST(TextEncodings, WellFormedUtf8) {
    const struct { const char* what; std::string bytes; bool utf8; } cases[] = {
        {"ascii", "[Path]\r\n", true},
        {"kana, kanji and an emoji", "駅あ\xF0\x9F\x9A\x83", true},
        {"the highest character", "\xF4\x8F\xBF\xBF", true},
        {"empty", "", true},
        {"CP932 kana", "\x82\xA0", false},            // a continuation byte first
        {"CP932 kanji with trail 5C", "\x95\x5C", false},
        {"a character cut short at the end", "a\xE3\x81", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a byte that never starts a character", "\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::isUtf8(c.bytes), c.utf8) << c.what;
}

TEST(TextEncodings, FirstByteThatIsNoCp932) {
    const std::size_t none = std::string_view::npos;
    const struct { const char* what; std::string bytes; std::size_t at; } cases[] = {
        {"ascii and kanji", "ab\x95\x5C\x82\xA0", none},
        {"half-width kana", "\xB1\xB2", none},
        {"UTF-8 Japanese", "ok\xE9\xA7\x85", 4},  // E9 A7 is a pair, 85 a lead byte at the end
        {"a lead byte at the end", "abc\x81", 3},
        {"a lead byte before a line end", "a\x83\nb", 1},
        {"0xFF", "xy\xFF", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::firstNonCp932(c.bytes), c.at) << c.what;
}

TEST(TextEncodings, Utf16ToUtf8) {
    const struct { const char* what; std::string bytes; bool bigEndian; std::string utf8; } cases[] = {
        {"little-endian", std::string("a\0\xC5\x99\r\0", 6), false, "a駅\r"},
        {"big-endian", std::string("\0a\x99\xC5", 4), true, "a駅"},
        {"a surrogate pair", "\x3D\xD8\x83\xDE", false, "\xF0\x9F\x9A\x83"},
        {"an unpaired surrogate", std::string("\x3D\xD8" "a\0", 4), false, "\xEF\xBF\xBD" "a"},
        {"a low surrogate alone", "\x83\xDE", false, "\xEF\xBF\xBD"},
        {"an odd byte at the end", std::string("a\0b", 3), false, "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::utf16ToUtf8(c.bytes, c.bigEndian), c.utf8) << c.what;
}

}  // namespace
