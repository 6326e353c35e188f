/*
 * Checks the reader for keyed data files, where a line that begins with a key from a table hands
 * reading to that key's handler. Each pass takes the current line and walks the table in order.
 * Every key that is a case-sensitive prefix of the line runs its handler, which may read further
 * lines through KeyedReader, and the keys after it are then tried against whatever line is
 * current. Errors become DataFileError, whose message joins the file kind's text with the label of
 * the group the walk last passed. Sample stands for a format with every kind of value, and its
 * fields persist between reads.
 */
#include "simulator/core/files/keyed_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "tests/support/captured_log.h"
#include "tests/support/saved_text.h"
#include "tests/support/temp_dir.h"

namespace {

using rv::DataFileKind;
using rv::KeyedReader;

// A small file format that has every kind of value the data files use. Its
// tables persist between reads, as the real files' tables do.
struct Sample {
    std::int32_t handle = 0;
    rv::Fixed rate = 0;
    long double real = 0;
    std::string lampY, lampYY, stop, stop2, name;
    std::array<std::string, 4> items{};
    std::size_t itemCount = 0;
    std::array<std::array<std::int32_t, 2>, 3> pairs{};
    std::size_t pairCount = 0;
    std::string mode = "AT";

    // Builds the table anew for each read, bound to this object. Labels are CP932 bytes, as is the
    // text the reader produces. The second field of an entry is the group label that errors use
    // from that entry on; std::nullopt keeps the label already in force.
    rv::KeyedFileFormat format(DataFileKind kind = DataFileKind::Vehicle) {
        const std::string lamps = rv::utf8ToCp932("- ランプ");
        return {kind, rv::utf8ToCp932("- 列車の基本設定"), {
            {"[Handle]", std::nullopt, [this](KeyedReader& r) { handle = r.nextInt(); }},
            {"[Rate]", std::nullopt, [this](KeyedReader& r) { rate = r.nextFixed(); }},
            {"[Real]", std::nullopt, [this](KeyedReader& r) { real = r.nextReal(); }},
            {"[Mode]", std::nullopt, [this](KeyedReader& r) {
                 // The value line replaces mode only when it is AT or MT; any other keyword leaves
                 // the previous mode.
                 r.nextLine();
                 if (r.lineIs("AT")) mode = "AT";
                 if (r.lineIs("MT")) mode = "MT";
             }},
            {"[Lamp_Y]", lamps, [this](KeyedReader& r) { lampY = r.nextText(); }},
            {"[Lamp_YY]", std::nullopt, [this](KeyedReader& r) { lampYY = r.nextText(); }},
            {"[Items]", std::nullopt, [this](KeyedReader& r) {
                 // readList passes each row's index, refuses more rows than the given size and
                 // returns the count of rows read.
                 itemCount = r.readList([&](std::size_t i) { items[i] = r.line(); }, items.size());
             }},
            {"[Pairs]", std::string("pairs"), [this](KeyedReader& r) {
                 // A row spans two lines: the current line gives the first number and the next
                 // line the second, so only a # in the first half of a row ends the list.
                 pairCount = r.readList([&](std::size_t i) {
                     pairs[i][0] = r.lineInt();
                     pairs[i][1] = r.nextInt();
                 }, pairs.size());
             }},
            {"[Stop]", std::string("stops"), [this](KeyedReader& r) { stop = r.nextText(); }},
            {"[Stop2]", std::nullopt, [this](KeyedReader& r) { stop2 = r.nextText(); }},
            {"[Name]", std::nullopt, [this](KeyedReader& r) { name = r.nextText(); }},
        }};
    }

