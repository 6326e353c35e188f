// What the load of a demo drive does with damaged and unusual files, each a
// file a user could make: the message or the log line it gets, and whether the
// drive still loads and runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/files/controller_tables.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/string_data.h"
#include "simulator/core/files/vehicle_data.h"
#include "simulator/core/sound/sound_loading.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/help_window.h"
#include "tests/support/captured_boxes.h"
#include "tests/support/captured_log.h"
#include "tests/support/headless_drive.h"
#include "tests/support/saved_text.h"
#include "tests/support/avi_writer.h"
#include "tests/support/stepped_drive.h"
#include "tests/support/demo_data_copy.h"
#include "tests/support/demo_data_set.h"
#include "tests/support/test_data.h"

namespace {

using namespace rvtest::demo;
using rvtest::HeadlessDrive;

constexpr int kRoute = 1;  // Train2: train_731.dat on line_local.dat
constexpr const char* kVehicle = "train_731.dat";
constexpr const char* kRouteFile = "line_local.dat";

// The tables a load fills start empty, so that a key a file hides cannot
// pass for read with the value an earlier drive left.
void clearTables() {
    rv::vehicleData() = std::move(*std::make_unique<rv::VehicleData>());
    rv::routeData() = std::move(*std::make_unique<rv::RouteData>());
    rv::stringData() = rv::StringData{};
    rv::controllerTables() = rv::ControllerTables{};
}

// What a load read from the four text files, as one text to compare.
std::string readings(HeadlessDrive& d) {
    const rv::VehicleData& v = d.vehicle();
    const rv::RouteData& r = d.route();
    const rv::StringData& s = rv::stringData();
    std::ostringstream o;
    o << "vehicle " << v.Power << ' ' << v.Brake << ' ' << v.MotorSoundCount;
    for (const auto& l : v.PanelLamps) o << '|' << l.PictureFile;
    for (const auto& f : v.DriveSoundFiles) o << '|' << f;
    o << "\nroute " << r.LineName << ' ' << r.DataName << ' ' << r.StartPos << ' ' << r.StartTime << ' '
      << r.StationCount << ' ' << r.SignalCount << ' ' << r.SoundDataCount;
    for (std::int32_t i = 0; i < r.StationCount; ++i) o << '|' << r.StationTable[std::size_t(i)].Name;
    for (std::int32_t i = 0; i < r.SignalCount; ++i) o << '|' << r.SignalTable[std::size_t(i)].Name;
    for (const auto& f : r.KankoSound1Files) o << '|' << f;
    o << "\nstrings " << s.Path << '|' << s.Forward << '|' << s.Neutral << '|' << s.Reverse << '|' << s.Stop << '|'
      << s.Pass << '|' << s.Stop2 << '|' << s.Neut << '|' << s.Neut2 << '|' << s.Apply << '|' << s.Maintain << '|'
      << s.Hold << '|' << s.Hold2 << '|' << s.EB;
    const rv::MenuCaptions& c = d.session().loaded().Captions;
    for (const auto* caption : {&c.start1, &c.GoTo1, &c.Show1, &c.menu_d1, &c.menu_d2, &c.Controller1})
        o << '|' << caption->value_or("(none)");
    o << "\nmascon";
    for (const auto& code : rv::controllerTables().MasconCodes) o << '|' << code;
    o << "\nvideo " << d.session().loaded().VideoFrameCount;
    return o.str();
}

// A CP932 file with CR LF line ends as today's editors save it.
std::string asUtf8WithMark(const std::string& cp932) { return "\xEF\xBB\xBF" + rv::cp932ToUtf8(cp932); }
using rvtest::withLfEnds;

bool allAscii(const std::string& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A demo file (CP932, CR LF) with its lines changed.
std::string editLines(const std::string& bytes, const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    edit(lines);
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

std::vector<std::string>::iterator lineOf(std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    if (it == lines.end()) ADD_FAILURE() << "no line " << line;
    return it;
}

// The value line after `key` replaced.
std::string withValue(const std::string& bytes, const std::string& key, const std::string& value) {
    return editLines(bytes, [&](std::vector<std::string>& l) { *(lineOf(l, key) + 1) = value; });
}

// `key` and the `lines` lines after it taken out.
std::string without(const std::string& bytes, const std::string& key, int lines) {
    return editLines(bytes, [&](std::vector<std::string>& l) {
        const auto at = lineOf(l, key);
        l.erase(at, at + 1 + lines);
    });
}

// A line replaced by another.
std::string withLine(const std::string& bytes, const std::string& line, const std::string& by) {
    return editLines(bytes, [&](std::vector<std::string>& l) { *lineOf(l, line) = by; });
}

// The demo's route 2 drive from its first station: doors closed, the
// departure time passed, the protection reset, three power notches; true
// when the train then runs at 10 km/h.
bool driveOff(HeadlessDrive& d) {
    d.start();
    d.typeKey('d');
    d.endSound(d.vehicle().Sounds.Sound_DoorClose);
    if (!d.advanceUntil([&] { return !d.state().DoorsOpen; }, 5000)) return false;
    std::int32_t departure = 0;
    for (int i = 0; i < d.route().SignalCount; ++i)
        if (d.route().SignalTable[std::size_t(i)].FixedKind == 1)
            departure = std::max(departure, d.route().SignalTable[std::size_t(i)].Time);
    if (!d.advanceUntil([&] { return d.state().TickCount > departure + 30; }, 120000)) return false;
    d.typeKey(' ');
    d.typeKey('r');
    d.advance(200);
    for (int i = 0; i < 20 && d.state().PowerHandle < 3; ++i) d.typeKey('z');
    return d.advanceUntil([&] { return d.state().Speed >= 10 * rv::kFixedScale; }, 60000);
}

std::string demoVideoFile() {
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(kRoute);
    return rv::stringData().Path + d.route().DataName + ".avi";
}

// The four text files and the help text saved as UTF-8 with or without the
// byte-order mark, as UTF-16 with it, with CR LF or LF line ends: each reads
// as the CP932 CR LF original, and the log says once which file was read as
// UTF-8 or UTF-16.
TEST(LoadOutcomes, TextFilesSavedByTodaysEditorsReadAsTheirOriginals) {
    REQUIRE_SET();
    std::string original;
    {
        rvtest::ScopedCwd cwd(generated().root());
        clearTables();
        HeadlessDrive d(kRoute);
        ASSERT_TRUE(d.messages().empty());
        original = readings(d);
    }
    ASSERT_NE(original.find("MC000"), std::string::npos);
    enum class Said { Nothing, Utf8, Utf8IfNotAscii, Utf16 };
    const struct {
        const char* what;
        std::string (*save)(const std::string&);
        Said said;
    } savers[] = {
        {"UTF-8 with the mark, CR LF", [](const std::string& b) { return asUtf8WithMark(b); }, Said::Utf8},
        {"UTF-8 with the mark, LF", [](const std::string& b) { return withLfEnds(asUtf8WithMark(b)); }, Said::Utf8},
        {"UTF-8 without the mark, CR LF", [](const std::string& b) { return rv::cp932ToUtf8(b); },
         Said::Utf8IfNotAscii},
        {"UTF-8 without the mark, LF", [](const std::string& b) { return withLfEnds(rv::cp932ToUtf8(b)); },
         Said::Utf8IfNotAscii},
        {"UTF-16 with the mark, CR LF", [](const std::string& b) { return rvtest::utf16WithMark(rv::cp932ToUtf8(b)); },
         Said::Utf16},
        {"UTF-16 big-endian with the mark, LF",
         [](const std::string& b) { return rvtest::utf16WithMark(withLfEnds(rv::cp932ToUtf8(b)), true); }, Said::Utf16},
        {"CP932, LF", [](const std::string& b) { return withLfEnds(b); }, Said::Nothing},
    };
    auto saidFor = [](const char* file, const std::string& cp932, Said said) {
        if (said == Said::Nothing || (said == Said::Utf8IfNotAscii && allAscii(cp932))) return QStringList{};
        return QStringList{QString::fromUtf8(file) + (said == Said::Utf16 ? ": read as UTF-16 text" : ": read as UTF-8 text")};
    };
    for (const char* file : {kVehicle, kRouteFile, "railvane.dat", "mascon.dat"}) {
        const std::string cp932 = bytesOf(generated().root() / file);
        if (std::string(file) != "mascon.dat") {
            ASSERT_FALSE(allAscii(cp932)) << file << " has Japanese text";
        }
        for (const auto& saver : savers) {
            SCOPED_TRACE(std::string(file) + ", " + saver.what);
            DemoDataWith data(file, saver.save(cp932));
            rvtest::ScopedCwd cwd(data.root());
            clearTables();
            rvtest::CapturedWarnings log;
            HeadlessDrive d(kRoute);
            EXPECT_TRUE(d.messages().empty());
            EXPECT_EQ(readings(d), original);
            EXPECT_EQ(log.texts, saidFor(file, cp932, saver.said));
        }
    }
    // The help window reads "operation.dat" at the start of the program.
    std::string caption, memo;
    {
        rvtest::ScopedCwd cwd(generated().root());
        rv::HelpWindow help;
        caption = help.windowTitle().toStdString();
        memo = help.Memo1->toPlainText().toStdString();
    }
    ASSERT_EQ(caption, "操作説明");
    const std::string help = bytesOf(generated().root() / "operation.dat");
    ASSERT_FALSE(allAscii(help));
    for (const auto& saver : savers) {
        SCOPED_TRACE(std::string("operation.dat, ") + saver.what);
        DemoDataWith data("operation.dat", saver.save(help));
        rvtest::ScopedCwd cwd(data.root());
        rvtest::CapturedBoxes boxes;
        rvtest::CapturedWarnings log;
        rv::HelpWindow window;
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(window.windowTitle().toStdString(), caption);
        EXPECT_EQ(window.Memo1->toPlainText().toStdString(), memo);
        EXPECT_EQ(log.texts, saidFor("operation.dat", help, saver.said));
    }
}

// A CP932 string file whose half-width kana read as UTF-8 too ("ﾃｽ" is the
// bytes of "ý") but for one byte: it is no UTF-8 and reads as the CP932 it is.
TEST(LoadOutcomes, ACp932FileThatOneByteKeepsFromBeingUtf8ReadsAsCp932) {
    REQUIRE_SET();
    const std::string kana = "\xC3\xBD";  // ﾃｽ
    std::string strings = bytesOf(generated().root() / "railvane.dat");
    strings = editLines(strings, [&](std::vector<std::string>& lines) {
        // Every Japanese line in kana pairs that are UTF-8 as well, "[Reverse]" with one kana more.
        for (auto& line : lines)
            if (!allAscii(line)) line = kana;
        *(lineOf(lines, "[Reverse]") + 1) = kana + "\xC4";  // ﾃｽﾄ
    });
    ASSERT_FALSE(rv::isUtf8(strings));
    strings.erase(strings.find("\xC4"), 1);
    ASSERT_TRUE(rv::isUtf8(strings)) << "one byte from UTF-8";
    strings = withValue(strings, "[Reverse]", kana + "\xC4");
    DemoDataWith data("railvane.dat", strings);
    rvtest::ScopedCwd cwd(data.root());
    clearTables();
    rvtest::CapturedWarnings log;
    HeadlessDrive d(kRoute);
    EXPECT_TRUE(d.messages().empty());
    EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join("\n").toStdString();
    EXPECT_EQ(d.labels().Label1, kana);
    EXPECT_EQ(rv::stringData().Reverse, kana + "\xC4");
    EXPECT_EQ(rv::cp932ToUtf8(rv::stringData().Reverse), "ﾃｽﾄ");
}

// Damaged files, and files that are not what their name says. A video that
// gives no frames is said once and the drive loads all the same; a vehicle
// or route file that cannot be read ends the load with the file's message.
TEST(LoadOutcomes, DamagedFilesGetAMessageOrALogLineThatSaysWhy) {
    REQUIRE_SET();
    const std::string video = demoVideoFile();
    const std::string videoShown = rv::cp932ToUtf8(video);
    const std::string videoBytes = bytesOf(generated().root() / DemoDataWith::pathOf(video));
    std::int32_t headerFrames = 0;
    std::string panel;
    {
        rvtest::ScopedCwd cwd(generated().root());
        HeadlessDrive d(kRoute);
        headerFrames = d.session().loaded().VideoFrameCount;
        panel = d.vehicle().PanelLamps[rv::LampPanel].PictureFile;
    }
    const std::string panelShown = rv::cp932ToUtf8(panel);
    const std::vector<std::string> signs = listAfter(linesOf(generated().root() / kRouteFile), "[SignImageList]");
    ASSERT_FALSE(signs.empty());
    const std::string sign = rv::utf8ToCp932(signs[0]);
    ASSERT_GT(headerFrames, 100);
    // The video with a codec FFmpeg has no decoder for, and a sound-only AVI.
    std::string unknownCodec = videoBytes;
    const std::size_t strf = unknownCodec.find("strf");
    ASSERT_NE(strf, std::string::npos);
    unknownCodec.replace(strf + 8 + 16, 4, "ZZZ9");  // biCompression
    rvtest::RawAviSpec soundOnly;
    soundOnly.audioOnly = true;
    // Files the read takes but the checks after it refuse, each as a user
    // might edit the demo's.
    const std::string vehicle = bytesOf(generated().root() / kVehicle);
    const std::string route = bytesOf(generated().root() / kRouteFile);
    const std::string vehicleError = "車両ファイルに誤りがあります- 列車の基本設定";
    const std::string vehicleAt = std::string(kVehicle) + ": ";
    const std::string melody = listAfter(linesOf(generated().root() / kRouteFile), "[SoundData]").at(0);
    std::string manySounds = editLines(vehicle, [](std::vector<std::string>& l) {
        l.insert(lineOf(l, "[DriveSound]") + 1, 250, "sound\\common\\melody2.wav");
    });
    const std::string notchRowShort = editLines(vehicle, [](std::vector<std::string>& l) {
        const auto row = lineOf(l, "[Notch]") + 1;
        l.erase(row, row + 5);
    });
    enum class Put { Bytes, Folder, Nothing };
    const struct Case {
        const char* what;
        std::string file;  // CP932, as the data files name it
        Put put;
        std::string bytes;
        bool loads;
        std::string message;  // the one message shown ("" none)
        std::string logged;   // a log line holds this ("" no check)
    } cases[] = {
        {"the video renamed", video, Put::Nothing, "", true, videoShown + "を開けません（file not found）", ""},
        {"the video empty", video, Put::Bytes, "", true, videoShown + "を開けません（empty file）", ""},
        {"the video garbage", video, Put::Bytes, std::string(4096, '\x5A'), true,
         videoShown + "を開けません（not an AVI file）", ""},
        {"a WAV file named as the video", video, Put::Bytes, "RIFF\x24\0\0\0WAVEfmt ", true,
         videoShown + "を開けません（not an AVI file）", ""},
        {"a video in a codec FFmpeg lacks", video, Put::Bytes, unknownCodec, true,
         videoShown + "を開けません（FFmpeg has no decoder for its codec (ZZZ9)）", ""},
        {"a sound-only AVI as the video", video, Put::Bytes, rvtest::rawNumberedAvi(soundOnly), true,
         videoShown + "を開けません（no video stream）", ""},
        {"a folder in the video's place", video, Put::Folder, "", true,
         videoShown + "を開けません（the file cannot be read: a folder or a device, not a plain file）", ""},
        {"the video cut to half", video, Put::Bytes, videoBytes.substr(0, videoBytes.size() / 2), true,
         videoShown + "は途中で切れています（the file holds {held} of the " + std::to_string(headerFrames) +
             " frames its header gives）",
         " of the " + std::to_string(headerFrames) + " frames its header gives"},
        {"an empty vehicle file", kVehicle, Put::Bytes, "", false, "車両ファイルに誤りがあります", ": empty file"},
        {"a folder in the vehicle file's place", kVehicle, Put::Folder, "", false, "車両ファイルに誤りがあります",
         ": the file cannot be read: it is a folder"},
        {"an empty route file", kRouteFile, Put::Bytes, "", false, "路線ファイルに誤りがあります。:", ": empty file"},
        {"a folder in the route file's place", kRouteFile, Put::Folder, "", false, "路線ファイルに誤りがあります。:",
         ": the file cannot be read: it is a folder"},
        {"an empty panel picture", panel, Put::Bytes, "", false, panelShown + "が見つかりません",
         "panel picture " + panelShown + ": empty file"},
        {"a folder in the panel picture's place", panel, Put::Folder, "", false, panelShown + "が見つかりません",
         "panel picture " + panelShown + ": the file cannot be read: it is a folder"},
        {"an empty board picture of the route", sign, Put::Bytes, "", false,
         "路線ファイルに誤りがあります。[SignImageList]:" + signs[0], "\"" + signs[0] + "\": picture not loaded: empty file"},
        {"a folder in the place of mascon.dat", "mascon.dat", Put::Folder, "", true,
         "mascon.datを読み込めません（File access denied (is a folder)）", ""},
        {"a route file with a bad signal row", kRouteFile, Put::Bytes, "[Signal]\n0,A,1,0,x\n#\n", false,
         "路線ファイルに誤りがあります。[Signal]:0,A,1,0,x", ": line 2 \"0,A,1,0,x\": field is not an integer"},
        // Pictures and sounds that are not there: the name as it was looked for.
        {"the panel picture renamed", panel, Put::Nothing, "", false, panelShown + "が見つかりません",
         "panel picture " + panelShown + ": file not found (looked for \"" + DemoDataWith::pathOf(panel) + "\")"},
        {"a board picture of the route renamed", sign, Put::Nothing, "", false,
         "路線ファイルに誤りがあります。[SignImageList]:" + signs[0],
         "\"" + signs[0] + "\": picture not loaded: file not found (looked for \"" + DemoDataWith::pathOf(sign) + "\")"},
        {"a route sound renamed", rv::utf8ToCp932(melody), Put::Nothing, "", true, "",
         "sound " + melody + ": not loaded: file not found (looked for \"" + DemoDataWith::pathOf(melody) + "\")"},
        {"a folder in a route sound's place", rv::utf8ToCp932(melody), Put::Folder, "", true, "",
         "sound " + melody + ": not loaded: the file cannot be read: it is a folder"},
        // Refusals once the files are read: the box as the Parts give it, the log says why.
        {"a vehicle of 21 cars", kVehicle, Put::Bytes, withValue(vehicle, "[Cars]", "21"), false, vehicleError,
         vehicleAt + "[Cars] 21: the number of cars must be 1 to 20"},
        {"a vehicle of no mass", kVehicle, Put::Bytes, withValue(vehicle, "[Tons]", "0"), false, vehicleError,
         vehicleAt + "[Tons] 0 (or not given): the train's mass must not be 0"},
        {"a vehicle without its mass", kVehicle, Put::Bytes, without(vehicle, "[Tons]", 1), false, vehicleError,
         vehicleAt + "[Tons] 0 (or not given): the train's mass must not be 0"},
        {"a vehicle of no emergency pressure", kVehicle, Put::Bytes, withValue(vehicle, "[EBPress]", "0"), false,
         vehicleError, vehicleAt + "[EBPress] 0 (or not given): the emergency brake-cylinder pressure must not be 0"},
        {"a speed pattern without brake rate", kVehicle, Put::Bytes,
         withValue(withValue(vehicle, "[BrakeRate]", "0"), "[ATS_Type]", "1"), false, vehicleError,
         vehicleAt + "[BrakeRate] 0 (or not given) with [ATS_Type] 1: the speed pattern divides by the brake rate"},
        {"speed limits without brake rate", kVehicle, Put::Bytes, withValue(vehicle, "[BrakeRate]", "0"), false,
         vehicleError,
         vehicleAt + "[BrakeRate] 0 (or not given) where the route has speed limits (1 [SpeedLimit] rows in " +
             kRouteFile + "): the speed-limit announcement divides by the brake rate"},
        {"a notch list a row short", kVehicle, Put::Bytes, notchRowShort, false,
         "Power指定とNotch指定が矛盾しています",
         ": [Notch] list of 3 rows with [Power] 4: the list must have a row for every power notch"},
        {"no notch list", kVehicle, Put::Bytes, without(vehicle, "[Notch]", 21), false,
         "車両ファイルに誤りがあります[Notch]",
         vehicleAt + "[Power] 4 of an electric train, but no usable [Notch] row 1"},
        {"a command brake of two notches", kVehicle, Put::Bytes, withValue(vehicle, "[Brake]", "2"), false,
         "ブレーキの段数を3段以上に設定してください",
         vehicleAt + "[Brake] 2 with [BrakeType] 2: a brake other than the automatic air brake needs at least 3 notches"},
        {"more sounds than channels", kVehicle, Put::Bytes, manySounds, false,
         "DirectSoundの割り当てに失敗しました。256チャンネルを超えています。",
         ": channel 256 is beyond the 256 channels"},
        {"a route without its frame rate", kRouteFile, Put::Bytes, without(route, "[FrameRate]", 1), false,
         "路線ファイルに誤りがあります。other:",
         std::string(kRouteFile) + ": [FrameRate] not given (the value kept is 0): must be 1 to 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoDataWith data(c.file, c.bytes);
        const fs::path at = data.root() / DemoDataWith::pathOf(c.file);
        if (c.put != Put::Bytes) fs::remove(at);
        if (c.put == Put::Folder) fs::create_directory(at);
        rvtest::ScopedCwd cwd(data.root());
        clearTables();
        rvtest::CapturedWarnings log;
        std::vector<std::string> messages;
        if (c.loads) {
            HeadlessDrive d(kRoute);
            messages = d.messages();
            // The drive runs: its clock goes, and every display tick runs whole.
            d.start();
            d.advance(3000);
            EXPECT_EQ(d.state().TickCount, d.route().StartTime + 90);
            EXPECT_TRUE(d.failedDisplaySteps().empty());
        } else {
            try {
                HeadlessDrive d(kRoute);
                ADD_FAILURE() << "the load went through";
            } catch (const std::runtime_error& e) {
                messages.push_back(e.what());
            }
        }
        // "{held}": the frames the file holds, as the log gives them.
        std::string message = c.message;
        if (const auto at = message.find("{held}"); at != std::string::npos) {
            const QRegularExpressionMatch held =
                QRegularExpression("the file holds (\\d+) of ").match(log.texts.join("\n"));
            ASSERT_TRUE(held.hasMatch()) << log.texts.join("\n").toStdString();
            ASSERT_LT(held.captured(1).toInt(), headerFrames);
            message.replace(at, 6, held.captured(1).toStdString());
        }
        if (c.message.empty()) {
            EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0]);
        } else if (c.loads) {
            EXPECT_EQ(messages, std::vector<std::string>{message});
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], "the load failed: " + c.message + "\n");
        }
        if (!c.logged.empty()) {
            EXPECT_TRUE(std::any_of(log.texts.begin(), log.texts.end(),
                                    [&](const QString& t) { return t.contains(QString::fromStdString(c.logged)); }))
                << log.texts.join("\n").toStdString();
        }
    }
}

