/*
 * Checks how the controller tables are loaded: sixteen patterns from registry values named P0 to
 * EB, and mascon codes from the lines of a text file. Patterns are read in name order and stop at
 * the first value that is absent or not a 32-bit number. The returned text names that value and
 * the registry file, and it is empty when all went well. readMasconCodes returns no value on
 * success and an error text when the file cannot be read.
 */
#include "simulator/core/files/controller_load.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

const char* const kNames[16] = {"P0", "P1", "P2", "P3", "P4", "P5", "B0", "B1",
                                "B2", "B3", "B4", "B5", "B6", "B7", "B8", "EB"};

// Sets every slot to a known value so the tests can tell slots the reader wrote from slots it left
// alone.
rv::ControllerTables filled(std::int32_t pattern, const std::string& code) {
    rv::ControllerTables t;
    t.ControllerPatterns.fill(pattern);
    t.MasconCodes.fill(code);
    return t;
}

TEST(ControllerPatterns, ReadInOrderUntilTheFirstFailure) {
    const struct {
        const char* name;
        int present;          // values P0.. written as numbers
        bool textAfter;       // the next value written as text
        int read;             // entries that take new values
        const char* problem;  // what the log is told, in part; empty: nothing
    } cases[] = {
        {"all sixteen", 16, false, 16, ""},
        {"B3 missing", 9, false, 9, "\"B3\" is missing; it and the patterns after it are not read"},
        {"P3 stored as text", 3, true, 3, "\"P3\" is not a 32-bit number (dword)"},
        {"P0 missing", 0, false, 0, "\"P0\" is missing"},
    };
    for (const auto& c : cases) {
        rvtest::TempDir dir;
        const auto file = dir.path() / "registry.reg";
        {
            rv::Registry w(file);
            ASSERT_TRUE(w.openKey(rv::kControllerPatternsKey, true));
            // Written values are -100 - i, so P0 reads -100 and B2 (index 8) reads -108, and none
            // equals the fill value 77.
            for (int i = 0; i < c.present; ++i) w.writeInteger(kNames[i], -100 - i);
            if (c.textAfter) w.writeString(kNames[c.present], "12");
            // Values after the gap are written on purpose: they must still read 77, showing the
            // reader does not resume past a failure.
            for (int i = c.present + 1; i < 16; ++i) w.writeInteger(kNames[i], 5);  // after the gap
        }
        rv::ControllerTables t = filled(77, "");
        rv::Registry reg(file);
        const std::string problem = rv::readControllerPatterns(reg, t);
        if (*c.problem == 0) {
            EXPECT_EQ(problem, "") << c.name;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
            EXPECT_NE(problem.find(file.string()), std::string::npos) << c.name << ": " << problem;
        }
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(t.ControllerPatterns[i], i < c.read ? -100 - i : 77) << c.name << " " << kNames[i];
    }
}

// With no file and no key, the key is created and no problem is reported, unlike an existing key
// that lacks P0. A file that cannot be parsed is reported by name and leaves the patterns
// untouched.
TEST(ControllerPatterns, MissingKeyIsCreatedAndDamagedFileReported) {
    rvtest::TempDir dir;
    const auto file = dir.path() / "conf" / "registry.reg";
    rv::ControllerTables t;
    rv::Registry reg(file);
    EXPECT_EQ(rv::readControllerPatterns(reg, t), "");
    EXPECT_EQ(t.ControllerPatterns, (std::array<std::int32_t, 16>{}));
    rv::Registry check(file);
    EXPECT_TRUE(check.openKey(rv::kControllerPatternsKey, false));

    const auto damaged = dir.write("damaged.reg", "not a registry file\n");
    rv::ControllerTables kept = filled(3, "");
    rv::Registry bad(damaged);
    EXPECT_NE(rv::readControllerPatterns(bad, kept).find("damaged.reg"), std::string::npos);
    EXPECT_EQ(kept.ControllerPatterns[0], 3);
}

TEST(MasconCodes, LinesIntoSlots) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> codes;  // slots set from the file
    } cases[] = {
        {"end line", "A\r\nB\r\n# end\r\nC\r\n", {"A", "B"}},
        {"no end line", "A\r\nB", {"A", "B"}},
        {"empty line takes a slot", "A\r\n\r\n C \r\n#\r\n", {"A", "", " C "}},
        {"more lines than slots", [] {
             std::string s;
             for (int i = 0; i < 40; ++i) s += "L" + std::to_string(i) + "\r\n";
             return s;
         }(), [] {
             std::vector<std::string> v;
             for (int i = 0; i < 26; ++i) v.push_back("L" + std::to_string(i));
             return v;
         }()},
    };
    // A line beginning with # ends the codes, an empty line still takes a slot and blanks inside a
    // line are kept. Of forty lines only the first 26 are taken, and slots past the last line keep
    // "old".
    for (const auto& c : cases) {
        rvtest::TempDir dir;
        rv::ControllerTables t = filled(0, "old");
        EXPECT_EQ(rv::readMasconCodes(dir.write("mascon.dat", c.bytes), t), std::nullopt) << c.name;
        for (std::size_t i = 0; i < t.MasconCodes.size(); ++i)
            EXPECT_EQ(t.MasconCodes[i], i < c.codes.size() ? c.codes[i] : "old") << c.name << " " << i;
    }

    rv::ControllerTables t = filled(0, "old");
    EXPECT_EQ(rv::readMasconCodes(rvtest::testData("core/mascon.dat"), t), std::nullopt);
    EXPECT_EQ(t.MasconCodes[0], "MC000");
    EXPECT_EQ(t.MasconCodes[21], "MC021");
    EXPECT_EQ(t.MasconCodes[22], "old");
}

// Unlike a damaged registry file, an unreadable code file clears every slot to an empty string and
// returns a non-empty error text.
TEST(MasconCodes, UnreadableFileLeavesNoCodes) {
    rvtest::TempDir dir;
    rv::ControllerTables t = filled(0, "old");
    const auto error = rv::readMasconCodes(dir.path() / "mascon.dat", t);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    for (const auto& code : t.MasconCodes) EXPECT_EQ(code, "");
}

}  // namespace