    void read(const std::string& bytes, DataFileKind kind = DataFileKind::Vehicle) {
        auto f = format(kind);
        rv::readKeyedBytes(bytes, f);
    }
};

// Keys match only at the start of a line and only in the same case. Text after a key on its line
// is ignored, and [Stop] does not match [Stop2] because the bytes differ before the key ends. A
// fixed value may carry blanks around it and reads 1.5 as 15000; a real accepts an exponent.
TEST(KeyedFile, KeyMatching) {
    Sample s;
    s.read("[Handle] 0 = one handle\r\n3\r\n"
           " [Name]\r\nleading blank\r\n"
           "[name]\r\nlower case\r\n"
           "[Lamp_YY]\r\nyy\r\n"
           "[Stop2]\r\ns2\r\n"
           "[Lamp_Y]x\r\ny\r\n"
           "[Rate]\r\n 1.5 \r\n"
           "[Real]\r\n1.5E2\r\n");
    EXPECT_EQ(s.handle, 3);
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.lampYY, "yy");
    EXPECT_EQ(s.lampY, "y");
    EXPECT_EQ(s.stop2, "s2");
    EXPECT_EQ(s.stop, "");
    EXPECT_EQ(s.rate, 15000);
    EXPECT_EQ(s.real, 150.0L);
}

TEST(KeyedFile, CurrentLineCarriesOverToLaterKeys) {
    Sample s;
    // The value of [Lamp_Y] begins with a later key: it is taken as that key.
    // The value of [Stop] begins with an earlier key: it is a plain value.
    s.read("[Lamp_Y]\r\n[Name]\r\nfrom value\r\n"
           "[Stop]\r\n[Handle]\r\n7\r\n");
    EXPECT_EQ(s.lampY, "[Name]");
    EXPECT_EQ(s.name, "from value");
    EXPECT_EQ(s.stop, "[Handle]");
    EXPECT_EQ(s.handle, 0);
}

TEST(KeyedFile, KeysOfOneByteMatchToo) {
    std::string a, b;
    rv::KeyedFileFormat f{DataFileKind::Vehicle, "", {
        {"[A]", std::nullopt, [&](KeyedReader& r) { a = r.nextText(); }},
        {"B", std::nullopt, [&](KeyedReader& r) { b = r.nextText(); }},
    }};
    // The value of [A] begins with the later key B, which then reads its own value.
    rv::readKeyedBytes("[A]\r\nBx\r\nby B\r\nrest\r\n", f);
    EXPECT_EQ(a, "Bx");
    EXPECT_EQ(b, "by B");
}

TEST(KeyedFile, KeysThatBeginOtherKeysMatchInTableOrder) {
    // Keys that are the first bytes of other keys, one given twice. Key 1 reads
    // a value line; the keys after it are tried against that line.
    std::string log;
    auto logged = [&](const char* name) {
        return [&log, name](KeyedReader& r) { log += std::string(name) + ":" + r.line() + " "; };
    };
    rv::KeyedFileFormat f{DataFileKind::Vehicle, "", {
        {"AB", std::nullopt, logged("0")},
        {"A", std::nullopt, [&](KeyedReader& r) { log += "1=" + r.nextText() + " "; }},
        {"ABC", std::nullopt, logged("2")},
        {"A", std::nullopt, logged("3")},
        {"B", std::nullopt, logged("4")},
    }};
    // In the first case AB logs ABC, A reads Bz as its value, ABC and the second A fail on Bz, and
    // B matches it: 0:ABC 1=Bz 4:Bz. The last case logs nothing, as a blank line, a leading space
    // and lower case match no key.
    const struct {
        std::string bytes;
        std::string log;
    } cases[] = {
        {"ABC\r\nBz\r\n", "0:ABC 1=Bz 4:Bz "},
        {"AB\r\nABC\r\n", "0:AB 1=ABC 2:ABC 3:ABC "},
        {"Ax\r\nAB\r\n", "1=AB 3:AB "},  // the earlier key AB is not tried again
        {"A\r\nA\r\n", "1=A 3:A "},
        {"B\r\nb\r\nA\r\n", "4:B 1= "},  // at the end of the file the value is empty
        {"\r\n a\r\nab\r\n", ""},
    };
    for (const auto& c : cases) {
        log.clear();
        rv::readKeyedBytes(c.bytes, f);
        EXPECT_EQ(log, c.log) << c.bytes;
    }

    // An empty key matches every line, value lines read by the keys before it too.
    log.clear();
    rv::KeyedFileFormat any{DataFileKind::Vehicle, "", {
        {"X", std::nullopt, [&](KeyedReader& r) { log += "X=" + r.nextText() + " "; }},
        {"", std::nullopt, logged("any")},
    }};
    // X reads v and the empty key then sees v; in the next pass the line w reaches the empty key
    // too. X is never logged because its handler moved past it first.
    rv::readKeyedBytes("X\r\nv\r\nw\r\n", any);
    EXPECT_EQ(log, "X=v any:v any:w ");
}