// Names with a trailing blank or dot, as hand-edited data leaves them:
// Windows drops them, and so does the load; the sounds and pictures load.
TEST(LoadOutcomes, NamesWithATrailingBlankOrDotLoadTheirFiles) {
    REQUIRE_SET();
    const std::vector<std::string> routeLines = linesOf(generated().root() / kRouteFile);
    const std::vector<std::string> sounds = listAfter(routeLines, "[SoundData]");
    const std::vector<std::string> boards = listAfter(routeLines, "[SignImageList]");
    ASSERT_GE(sounds.size(), 2u);
    ASSERT_GE(boards.size(), 2u);
    std::int32_t boardCount = 0;
    std::string panel, panel2;
    {
        rvtest::ScopedCwd cwd(generated().root());
        clearTables();
        HeadlessDrive d(kRoute);
        boardCount = d.pictures().listCount(rv::ImageListId::SignImageList);
        panel = d.vehicle().PanelLamps[rv::LampPanel].PictureFile;
        panel2 = d.vehicle().PanelLamps[rv::LampPanel2].PictureFile;
    }
    const auto cp = [](const std::string& utf8) { return rv::utf8ToCp932(utf8); };
    std::string route = bytesOf(generated().root() / kRouteFile);
    route = withLine(route, cp(sounds[0]), cp(sounds[0]) + " ");
    route = withLine(route, cp(sounds[1]), cp(sounds[1]) + ".");
    route = withLine(route, cp(boards[0]), cp(boards[0]) + " ");
    route = withLine(route, cp(boards[1]), cp(boards[1]) + ".");
    std::string vehicle = bytesOf(generated().root() / kVehicle);
    vehicle = withLine(vehicle, panel, panel + " ");
    vehicle = withLine(vehicle, panel2, panel2 + ". ");
    DemoDataWith data(kRouteFile, route);
    fs::remove(data.root() / kVehicle);  // a link to the generated file
    std::ofstream(data.root() / kVehicle, std::ios::binary) << vehicle;
    rvtest::ScopedCwd cwd(data.root());
    clearTables();
    rvtest::CapturedWarnings log;
    HeadlessDrive d(kRoute);
    EXPECT_TRUE(d.messages().empty()) << (d.messages().empty() ? "" : d.messages()[0]);
    EXPECT_TRUE(log.texts.isEmpty()) << log.texts.join("\n").toStdString();
    EXPECT_EQ(d.route().SoundDataFiles[0], cp(sounds[0]) + " ");
    EXPECT_EQ(d.vehicle().PanelLamps[rv::LampPanel].PictureFile, panel + " ");
    for (int j : {0, 1}) {
        const auto& wave = rv::driveWaves().SoundDataWaves.at(std::size_t(j));
        ASSERT_TRUE(wave) << j;
        EXPECT_TRUE(wave->SoundBuffer) << sounds[std::size_t(j)];
        EXPECT_GT(wave->DataSize, 0u);
    }
    EXPECT_EQ(d.pictures().listCount(rv::ImageListId::SignImageList), boardCount);
    d.start();
    d.advance(1000);
    EXPECT_TRUE(d.failedDisplaySteps().empty());
}

