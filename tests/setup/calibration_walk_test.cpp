/*
 * Drives CalibrationWalk through whole and partial walks against a recording view and a recording
 * table, checking its prompts, log lines, pattern values, duplicate warnings, the write question,
 * and what a refused or failed write leaves behind. Each press takes the next queued sample from
 * the view. The first press of a walk only prompts, the next fifteen each sample one position, and
 * the last of those checks the sixteen patterns, asks the question and writes. Further tests
 * sample a joystick through TDDIDEX with sampleController. Others write through
 * RegistryPatternTable into a registry file that readControllerPatterns reads back, including
 * damaged, UTF-16, linked, read-only and uncreatable files.
 */
#include <gtest/gtest.h>

#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "components/Ddidex.h"
#include "simulator/core/files/controller_load.h"
#include "tests/support/calibration_fakes.h"
#include "tests/support/ddid_fixture.h"

namespace rvtest {
namespace {

using rv::setup::CalibrationWalk;
using rv::setup::Sample;

// Samples of the fifteen positions in walk order: P0 B0, P1 to P5, B1 to B8, EB.
std::vector<Sample> distinctPositions() {
    std::vector<Sample> s;
    // Both axes at the bottom give P0 a power pattern of -32768 + -32768 + 0 = -65536, the lowest
    // in the table; this sample's buttonsB of 0 is also the B0 pattern.
    s.push_back({-32768, -32768, 0, 0});                                       // P0 B0
    // Pn has y = -6000n and buttonsA = 16n, so its pattern x + y + buttonsA is -5984n: -5984 for
    // P1 up to -29920 for P5, all distinct.
    for (int n = 1; n <= 5; ++n) s.push_back({0, -6000 * n, 16 * n, 0});       // P1..P5
    // The brake pattern is buttonsB alone, so B1 to B8 give 1 to 8; their power sums are all 0 and
    // play no part in the brake check.
    for (int n = 1; n <= 8; ++n) s.push_back({0, 0, 0, n});                    // B1..B8
    // EB's buttonsB of 15 differs from every brake notch; its buttonsA of 1 shows only in the log
    // and in the last-sample fields.
    s.push_back({0, 0, 1, 15});                                               // EB
    return s;
}

// Holds a walk together with the two recorders it reports to.
struct Walk {
    RecordingView view;
    RecordingTable table;
    // Declared after view and table, so both already exist when the walk is built with references
    // to them.
    CalibrationWalk walk{view, table};