// The format holds no object of its own. Each read passes its target in KeyedTarget and handlers
// reach it through target<Target>(), so fields absent from a file keep their defaults.
TEST(KeyedFile, OneFormatFillsTheTargetOfEachRead) {
    struct Target {
        std::int32_t handle = 0;
        std::string name;
    };
    const rv::KeyedFileFormat f{DataFileKind::Vehicle, "", {
        {"[Handle]", std::nullopt, [](KeyedReader& r) { r.target<Target>().handle = r.nextInt(); }},
        {"[Name]", std::nullopt, [](KeyedReader& r) { r.target<Target>().name = r.nextText(); }},
    }};
    Target a, b;
    rv::readKeyedBytes("[Handle]\r\n1\r\n[Name]\r\na\r\n", f, rv::KeyedTarget(a));
    rv::readKeyedBytes("[Handle]\r\n2\r\n", f, rv::KeyedTarget(b));
    EXPECT_EQ(a.handle, 1);
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(b.handle, 2);
    EXPECT_EQ(b.name, "");
}

// A repeated key overwrites its earlier value. A list rewrites rows from index 0 and sets the
// count, but rows beyond it keep what the longer list wrote.
TEST(KeyedFile, RepeatedKeysAndPersistence) {
    Sample s;
    s.read("[Handle]\r\n1\r\n[Items]\r\na\r\nb\r\nc\r\n#\r\n[Handle]\r\n2\r\n[Items]\r\nx\r\n#\r\n"
           "[Mode]\r\nMT\r\n[Lamp_Y]\r\nkept\r\n");
    EXPECT_EQ(s.handle, 2);
    EXPECT_EQ(s.itemCount, 1u);
    EXPECT_EQ(s.items[0], "x");
    EXPECT_EQ(s.items[1], "b");  // rows past the new list are not cleared
    EXPECT_EQ(s.mode, "MT");
    // A second file without these keys leaves their values; an unknown keyword too.
    s.read("[Handle]\r\n5\r\n[Mode]\r\nXT\r\n");
    EXPECT_EQ(s.handle, 5);
    EXPECT_EQ(s.lampY, "kept");
    EXPECT_EQ(s.itemCount, 1u);
    EXPECT_EQ(s.mode, "MT");
}

TEST(KeyedFile, Lists) {
    const struct {
        const char* name;
        std::string bytes;
        std::size_t count;
        std::array<std::string, 4> items;
    } cases[] = {
        {"end line with text", "[Items]\r\na\r\n# end of items\r\n[Name]\r\nn\r\n", 1, {"a"}},
        {"empty row", "[Items]\r\na\r\n\r\nc\r\n#\r\n", 3, {"a", "", "c"}},
        {"no end line", "[Items]\r\na\r\nb\r\n", 2, {"a", "b"}},
        {"no end line, no final CR", "[Items]\r\na\r\nb", 2, {"a", "b"}},
        {"empty list", "[Items]\r\n#\r\n", 0, {}},
        {"key as a row", "[Items]\r\n[Name]\r\n#\r\n", 1, {"[Name]"}},
    };
    // A list ends at a line that begins with #, whatever follows on it, or at the end of the file.
    // An empty line is a row, and so is a line that looks like a key.
    for (const auto& c : cases) {
        Sample s;
        s.read(c.bytes);
        EXPECT_EQ(s.itemCount, c.count) << c.name;
        EXPECT_EQ(s.items, c.items) << c.name;
    }
    Sample s;
    // Four lines make two rows of two numbers, (1,2) and (3,4).
    s.read("[Pairs]\r\n1\r\n2\r\n3\r\n4\r\n#\r\n");
    EXPECT_EQ(s.pairCount, 2u);
    EXPECT_EQ(s.pairs[1][1], 4);
    // A "#" on the second line of a row is a value, not the end.
    EXPECT_THROW(s.read("[Pairs]\r\n1\r\n#\r\n"), rv::DataFileError);
    // The end line after a list is the current line for the later keys: nothing matches it.
    s.read("[Items]\r\nz\r\n#[Name]\r\n");
    EXPECT_EQ(s.name, "");
}