// The demo's route file and string file as a Linux editor saves them, UTF-8
// without the byte-order mark (the route file with CR LF, the string file
// with LF): the drive has its station names, line name and captions as the
// CP932 originals give them, and drives to its next stop.
TEST(LoadOutcomes, ARouteAndStringFileInUtf8WithoutTheMarkDriveWithTheirNames) {
    REQUIRE_SET();
    std::string label4, lineName, forward, pass;
    std::vector<std::string> moveCaptions;
    rv::MenuCaptions captions;
    {
        rvtest::ScopedCwd cwd(generated().root());
        clearTables();
        HeadlessDrive d(kRoute);
        label4 = d.session().loaded().Label4;
        lineName = d.route().LineName;
        forward = d.labels().Label1;
        for (const auto& item : d.session().loaded().MoveItems) moveCaptions.push_back(item.Caption);
        captions = d.session().loaded().Captions;
        pass = rv::stringData().Pass;
    }
    ASSERT_FALSE(allAscii(label4));
    ASSERT_FALSE(allAscii(pass));
    ASSERT_FALSE(moveCaptions.empty());
    DemoDataWith data(kRouteFile, rv::cp932ToUtf8(bytesOf(generated().root() / kRouteFile)));
    fs::remove(data.root() / "railvane.dat");
    std::ofstream(data.root() / "railvane.dat", std::ios::binary)
        << withLfEnds(rv::cp932ToUtf8(bytesOf(generated().root() / "railvane.dat")));
    rvtest::ScopedCwd cwd(data.root());
    clearTables();
    rvtest::CapturedWarnings log;
    HeadlessDrive d(kRoute);
    EXPECT_TRUE(d.messages().empty()) << (d.messages().empty() ? "" : d.messages()[0]);
    EXPECT_EQ(log.texts, (QStringList{QString(kRouteFile) + ": read as UTF-8 text", "railvane.dat: read as UTF-8 text"}));
    EXPECT_EQ(d.session().loaded().Label4, label4);
    EXPECT_EQ(d.route().LineName, lineName);
    EXPECT_EQ(d.labels().Label1, forward);
    std::vector<std::string> moves;
    for (const auto& item : d.session().loaded().MoveItems) moves.push_back(item.Caption);
    EXPECT_EQ(moves, moveCaptions);
    EXPECT_EQ(d.session().loaded().Captions.start1, captions.start1);
    EXPECT_EQ(d.session().loaded().Captions.menu_d2, captions.menu_d2);
    EXPECT_GT(d.session().loaded().VideoFrameCount, 100);
    // Off from the first station; the station label names the next stop with its kind's text.
    EXPECT_TRUE(driveOff(d));
    const rv::StationData& next = d.route().StationTable[1];
    EXPECT_TRUE(d.advanceUntil([&] { return d.panel().Label4 != label4; }, 300000));
    ASSERT_EQ(next.Kind, 1) << "a station the train passes";
    EXPECT_EQ(rv::cp932ToUtf8(next.Name), "西原");
    EXPECT_EQ(d.panel().Label4, next.Name + pass);
}

