#include "simulator/core/files/text_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> allLines(std::string bytes) {
    rv::LineReader r(std::move(bytes));
    std::vector<std::string> out;
    while (!r.eof()) out.push_back(r.readLine());
    return out;
}

TEST(LineReader, LineEnds) {
    using L = std::vector<std::string>;
    const struct { std::string bytes; L lines; } cases[] = {
        {"a\r\nb\r\n", L{"a", "b"}},
        {"a\rb", L{"a", "b"}},
        {"a\nb\n", L{"a\nb\n"}},            // LF alone is an ordinary byte
        {"\r\r\n", L{"", ""}},
        {"a\r\n\nb", L{"a", "\nb"}},        // only one LF belongs to the line end
        {"a\r\nb\x1A\r\nc\r\n", L{"a", "b"}},  // byte 26 ends the file
        {"\x1A" "a\r\n", L{}},
        {"", L{}},
        {" lead and trail \r\n", L{" lead and trail "}},
        {std::string("x\0y\r\n", 5), L{std::string("x\0y", 3)}},
    };
    for (const auto& c : cases) EXPECT_EQ(allLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(LineReader, LongLinesAndReadingPastTheEnd) {
    std::string longLine(200000, 'z');
    rv::LineReader r(longLine + "\r\n");
    EXPECT_EQ(r.readLine(), longLine);
    EXPECT_TRUE(r.eof());
    EXPECT_EQ(r.readLine(), "");
    EXPECT_EQ(r.readLine(), "");
}

TEST(PlainLines, StopAtHashOrEnd) {
    rvtest::TempDir dir;
    using L = std::vector<std::string>;
    const struct { std::string bytes; L lines; } cases[] = {
        {"A\r\n\r\n B \r\n#end\r\nC\r\n", L{"A", "", " B "}},
        {"A\r\nB", L{"A", "B"}},
        {"#\r\nA\r\n", L{}},
    };
    for (const auto& c : cases) {
        auto p = dir.write("mascon.dat", c.bytes);
        EXPECT_EQ(rv::readLinesUntilHash(p), c.lines);
    }
    const char* data = std::getenv("RV_TEST_DATA");
    ASSERT_NE(data, nullptr);
    auto fixture = rv::readLinesUntilHash(std::string(data) + "/core/mascon.dat");
    ASSERT_GE(fixture.size(), 3u);
    EXPECT_EQ(fixture[0], "MC000");
    EXPECT_EQ(fixture[2], "MC002");
}

TEST(PlainLines, MissingFileIsAnInputOutputError) {
    rvtest::TempDir dir;
    try {
        rv::readLinesUntilHash(dir.path() / "mascon.dat");
        FAIL() << "no error";
    } catch (const rv::FileReadError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    EXPECT_THROW(rv::readFileBytes(dir.path()), rv::FileReadError);
}

}  // namespace