    // A whole walk: the opening press and one press per position.
    void run(const std::vector<Sample>& positions) {
        view.samples.push_back({123, 456, 7, 8});  // taken by the opening press, thrown away
        for (const auto& p : positions) view.samples.push_back(p);
        // The count of sixteen assumes exactly fifteen positions: one opening press plus one press
        // per queued position.
        for (int i = 0; i < 16; ++i) walk.press();
    }
};

TEST(CalibrationWalk, OpeningPressPromptsAndTakesAnUnusedSample) {
    Walk w;
    w.view.samples.push_back({1, 2, 3, 4});
    w.walk.press();
    EXPECT_EQ(w.view.prompts,
              (std::vector<std::string>{"調整を開始します。", "力行0 ブレーキ0で入力ボタンを押してください。"}));
    EXPECT_EQ(w.view.caption, "入力");
    EXPECT_TRUE(w.view.logs.empty());
    // Even the opening press reads a sample, though nothing from it is stored or logged.
    EXPECT_EQ(w.view.samplesTaken, 1);
    // CalibStep is 1 after the opening press, reaches 15 just before the press that samples the
    // emergency position, and goes back to 0 once a walk is written or declined.
    EXPECT_EQ(w.walk.CalibStep, 1);
    // Nothing is stored yet, so all sixteen patterns are still zero.
    EXPECT_EQ(w.walk.ControllerPatterns, (std::array<std::int32_t, 16>{}));
}

TEST(CalibrationWalk, SixteenPressesPromptLogStoreAndWrite) {
    Walk w;
    w.run(distinctPositions());
    EXPECT_EQ(w.view.prompts, (std::vector<std::string>{
                                  "調整を開始します。",
                                  "力行0 ブレーキ0で入力ボタンを押してください。",
                                  "力行1 ブレーキ0で入力ボタンを押してください。",
                                  "力行2 ブレーキ0で入力ボタンを押してください。",
                                  "力行3 ブレーキ0で入力ボタンを押してください。",
                                  "力行4 ブレーキ0で入力ボタンを押してください。",
                                  "力行5 ブレーキ0で入力ボタンを押してください。",
                                  "力行0 ブレーキ1で入力ボタンを押してください。",
                                  "力行0 ブレーキ2で入力ボタンを押してください。",
                                  "力行0 ブレーキ3で入力ボタンを押してください。",
                                  "力行0 ブレーキ4で入力ボタンを押してください。",
                                  "力行0 ブレーキ5で入力ボタンを押してください。",
                                  "力行0 ブレーキ6で入力ボタンを押してください。",
                                  "力行0 ブレーキ7で入力ボタンを押してください。",
                                  "力行0 ブレーキ8で入力ボタンを押してください。",
                                  "力行0 非常ブレーキで入力ボタンを押してください。",
                                  "調整が終了しました",
                              }));
    // Each log line is the position name followed by the sample's x, y, buttonsA and buttonsB as
    // taken, not the derived pattern.
    EXPECT_EQ(w.view.logs, (std::vector<std::string>{
                               "P0 B0 -32768 -32768 0 0", "P1 B0 0 -6000 16 0", "P2 B0 0 -12000 32 0",
                               "P3 B0 0 -18000 48 0",     "P4 B0 0 -24000 64 0", "P5 B0 0 -30000 80 0",
                               "P0 B1 0 0 0 1",           "P0 B2 0 0 0 2",       "P0 B3 0 0 0 3",
                               "P0 B4 0 0 0 4",           "P0 B5 0 0 0 5",       "P0 B6 0 0 0 6",
                               "P0 B7 0 0 0 7",           "P0 B8 0 0 0 8",       "P0 EB 0 0 1 15",
                           }));
    // First the six power patterns x + y + buttonsA, then B0 from the first sample's buttonsB,
    // then B1 to B8 and EB from the other samples' buttonsB.
    const std::array<std::int32_t, 16> want = {-65536, -5984, -11968, -17952, -23936, -29920, 0, 1,
                                               2,      3,     4,      5,      6,      7,      8, 15};
    EXPECT_EQ(w.walk.ControllerPatterns, want);
    EXPECT_TRUE(w.view.messages.empty());
    // With all sixteen patterns distinct, no warning comes before the single question.
    EXPECT_EQ(w.view.questions, (std::vector<std::string>{"結果を書き込みますか？"}));
    ASSERT_EQ(w.table.writes.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        // Values are written in table order, each paired with its name from
        // kControllerPatternNames.
        EXPECT_EQ(w.table.writes[i].first, rv::kControllerPatternNames[i]);
        EXPECT_EQ(w.table.writes[i].second, want[i]);
    }
    // After the write the table is closed exactly once and left closed.
    EXPECT_EQ(w.table.closes, 1);
    EXPECT_FALSE(w.table.isOpen);
    // A written walk returns to step 0 and restores the start caption, ready for another walk.
    EXPECT_EQ(w.walk.CalibStep, 0);
    EXPECT_EQ(w.view.caption, "開始する");
    // The last sample stays in the sample values.
    EXPECT_EQ(w.walk.SampleButtonsA, 1);
    EXPECT_EQ(w.walk.SampleButtonsB, 15);

    // A second walk appends below the first one's lines.
    w.run(distinctPositions());
    EXPECT_EQ(w.view.prompts.size(), 34u);
    EXPECT_EQ(w.view.logs.size(), 30u);
    EXPECT_EQ(w.view.logs[15], "P0 B0 -32768 -32768 0 0");
}

TEST(CalibrationWalk, EqualPatternsAreWarnedPairByPair) {
    struct Case {
        const char* what;
        void (*change)(std::vector<Sample>&);
        std::vector<std::string> messages;
    };
    // Each case edits one or two samples of the distinct list, where index 0 is P0 B0, 1 to 5 are
    // P1 to P5, 6 to 13 are B1 to B8 and 14 is EB.
    const Case cases[] = {
        {"power 2 and 4", [](std::vector<Sample>& s) { s[4] = s[2]; },
         {"力行2ノッチと4ノッチの信号が同じです。", "2ノッチを優先しますが、正常に動作しない可能性があります。"}},
        {"power 0 and 5 by different axes with the same sum",
         [](std::vector<Sample>& s) {
             // -1000 + -2000 + 16 and -2000 + -1000 + 16 both come to -2984, so the check compares
             // derived patterns, not axes.
             s[0] = {-1000, -2000, 16, 0};
             s[5] = {-2000, -1000, 16, 0};
         },
         {"力行0ノッチと5ノッチの信号が同じです。", "0ノッチを優先しますが、正常に動作しない可能性があります。"}},
        {"brake 8 and emergency", [](std::vector<Sample>& s) { s[14].buttonsB = 8; },
         {"ブレーキ8ノッチと9ノッチの信号が同じです。", "8ノッチを優先しますが、正常に動作しない可能性があります。"}},
        {"brake 0 (sampled with power 0) and brake 3", [](std::vector<Sample>& s) { s[0].buttonsB = 3; },
         {"ブレーキ0ノッチと3ノッチの信号が同じです。", "0ノッチを優先しますが、正常に動作しない可能性があります。"}},
        {"power and brake pairs together",
         [](std::vector<Sample>& s) {
             // P3 takes P1's sample, so both patterns are -5984.
             s[3] = s[1];
             // Index 7 is B2, so B2's pattern becomes 1, equal to B1's.
             s[7].buttonsB = 1;
         },
         {"力行1ノッチと3ノッチの信号が同じです。", "1ノッチを優先しますが、正常に動作しない可能性があります。",
          "ブレーキ1ノッチと2ノッチの信号が同じです。", "1ノッチを優先しますが、正常に動作しない可能性があります。"}},
    };
    // Each equal pair gives two messages, power pairs before brake pairs, with EB named as brake
    // notch 9 and the lower notch of the pair named as the one used.
    for (const auto& c : cases) {
        Walk w;
        auto positions = distinctPositions();
        c.change(positions);
        w.run(positions);
        EXPECT_EQ(w.view.messages, c.messages) << c.what;
        // The table is written as sampled.
        EXPECT_EQ(w.table.writes.size(), 16u) << c.what;
    }
}

TEST(CalibrationWalk, WithoutAJoystickEveryPairIsWarned) {
    Walk w;
    // With attached set to false, the walk adds one notice line right after its start prompt.
    w.view.attached = false;
    // Fifteen all-zero samples make every power pattern and every brake pattern 0.
    w.run(std::vector<Sample>(15));
    // Said once, at the start, beside the walk's own lines.
    const std::string none = "コントローラが接続されていません。このまま続けると、すべての位置の信号が0になります。";
    // The usual 17 lines (start, fifteen position prompts, end) plus the one notice.
    ASSERT_EQ(w.view.prompts.size(), 18u);
    EXPECT_EQ(w.view.prompts[0], "調整を開始します。");
    EXPECT_EQ(w.view.prompts[1], none);
    EXPECT_EQ(w.view.prompts[2], "力行0 ブレーキ0で入力ボタンを押してください。");
    EXPECT_EQ(std::count(w.view.prompts.begin(), w.view.prompts.end(), none), 1);
    // 15 power pairs and 45 brake pairs, two messages each.
    ASSERT_EQ(w.view.messages.size(), 120u);
    EXPECT_EQ(w.view.messages.front(), "力行0ノッチと1ノッチの信号が同じです。");
    // Index 29 is the second message of the last power pair, P4 with P5.
    EXPECT_EQ(w.view.messages[29], "4ノッチを優先しますが、正常に動作しない可能性があります。");
    // Brake messages start at index 30 with the pair B0 and B1.
    EXPECT_EQ(w.view.messages[30], "ブレーキ0ノッチと1ノッチの信号が同じです。");
    // The last pair warned is B8 with EB.
    EXPECT_EQ(w.view.messages.back(), "8ノッチを優先しますが、正常に動作しない可能性があります。");
    // All 120 warnings come before the single question.
    EXPECT_EQ(w.view.questions.size(), 1u);
}

TEST(CalibrationWalk, NoWritesNothingAndResets) {
    Walk w;
    // Answering No opens no table and still resets the walk.
    w.view.answer = false;
    w.run(distinctPositions());
    EXPECT_EQ(w.table.opens, 0);
    EXPECT_TRUE(w.table.writes.empty());
    EXPECT_EQ(w.walk.CalibStep, 0);
    EXPECT_EQ(w.view.caption, "開始する");
}

TEST(CalibrationWalk, RefusedValueStopsTheWriteAndTheLastPressRunsAgain) {
    Walk w;
    // Writing stops at the value named B3, so P0 to P5, B0, B1 and B2 are written (nine in all)
    // and B3 is not recorded.
    w.table.failOn = "B3";
    w.run(distinctPositions());
    ASSERT_EQ(w.table.writes.size(), 9u);
    EXPECT_EQ(w.table.writes.back().first, "B2");
    EXPECT_EQ(w.view.errors, (std::vector<std::string>{"'B3' の設定に失敗しました"}));
    // The table is closed after a failed write too.
    EXPECT_EQ(w.table.closes, 1);
    EXPECT_FALSE(w.table.isOpen);
    // The walk stays at step 15 with the input caption, so the next press repeats only the
    // emergency sample and the write, not the whole walk.
    EXPECT_EQ(w.walk.CalibStep, 15);
    EXPECT_EQ(w.view.caption, "入力");

    // The next press samples the emergency position again, checks and asks again.
    w.table.failOn.reset();
    w.table.writes.clear();
    const auto promptsBefore = w.view.prompts.size();
    // One new sample for the repeated EB press; its buttonsB of 14 becomes the EB value.
    w.view.samples.push_back({0, 0, 0, 14});
    w.walk.press();
    // The repeated press adds only the end line, without repeating any earlier prompt.
    EXPECT_EQ(w.view.prompts.size(), promptsBefore + 1);
    EXPECT_EQ(w.view.prompts.back(), "調整が終了しました");
    EXPECT_EQ(w.view.logs.back(), "P0 EB 0 0 0 14");
    EXPECT_EQ(w.view.questions.size(), 2u);
    // All sixteen values are written again, not only those after B2.
    ASSERT_EQ(w.table.writes.size(), 16u);
    EXPECT_EQ(w.table.writes.back(), (std::pair<std::string, std::int32_t>{"EB", 14}));
    EXPECT_EQ(w.walk.CalibStep, 0);
    EXPECT_EQ(w.view.caption, "開始する");
}

TEST(CalibrationWalk, KeyThatCannotBeOpenedIsSaidAndTheLastPressRunsAgain) {
    Walk w;
    // When the key cannot be opened, the error names the key path and the walk stays at its last
    // step, as it does for a refused value.
    w.table.openWorks = false;
    w.run(distinctPositions());
    EXPECT_TRUE(w.table.writes.empty());
    EXPECT_EQ(w.view.errors, (std::vector<std::string>{"'\\Software\\Railvane\\ostrivel' の設定に失敗しました"}));
    EXPECT_EQ(w.walk.CalibStep, 15);
    EXPECT_EQ(w.view.caption, "入力");
}

TEST(CalibrationWalk, ReadOnlyTableIsSaidWritesNothingAndResets) {
    // Read-only is reported as a plain message, not an error, and the walk ends at step 0 with
    // nothing written, whether or not the key would open.
    for (bool opens : {true, false}) {
        Walk w;
        w.table.readOnlyWhy = "read-only";
        w.table.openWorks = opens;
        w.run(distinctPositions());
        EXPECT_TRUE(w.table.writes.empty());
        EXPECT_EQ(w.view.messages, std::vector<std::string>{"read-only"});
        EXPECT_TRUE(w.view.errors.empty());
        EXPECT_FALSE(w.table.isOpen);
        EXPECT_EQ(w.walk.CalibStep, 0);
        EXPECT_EQ(w.view.caption, "開始する");
    }
}

// Joysticks added to the fixture's list before Loaded is called are the ones TDDIDEX sees.
class CalibrationSample : public DdidTest {};

TEST_F(CalibrationSample, ButtonMasksAndAxesOfTheFirstJoystick) {
    // A second joystick is added but never touched, since samples must come from the first one.
    auto& pad = joysticks->add("PS Converter");
    joysticks->add("Second");
    rv::TDDIDEX input;
    input.SetDebugOption(rv::dioHaltOnError);
    input.Loaded();
    // Button b adds weightA[b] to buttonsA and weightB[b] to buttonsB: buttons 0 to 3 and 8 to 15
    // build a 12-bit buttonsA, and buttons 4 to 7 build a 4-bit buttonsB.
    const int weightA[16] = {1, 2, 4, 8, 0, 0, 0, 0, 16, 32, 64, 128, 256, 512, 1024, 2048};
    const int weightB[16] = {0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    // Buttons 16 to 31 are pressed as well and must add nothing.
    for (int b = 0; b < 32; ++b) {
        pad.state.buttons = {};
        pad.state.buttons[b] = true;
        const Sample s = rv::setup::sampleController(input);
        EXPECT_EQ(s.buttonsA, b < 16 ? weightA[b] : 0) << "button " << b;
        EXPECT_EQ(s.buttonsB, b < 16 ? weightB[b] : 0) << "button " << b;
    }
    pad.state.buttons = {};
    // With all sixteen pressed, buttonsA is 15 + 4080 = 4095 and buttonsB is 15.
    for (int b = 0; b < 16; ++b) pad.state.buttons[b] = true;
    pad.state.axes[0] = 32767;
    pad.state.axes[1] = 1000;  // inside the dead zone
    Sample s = rv::setup::sampleController(input);
    EXPECT_EQ(s.buttonsA, 4095);
    EXPECT_EQ(s.buttonsB, 15);
    EXPECT_EQ(s.x, 32767);
    EXPECT_EQ(s.y, 0);
    // powerPattern adds x, y and buttonsA (32767 + 0 + 4095); brakePattern is buttonsB alone.
    EXPECT_EQ(rv::setup::powerPattern(s), 32767 + 4095);
    EXPECT_EQ(rv::setup::brakePattern(s), 15);

    // A detached pad samples as all zeros.
    pad.attached = false;
    s = rv::setup::sampleController(input);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.buttonsA, 0);
    EXPECT_EQ(s.buttonsB, 0);
}

// A whole walk over distinctPositions(), answered Yes, into the registry file.
void walkInto(const std::filesystem::path& file, RecordingView& view) {
    // The table and walk are destroyed when this returns, so the caller reads the file only after
    // the whole walk.
    rv::setup::RegistryPatternTable table(file);
    CalibrationWalk walk(view, table);
    // An all-zero sample for the opening press to take.
    view.samples.push_back({});
    for (const auto& p : distinctPositions()) view.samples.push_back(p);
    for (int i = 0; i < 16; ++i) walk.press();
}

TEST(CalibrationRegistry, WalkWritesWhatTheSimulatorReads) {
    TempDir dir;
    const auto file = dir.path() / "registry.reg";
    {
        RecordingView view;
        walkInto(file, view);
        EXPECT_TRUE(view.errors.empty());
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]"), std::string::npos) << text;
    // -65536 stored as a DWORD is 0xffff0000 in two's complement.
    EXPECT_NE(text.find("\"P0\"=dword:ffff0000"), std::string::npos) << text;
    std::size_t values = 0;
    // The file is new, so every dword value in it belongs to the walk, and there must be exactly
    // sixteen.
    for (std::size_t p = text.find("=dword:"); p != std::string::npos; p = text.find("=dword:", p + 1)) ++values;
    EXPECT_EQ(values, 16u);

    rv::Registry registry(file);
    rv::ControllerTables tables;
    // Filled with 77, so every entry that matches afterwards must have been read from the file.
    tables.ControllerPatterns.fill(77);
    // An empty string means the read reported no problem.
    EXPECT_EQ(rv::readControllerPatterns(registry, tables), "");
    EXPECT_EQ(tables.ControllerPatterns,
              (std::array<std::int32_t, 16>{-65536, -5984, -11968, -17952, -23936, -29920, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                            15}));
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A store the tool cannot read whole is said before the write, and the old
// file is kept beside the new one: nothing of it is lost.
TEST(CalibrationRegistry, AStoreNotReadWholeIsSaidAndKeptBeforeTheWrite) {
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string other = "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Keep\"=\"me\"\r\n\r\n";
    // Each case is a file the tool reads only in part; why is text that must appear inside the
    // message.
    const struct {
        const char* name;
        std::string bytes;
        const char* why;  // in the message; null: read whole, nothing said
    } cases[] = {
        {"a value of another type",
         header + other + "[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\r\n\"P0\"=dword:1\r\n\"P1\"=\"2\"\r\n",
         "\"P1\" is not a 32-bit number"},
        {"garbled", header + other + "[HKEY_CURRENT_USER\\Software\\Railvane\r\n", "is damaged at line 6: unclosed key name"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir.write("registry.reg", c.bytes);
        RecordingView view;
        walkInto(file, view);
        EXPECT_TRUE(view.errors.empty()) << c.name;
        ASSERT_EQ(view.messages.size(), 1u) << c.name;
        // The message opens with the read-failure line, then gives the reason and the path of the
        // .damaged copy.
        EXPECT_EQ(view.messages[0].rfind("設定ファイルを正しく読み込めませんでした。\n", 0), 0u) << view.messages[0];
        EXPECT_NE(view.messages[0].find(c.why), std::string::npos) << view.messages[0];
        EXPECT_NE(view.messages[0].find(file.string() + ".damaged に残して"), std::string::npos) << view.messages[0];
        // The .damaged copy holds the old bytes exactly.
        EXPECT_EQ(slurp(file.string() + ".damaged"), c.bytes) << c.name << ": the old file is kept";

        // The new file is still readable and holds the walk's values.
        rv::Registry registry(file);
        rv::ControllerTables tables;
        EXPECT_EQ(rv::readControllerPatterns(registry, tables), "") << c.name;
        EXPECT_EQ(tables.ControllerPatterns[0], -65536) << c.name;
        EXPECT_EQ(tables.ControllerPatterns[15], 15) << c.name;
    }

    // regedit's UTF-16 export is read whole: nothing to say, and it stays
    // UTF-16 with its other keys.
    TempDir dir;
    // A little-endian UTF-16 file: the byte order mark, then each code unit written low byte
    // first.
    std::string exported = "\xff\xfe";
    for (char16_t u : QString::fromStdString(header + other).toStdU16String()) {
        exported += static_cast<char>(u & 0xff);
        exported += static_cast<char>(u >> 8);
    }
    const auto file = dir.write("registry.reg", exported);
    RecordingView view;
    walkInto(file, view);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.errors.empty());
    // The rewritten file keeps its byte order mark, and the other key survives the write.
    EXPECT_EQ(slurp(file).rfind("\xff\xfe", 0), 0u);
    rv::Registry registry(file);
    ASSERT_TRUE(registry.openKey("\\Software\\Other", false));
    EXPECT_EQ(registry.readString("Keep"), "me");
    rv::ControllerTables tables;
    EXPECT_EQ(rv::readControllerPatterns(registry, tables), "");
    EXPECT_EQ(tables.ControllerPatterns[0], -65536);
}

// A store kept behind a link, made read-only, or with a killed write's
// temporary file beside it.
TEST(CalibrationRegistry, AStoreIsWrittenAsTheUserKeepsIt) {
    const std::string before =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\r\n"
        "\"P0\"=dword:00000001\r\n\r\n";
    const struct {
        const char* name;
        const char* link;    // the store is a link at this name to "dotfiles/railvane.reg"; else none
        mode_t mode;
        bool stale;          // a killed write's temporary file is beside the store
        bool written;
    } cases[] = {
        {"a link into a dotfiles folder", "cfg/registry.reg", 0600, false, true},
        {"a read-only store", nullptr, 0444, false, false},
        {"a stale temporary file", nullptr, 0644, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The file itself is created at the target path; in the link case it sits in dotfiles, and
        // the store becomes a link to it.
        const auto target = dir.write(c.link ? "dotfiles/railvane.reg" : "registry.reg", before);
        ::chmod(target.c_str(), c.mode);
        auto store = target;
        if (c.link) {
            store = dir.path() / c.link;
            std::filesystem::create_directories(store.parent_path());
            // The link is relative to cfg, so ../dotfiles/railvane.reg resolves to the target.
            std::filesystem::create_symlink("../dotfiles/railvane.reg", store);
        }
        // The temporary name sits next to the target, not next to the link, and the write must
        // remove it.
        const auto stale = std::filesystem::path(target.string() + ".tmp-q7Zx0P");
        if (c.stale) dir.write(stale.filename().string(), "Windows Registry Editor Version 5.00\n\n[HKEY_CUR");

        RecordingView view;
        walkInto(store, view);
        EXPECT_TRUE(view.errors.empty());
        // The question is asked even for the read-only store.
        EXPECT_EQ(view.questions.size(), 1u);
        rv::Registry registry(store);
        rv::ControllerTables tables;
        EXPECT_EQ(rv::readControllerPatterns(registry, tables), "");
        if (c.written) {
            EXPECT_TRUE(view.messages.empty());
            EXPECT_EQ(tables.ControllerPatterns[0], -65536);
            EXPECT_EQ(tables.ControllerPatterns[15], 15);
            // In the link case the change lands in the linked file.
            EXPECT_NE(slurp(target), before);
        } else {
            EXPECT_EQ(view.messages,
                      std::vector<std::string>{"設定ファイル " + store.string() +
                                               " は読み取り専用のため、結果を書き込みません。"});
            EXPECT_EQ(slurp(target), before) << "left as it is";
        }
        // A link stays a link, and the target keeps the mode it was given.
        EXPECT_EQ(std::filesystem::is_symlink(store), c.link != nullptr);
        EXPECT_EQ(std::filesystem::status(target).permissions(), static_cast<std::filesystem::perms>(c.mode));
        // No temporary file is left over in any case.
        EXPECT_FALSE(std::filesystem::exists(stale));
    }
}

TEST(CalibrationRegistry, RegistryThatCannotBeCreatedWritesNothing) {
    TempDir dir;
    const auto blocker = dir.write("plain-file", "x");
    RecordingView view;
    // The parent of this path is a plain file, so the registry file cannot be created.
    rv::setup::RegistryPatternTable table(blocker / "registry.reg");
    CalibrationWalk walk(view, table);
    for (int i = 0; i < 16; ++i) walk.press();
    // One error is shown, and the walk stays at step 15 as it does for other write failures.
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(walk.CalibStep, 15);
    EXPECT_FALSE(std::filesystem::exists(blocker / "registry.reg"));
}

}  // namespace
}  // namespace rvtest