// Captures whose writer died mid-write (FFmpeg killed while it recorded them,
// tests/data/video): the headers' lengths 0, the RIFF and movi sizes open, no
// index. The drive holds every picture FFmpeg plays, each as FFmpeg shows it
// in the cab view, and the load says once that the video was not finished.
TEST(LoadOutcomes, ACaptureWhoseWriterDiedPlaysEveryPictureItHolds) {
    REQUIRE_SET();
    const std::string video = demoVideoFile();
    const QSize view(480, 240);
    for (const char* name : {"mjpeg_pcm_killed.avi", "h264_pcm_killed.avi"}) {
        SCOPED_TRACE(name);
        const fs::path capture = rvtest::testData(std::string("video/") + name);
        const std::vector<QImage> ffmpeg = rvtest::ffmpegScaleFilterPictures(capture, view.width(), view.height());
        const int pictures = int(ffmpeg.size());
        ASSERT_GT(pictures, 50);
        const std::vector<int> shows = rvtest::ffmpegPicturesByTime(capture, pictures);
        DemoDataWith data(video, bytesOf(capture));
        rvtest::ScopedCwd cwd(data.root());
        rvtest::CapturedWarnings log;
        HeadlessDrive d(kRoute);
        EXPECT_TRUE(d.messages().empty()) << (d.messages().empty() ? "" : d.messages()[0]);
        EXPECT_EQ(d.session().loaded().VideoFrameCount, pictures);
        const QString said = "not finished by its writer: it holds " + QString::number(pictures) + " frames";
        EXPECT_EQ(log.texts.filter("not finished by its writer").size(), 1) << log.texts.join("\n").toStdString();
        EXPECT_EQ(log.texts.filter(said).size(), 1) << log.texts.join("\n").toStdString();
        int wrong = 0;
        for (int n = 0; n < pictures; ++n) {
            QImage picture(view, QImage::Format_RGB32);
            ASSERT_TRUE(d.video().frame(n, picture, view)) << "frame " << n;
            wrong += picture != ffmpeg[std::size_t(shows[std::size_t(n)])];
        }
        EXPECT_EQ(wrong, 0) << "of " << pictures << " frames are not FFmpeg's";
        d.start();
        d.advance(3000);
        EXPECT_EQ(d.state().TickCount, d.route().StartTime + 90);
        EXPECT_TRUE(d.failedDisplaySteps().empty());
    }
}