// Vehicle and string messages show no line, while a route message adds the failing line after a
// colon, as pairs:abc. Each pass starts with the general label, which changes as the walk passes
// an entry with its own label, matched or not. So [Rate], before [Lamp_Y], reports the general
// label, and [Items], after it, reports the lamp label. what() gives the message in UTF-8.
TEST(KeyedFile, ErrorsNameTheFileGroupAndLine) {
    const std::string general = rv::utf8ToCp932("- 列車の基本設定");
    const std::string vehicle = rv::utf8ToCp932("車両ファイルに誤りがあります");
    const std::string route = rv::utf8ToCp932("路線ファイルに誤りがあります。");
    const std::string string = rv::utf8ToCp932("stringファイルに誤りがあります");
    const struct {
        const char* name;
        DataFileKind kind;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"trailing blank", DataFileKind::Vehicle, "[Handle]\r\n1 \r\n", vehicle + general},
        {"empty integer", DataFileKind::Vehicle, "[Handle]\r\n\r\n", vehicle + general},
        {"LF-only lines, a bad value", DataFileKind::Vehicle, "[Handle]\nx\n", vehicle + general},
        {"value at end of file", DataFileKind::Vehicle, "[Handle]\r\n", vehicle + general},
        {"label of the group read", DataFileKind::Vehicle, "[Pairs]\r\n1\r\nx\r\n#\r\n", vehicle + "pairs"},
        {"later group label", DataFileKind::Vehicle, "[Rate]\r\n1,5\r\n", vehicle + general},
        {"general label again in the next pass", DataFileKind::Vehicle,
         "[Stop]\r\ns\r\n[Handle]\r\nx\r\n", vehicle + general},
        {"route shows the line", DataFileKind::Route, "[Pairs]\r\nabc\r\n#\r\n",
         route + "pairs:abc"},
        {"string file", DataFileKind::String, "[Real]\r\nabc\r\n", string},
        {"list longer than its table", DataFileKind::Route, "[Items]\r\n1\r\n2\r\n3\r\n4\r\n5\r\n#\r\n",
         route + rv::utf8ToCp932("- ランプ") + ":5"},  // the group before it still holds
    };
    // An integer with a trailing blank, an empty integer and a value missing at the end of the
    // file all raise errors, as does a comma in a fixed value.
    for (const auto& c : cases) {
        Sample s;
        try {
            s.read(c.bytes, c.kind);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const rv::DataFileError& e) {
            EXPECT_EQ(e.message(), c.message) << c.name << ": " << e.what();
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            EXPECT_EQ(e.what(), rv::cp932ToUtf8(c.message)) << c.name;
        }
    }
}

