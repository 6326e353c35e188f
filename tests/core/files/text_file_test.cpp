#include "simulator/core/files/text_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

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
        {"a\nb\n", L{"a", "b"}},              // LF alone ends a line too
        {"\r\r\n", L{"", ""}},
        {"a\r\n\nb", L{"a", "", "b"}},       // one LF belongs to the CR before it
        {"a\n\rb", L{"a", "", "b"}},          // LF CR is two line ends
        {"\x82\xA0\n\x82\xA0", L{"\x82\xA0", "\x82\xA0"}},
        {"a\r\nb\x1A\r\nc\r\n", L{"a", "b"}},  // byte 26 ends the file
        {"\x1A" "a\r\n", L{}},
        {"", L{}},
        {" lead and trail \r\n", L{" lead and trail "}},
        {std::string("x\0y\r\n", 5), L{std::string("x\0y", 3)}},
    };
    for (const auto& c : cases) EXPECT_EQ(allLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

// Text after the UTF-8 byte-order mark becomes CP932; a character that CP932
// cannot hold becomes "?" and the log names its line.
TEST(LineReader, UTF8WithTheMark) {
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;  // CP932
        const char* logged;              // empty: nothing
    } cases[] = {
        {"kana and kanji", mark + "あ駅\r\n[Path]\n", {rv::utf8ToCp932("あ駅"), "[Path]"}, ""},
        {"the mark alone", mark, {}, ""},
        {"a mark that does not start the file stays", "a" + mark + "\r\n", {"a" + mark}, ""},
        {"characters CP932 lacks", mark + "ok\n\xF0\x9F\x9A\x83?\r\nok\r\n한\n", {"ok", "??", "ok", "?"},
         "name.dat: UTF-8 text with characters that CP932 cannot hold, read as \"?\" (lines 2, 4)"},
        {"bytes that are not UTF-8", mark + "\x82\xA0\r\n", {"??"},
         "name.dat: UTF-8 text with characters that CP932 cannot hold, read as \"?\" (line 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rvtest::CapturedWarnings log;
        rv::LineReader r(c.bytes, "name.dat");
        std::vector<std::string> lines;
        while (!r.eof()) lines.push_back(r.readLine());
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(log.texts, *c.logged ? QStringList{QString::fromUtf8(c.logged)} : QStringList{});
    }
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
        EXPECT_EQ(e.reason(), "file not found");
    }
    EXPECT_THROW(rv::readFileBytes(dir.path()), rv::FileReadError);
}

// Why a file that is there does not read: root reads every file whatever
// its permission bits, so a folder in its place is the unreadable case.
TEST(PlainLines, WhyAFileThatIsThereCannotBeRead) {
    rvtest::TempDir dir;
    dir.write("full.bmp", "BM");
    dir.write("empty.bmp", "");
    dir.write("folder.bmp/inside", "x");
    EXPECT_EQ(rv::unreadableFileReason(dir.path() / "full.bmp"), "");
    EXPECT_EQ(rv::unreadableFileReason(dir.path() / "missing.bmp"), "");
    EXPECT_EQ(rv::unreadableFileReason(dir.path() / "empty.bmp"), "empty file");
    EXPECT_EQ(rv::unreadableFileReason(dir.path() / "folder.bmp"), "the file cannot be read: it is a folder");
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
    const auto locked = dir.write("locked.bmp", "BM");
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(rv::unreadableFileReason(locked), "the file cannot be read: permission denied");
}

}  // namespace