// The video renamed: its message, and the train drives off all the same.
TEST(LoadOutcomes, AMissingVideoIsSaidAndTheDriveRuns) {
    REQUIRE_SET();
    const std::string video = demoVideoFile();
    LinkedData data(generated().root(), {"movie"});
    rvtest::ScopedCwd cwd(data.root());
    HeadlessDrive d(kRoute);
    EXPECT_EQ(d.messages(), std::vector<std::string>{rv::cp932ToUtf8(video) + "を開けません（file not found）"});
    EXPECT_EQ(d.session().loaded().VideoFrameCount, -1);
    const std::int32_t from = d.state().FramePos;
    EXPECT_TRUE(driveOff(d));
    EXPECT_GT(d.state().FramePos, from);
    EXPECT_GT(d.state().Distance, 0);
    EXPECT_EQ(d.messages().size(), 1u) << "said once";
}

// A video without read permission: root reads it all the same, so the case
// runs only for other users.
TEST(LoadOutcomes, AVideoWithoutReadPermission) {
    REQUIRE_SET();
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
    const std::string video = demoVideoFile();
    DemoDataWith data(video, bytesOf(generated().root() / DemoDataWith::pathOf(video)));
    fs::permissions(data.root() / DemoDataWith::pathOf(video), fs::perms::none);
    rvtest::ScopedCwd cwd(data.root());
    HeadlessDrive d(kRoute);
    EXPECT_EQ(d.messages(), std::vector<std::string>{rv::cp932ToUtf8(video) +
                                                     "を開けません（the file cannot be read: permission denied）"});
}