// Files as editors of today save them: LF line ends, UTF-8 with or without
// the byte-order mark, UTF-16 with it; each reads as its CP932 CR LF twin.
TEST(KeyedFile, FilesSavedByTodaysEditors) {
    // Kana and a circled digit check that non-ASCII text comes through each encoding as the same
    // CP932 bytes.
    const std::string name = "名前 ①";
    const std::string crlf = "[Handle]\r\n3\r\n[Items]\r\na\r\n\r\nb\r\n#\r\n[Name]\r\n" + name + "\r\n";
    // Drops every LF and puts end in place of each CR, so ends(t, "\n") turns CR LF into LF and
    // ends(t, "\r") into CR alone.
    auto ends = [](std::string t, const char* end) {
        std::string out;
        for (const char ch : t) {
            if (ch == '\n') continue;
            if (ch == '\r') out += end;
            else out += ch;
        }
        return out;
    };
    auto lf = [&](const std::string& t) { return ends(t, "\n"); };
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"CP932, CR LF", rv::utf8ToCp932(crlf)},
        {"CP932, LF", rv::utf8ToCp932(lf(crlf))},
        {"CP932, CR", rv::utf8ToCp932(ends(crlf, "\r"))},
        {"CP932, CR LF and LF mixed", rv::utf8ToCp932(lf(crlf.substr(0, 20)) + crlf.substr(20))},
        {"UTF-8 with the mark, CR LF", mark + crlf},
        {"UTF-8 with the mark, LF", mark + lf(crlf)},
        {"UTF-8 with the mark, byte 26 after the text", mark + lf(crlf) + "\x1A[Handle]\n9\n"},
        {"UTF-8 without the mark, CR LF", crlf},
        {"UTF-8 without the mark, LF", lf(crlf)},
        {"UTF-16 with the mark", rvtest::utf16WithMark(crlf)},
        {"UTF-16 big-endian with the mark, LF", rvtest::utf16WithMark(lf(crlf), true)},
    };
    // Each case must read as the CP932 CR LF file does: three item rows with the empty middle row
    // kept, and the name in CP932. Byte 26 ends the text, so the [Handle] 9 after it is never
    // read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sample s;
        s.read(c.bytes);
        EXPECT_EQ(s.handle, 3);
        EXPECT_EQ(s.itemCount, 3u);
        EXPECT_EQ(s.items[1], "");
        EXPECT_EQ(s.items[2], "b");
        EXPECT_EQ(s.name, rv::utf8ToCp932(name));
    }
}

