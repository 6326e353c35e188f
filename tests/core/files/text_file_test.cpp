#include "simulator/core/files/text_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/captured_log.h"
#include "tests/support/saved_text.h"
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

const char* const kReadAsUtf8 = "name.dat: read as UTF-8 text";
const char* const kReadAsUtf16 = "name.dat: read as UTF-16 text";

// Text in the encodings editors save: UTF-8 after its byte-order mark, or
// without it when the whole text is UTF-8 and not ASCII alone, and UTF-16
// after its mark, becomes CP932, the log saying so once; a character that
// CP932 cannot hold becomes "?" and the log names its line. Anything else
// is CP932 as it stands; text that is neither says so with its first line
// that is neither.
TEST(LineReader, TextInTheEncodingsEditorsSave) {
    using L = std::vector<std::string>;
    const std::string mark = "\xEF\xBB\xBF";
    const std::string lossy = "name.dat: UTF-8 text with characters that CP932 cannot hold, read as \"?\" ";
    const struct {
        const char* what;
        std::string bytes;
        L lines;  // CP932
        QStringList logged;
    } cases[] = {
        {"UTF-8 with the mark", mark + "あ駅\r\n[Path]\n", {rv::utf8ToCp932("あ駅"), "[Path]"}, {kReadAsUtf8}},
        {"the mark alone", mark, {}, {kReadAsUtf8}},
        {"a mark that does not start the file is a character CP932 lacks", "a" + mark + "\r\n", {"a?"},
         {kReadAsUtf8, QString::fromStdString(lossy + "(line 1)")}},
        {"characters CP932 lacks", mark + "ok\n\xF0\x9F\x9A\x83?\r\nok\r\n한\n", {"ok", "??", "ok", "?"},
         {kReadAsUtf8, QString::fromStdString(lossy + "(lines 2, 4)")}},
        {"bytes after the mark that are not UTF-8", mark + "\x82\xA0\r\n", {"??"},
         {kReadAsUtf8, QString::fromStdString(lossy + "(line 1)")}},
        {"UTF-8 without the mark, CR LF", "[LineName]\r\n駅前線\r\n", {"[LineName]", rv::utf8ToCp932("駅前線")},
         {kReadAsUtf8}},
        {"UTF-8 without the mark, LF", "[Stop]\n 停車\n", {"[Stop]", rv::utf8ToCp932(" 停車")}, {kReadAsUtf8}},
        {"UTF-8 up to a byte 26 and garbage after it", "駅\r\n\x1A\x82\xA0", {rv::utf8ToCp932("駅")}, {kReadAsUtf8}},
        {"ASCII alone", "[Path]\r\nmovie\\\r\n", {"[Path]", "movie\\"}, {}},
        {"CP932 Japanese", rv::utf8ToCp932("[LineName]\r\n表駅ソ\r\n"), {"[LineName]", rv::utf8ToCp932("表駅ソ")},
         {}},
        {"CP932 half-width kana", "\xB1\xB2\r\n", {"\xB1\xB2"}, {}},
        {"UTF-16 little-endian", rvtest::utf16WithMark("[Forward]\r\n前\r\n", false), {"[Forward]", rv::utf8ToCp932("前")},
         {kReadAsUtf16}},
        {"UTF-16 big-endian", rvtest::utf16WithMark("[Forward]\n前\n", true), {"[Forward]", rv::utf8ToCp932("前")}, {kReadAsUtf16}},
        {"UTF-16 up to a character 26", rvtest::utf16WithMark("a\r\n\x1A" "b\r\n", false), {"a"}, {kReadAsUtf16}},
        {"UTF-16 with a byte 26 inside a character", rvtest::utf16WithMark("业\r\n", false), {"?"},  // U+4E1A
         {kReadAsUtf16, QString::fromStdString(lossy + "(line 1)")}},
        {"UTF-16 with a character CP932 lacks", rvtest::utf16WithMark("한\r\nok", false), {"?", "ok"},
         {kReadAsUtf16, QString::fromStdString(lossy + "(line 1)")}},
        // Half-width kana pairs that read as UTF-8 too ("ý"), but for the last byte.
        {"CP932 that one byte keeps from being UTF-8", "\xC3\xBD\r\n\xC3\xBD\xC4\r\n", {"\xC3\xBD", "\xC3\xBD\xC4"},
         {}},
        {"neither CP932 nor UTF-8", "ok\r\n" + rv::utf8ToCp932("駅") + "\r\n\xFF\r\n", {"ok", "\x89\x77", "\xFF"},
         {"name.dat: neither CP932 nor UTF-8 text, read as CP932; the first line that is neither: line 3 "
          "\"\xEF\xBF\xBD\""}},
        {"UTF-8 one byte off, CR LF", "[LineName]\r\n駅\x82\r\n", {"[LineName]", "\xE9\xA7\x85\x82"},
         {"name.dat: neither CP932 nor UTF-8 text, read as CP932; the first line that is neither: line 2 "
          "\"鬧\xEF\xBF\xBD\xEF\xBF\xBD\""}},  // E9 A7 is a CP932 pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rvtest::CapturedWarnings log;
        rv::LineReader r(c.bytes, "name.dat");
        L lines;
        while (!r.eof()) lines.push_back(r.readLine());
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(log.texts, c.logged);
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