// The demo's string file saved as UTF-8 with the mark and LF line ends: its
// "[Path]" still finds the video, and its texts reach the cab.
TEST(LoadOutcomes, AStringFileSavedAsUtf8WithLfEndsDrivesWithItsVideoAndCaptions) {
    REQUIRE_SET();
    DemoDataWith data("railvane.dat", withLfEnds(asUtf8WithMark(bytesOf(generated().root() / "railvane.dat"))));
    rvtest::ScopedCwd cwd(data.root());
    clearTables();
    HeadlessDrive d(kRoute);
    EXPECT_TRUE(d.messages().empty()) << (d.messages().empty() ? "" : d.messages()[0]);
    EXPECT_GT(d.session().loaded().VideoFrameCount, 100);
    EXPECT_EQ(rv::stringData().Path, "movie\\");
    EXPECT_EQ(d.labels().Label1, rv::utf8ToCp932("前"));
    EXPECT_EQ(d.session().loaded().Captions.start1, rv::utf8ToCp932("開始(&S)"));
    EXPECT_EQ(d.session().loaded().Captions.menu_d2, rv::utf8ToCp932("再描画(&R)"));
    const std::int32_t from = d.state().FramePos;
    EXPECT_TRUE(driveOff(d));
    EXPECT_GT(d.state().FramePos, from);
    EXPECT_EQ(d.labels().Label1, rv::utf8ToCp932("前"));
    EXPECT_EQ(d.labels().PowerLabel, "P3");
}