// A refused file: the box shows the file's own message, the log says which
// line and why.
TEST(KeyedFile, ARefusedFileLogsTheLineAndTheReason) {
    rvtest::TempDir dir;
    // A file inside folder.dat makes folder.dat a folder, for the case where a folder stands in
    // the file's place.
    dir.write("folder.dat/inside", "");
    const struct {
        const char* what;
        std::string bytes;  // empty with `file`: the file as it stands
        const char* file;
        QStringList logged;
    } cases[] = {
        {"a bad value on an LF-only line", "[Rate]\n1\n[Handle]\nx\n", "bad.dat",
         {"vehicle file {dir}/bad.dat: line 4 \"x\": not an integer"}},
        {"a bad value after the UTF-8 mark", "\xEF\xBB\xBF[Handle]\r\n一\r\n", "bad.dat",
         {"{dir}/bad.dat: read as UTF-8 text", "vehicle file {dir}/bad.dat: line 2 \"一\": not an integer"}},
        {"a bad value in UTF-8 without the mark", "[Handle]\n一\n", "bad.dat",
         {"{dir}/bad.dat: read as UTF-8 text", "vehicle file {dir}/bad.dat: line 2 \"一\": not an integer"}},
        {"an empty file", "", "empty.dat", {"vehicle file {dir}/empty.dat: empty file"}},
        {"nothing but the mark", "\xEF\xBB\xBF", "empty.dat",
         {"{dir}/empty.dat: read as UTF-8 text", "vehicle file {dir}/empty.dat: empty file"}},
        {"nothing before byte 26", "\x1A[Handle]\r\n1\r\n", "empty.dat", {"vehicle file {dir}/empty.dat: empty file"}},
        {"a folder in the file's place", "", "folder.dat",
         {"vehicle file {dir}/folder.dat: the file cannot be read: it is a folder"}},
        {"no file", "", "missing.dat", {"vehicle file {dir}/missing.dat: file not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Bytes are written when there are any, and for empty.dat even when there are none, so the
        // empty file exists; folder.dat and missing.dat are not written.
        const bool write = !c.bytes.empty() || std::string(c.file) == "empty.dat";
        if (write) dir.write(c.file, c.bytes);
        Sample s;
        auto f = s.format();
        rvtest::CapturedWarnings log;
        EXPECT_THROW(rv::readKeyedFile(dir.path() / c.file, f), rv::DataFileError);
        QStringList expected = c.logged;
        expected.replaceInStrings("{dir}", QString::fromStdString(dir.path().string()));
        // Log lines give the kind, the full path, the one-based line number and the line text in
        // UTF-8. The note that the file was read as UTF-8 comes first, and only in cases with the
        // mark or non-ASCII UTF-8 bytes.
        EXPECT_EQ(log.texts, expected);
    }
}

// A file that cannot be opened gives the kind's message alone with an empty label; only the route
// message ends with a colon.
TEST(KeyedFile, FileThatCannotBeOpened) {
    rvtest::TempDir dir;
    const struct { DataFileKind kind; const char* utf8; } cases[] = {
        {DataFileKind::Vehicle, "車両ファイルに誤りがあります"},
        {DataFileKind::Route, "路線ファイルに誤りがあります。:"},
        {DataFileKind::String, "stringファイルに誤りがあります"},
    };
    for (const auto& c : cases) {
        Sample s;
        auto f = s.format(c.kind);
        try {
            rv::readKeyedFile(dir.path() / "missing.dat", f);
            ADD_FAILURE() << "no error";
        } catch (const rv::DataFileError& e) {
            EXPECT_EQ(e.message(), rv::utf8ToCp932(c.utf8));
            EXPECT_EQ(e.label(), "");
        }
    }
}

// A DataCheckError thrown by a handler reaches the caller as that type, carrying the handler's
// text instead of the file-kind message.
TEST(KeyedFile, ContentChecksKeepTheirOwnMessage) {
    const std::string text = rv::utf8ToCp932("数が合いません");
    rv::KeyedFileFormat f{DataFileKind::Vehicle, "", {
        {"[Check]", std::nullopt, [&](KeyedReader&) { throw rv::DataCheckError(text); }},
    }};
    try {
        rv::readKeyedBytes("[Check]\r\n", f);
        FAIL() << "no error";
    } catch (const rv::DataCheckError& e) {
        EXPECT_EQ(e.message(), text);
    }
}

TEST(KeyedFile, ByteTwentySixAndCheckedInVehicleFile) {
    Sample s;
    // Byte 26 ends the file, so the second [Handle] is never read and the value 4 stays.
    s.read("[Handle]\r\n4\r\n\x1A[Handle]\r\n9\r\n");
    EXPECT_EQ(s.handle, 4);

    // The checked-in vehicle file, read with a few of its keys.
    const char* data = std::getenv("RV_TEST_DATA");
    // RV_TEST_DATA must name the test data folder; the expected rate 35000 is 3.5.
    ASSERT_NE(data, nullptr);
    std::int32_t handle = -1, brake = -1, power = -1;
    rv::Fixed rate = -1;
    rv::KeyedFileFormat f{DataFileKind::Vehicle, "", {
        {"[Handle]", std::nullopt, [&](KeyedReader& r) { handle = r.nextInt(); }},
        {"[Brake]", std::nullopt, [&](KeyedReader& r) { brake = r.nextInt(); }},
        {"[Power]", std::nullopt, [&](KeyedReader& r) { power = r.nextInt(); }},
        {"[BrakeRate]", std::nullopt, [&](KeyedReader& r) { rate = r.nextFixed(); }},
    }};
    rv::readKeyedFile(std::string(data) + "/core/train_test.dat", f);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(brake, 8);
    EXPECT_EQ(power, 4);
    EXPECT_EQ(rate, 35000);
}

}  // namespace