// The same in the driving form: its menu shows the file's captions and its
// cab view the route video's frames, as FFmpeg decodes them.
TEST(LoadOutcomes, TheDrivingFormWithAUtf8StringFileShowsItsCaptionsAndItsVideo) {
    REQUIRE_SET();
    DemoDataWith data("railvane.dat", withLfEnds(asUtf8WithMark(bytesOf(generated().root() / "railvane.dat"))));
    rvtest::ScopedCwd cwd(data.root());
    clearTables();
    rvtest::CapturedBoxes boxes;
    rvtest::SteppedDrive stepped;
    rv::titleChoice() = rv::titleChoiceFor(kRoute, false);
    auto form = std::make_unique<rv::DrivingForm>(nullptr, std::function<void(const QString&)>{}, stepped.ticks());
    form->FormCreate();
    EXPECT_TRUE(boxes.texts.empty()) << (boxes.texts.empty() ? "" : boxes.texts[0].toStdString());
    EXPECT_EQ(form->start1->text(), QStringLiteral("開始(&S)"));
    EXPECT_EQ(form->menu_d2->text(), QStringLiteral("再描画(&R)"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("前"));
    std::int32_t at;
    {
        std::lock_guard g(rv::driveMutex());
        at = rv::drive().FramePos + 3;
        rv::drive().FramePos = at;
    }
    form->menu_d2Click();
    const fs::path video = data.root() / DemoDataWith::pathOf(rv::stringData().Path + rv::routeData().DataName + ".avi");
    const std::vector<QImage> ffmpeg = rvtest::ffmpegPictures(video, [&](int i) { return i == at; });
    ASSERT_LT(std::size_t(at), ffmpeg.size());
    EXPECT_TRUE(form->Pictures.FrameBitmap.convertToFormat(QImage::Format_RGB32) == ffmpeg[std::size_t(at)]);
    form->close();
}

// Without its video the driving form says so in one box and opens.
TEST(LoadOutcomes, TheDrivingFormWithoutItsVideoSaysSoAndOpens) {
    REQUIRE_SET();
    const std::string video = demoVideoFile();
    LinkedData data(generated().root(), {"movie"});
    rvtest::ScopedCwd cwd(data.root());
    rvtest::CapturedBoxes boxes;
    rvtest::SteppedDrive stepped;
    rv::titleChoice() = rv::titleChoiceFor(kRoute, false);
    auto form = std::make_unique<rv::DrivingForm>(nullptr, std::function<void(const QString&)>{}, stepped.ticks());
    form->FormCreate();
    EXPECT_EQ(boxes.texts, std::vector<QString>{QString::fromStdString(rv::cp932ToUtf8(video) +
                                                                       "を開けません（file not found）")});
    form->start1Click();
    EXPECT_TRUE(form->running());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(stepped.physicsTick(*form));
        form->Timer1Timer();
        form->AppIdle();
    }
    EXPECT_EQ(rv::drive().TimerTicks, 3);
    EXPECT_EQ(boxes.texts.size(), 1u);
    form->close();
}

}  // namespace
