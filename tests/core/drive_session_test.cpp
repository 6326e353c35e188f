// The drive session on the demo data: the load of every title choice, the
// initial state, the station jump, the end of a drive on the scripted sound
// device, and a first journey driven tick by tick with no window.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"
#include "simulator/core/cab/key_controls.h"
#include "simulator/core/drive_session.h"
#include "simulator/core/drive_pictures.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/files/controller_tables.h"
#include "simulator/core/sound/sound_loading.h"
#include "simulator/core/train/physics_tick.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/captured_log.h"
#include "tests/support/headless_drive.h"
#include "tests/support/demo_data_copy.h"
#include "tests/support/demo_data_set.h"
#include "tools/demo-data/metafiles.h"
#include "tools/demo-data/vehicles.h"

namespace {

using namespace rvtest::demo;
using rvtest::HeadlessDrive;

std::string cp(const char* utf8) { return rv::utf8ToCp932(utf8); }

// The process's descriptors: the files it holds open by name, and how many
// others (pipes, sockets, the event descriptors of threads) there are. Threads
// of earlier tests may end at any time and take their descriptors with them,
// so only the files are compared exactly.
struct OpenDescriptors {
    std::multiset<std::string> files;
    int others = 0;
};

OpenDescriptors openDescriptors() {
    OpenDescriptors d;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        // The directory listing's own descriptor points at /proc.
        if (ec || target.rfind("/proc/", 0) == 0) continue;
        if (target.rfind('/', 0) == 0)
            d.files.insert(target);
        else
            ++d.others;
    }
    return d;
}

// The horn's wave file of the demo's route 2 vehicle, as the data file names it.
std::string demoHornFile() {
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(1);
    return d.vehicle().DriveSoundFiles[std::size_t(d.vehicle().Sounds.Sound_Horn)];
}

const std::vector<std::string> kProgress = {
    "設定ファイルを読み込んでいます", "運転台を描画しています", "DirectSoundオブジェクトを作成しています",
    "サウンドを読み込んでいます", "環境をセットアップしています"};

TEST(DriveSession, EveryTitleChoiceOfTheDemoDataLoads) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    for (int route = 0; route < 4; ++route) {
        for (bool shift : {false, true}) {
            SCOPED_TRACE(testing::Message() << "route " << route + 1 << (shift ? " with Shift" : ""));
            HeadlessDrive d(route, shift);
            EXPECT_TRUE(d.messages().empty()) << d.messages().front();
            EXPECT_EQ(d.progress(), kProgress);
            const rv::TitleChoice expected = rv::titleChoiceFor(route, shift);
            EXPECT_EQ(d.display().VehicleFileName, expected.VehicleFileName);
            EXPECT_GT(d.session().loaded().VideoFrameCount, 0);
            EXPECT_TRUE(d.end());
        }
    }
}

// The Move items a route must get: stop and departure-only stations, the
// last station never, in ascending order.
std::vector<std::string> expectedMoveItems(const rv::RouteData& r) {
    std::vector<std::string> names;
    for (int i = 0; i + 1 < r.StationCount; ++i)
        if (r.StationTable[i].Kind == 0 || r.StationTable[i].Kind == 2) names.push_back("Sta" + std::to_string(i));
    return names;
}

TEST(DriveSession, InitialStateOfAnElectricAndADieselDrive) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    struct Case {
        int route;
        const char* vehicle;
        std::int32_t brake;  // the emergency position after the load
        bool gearLabel;
    } cases[] = {
        {1, "train_731.dat", 8, false},  // one handle, electric
        {2, "train_40.dat", 4, true},    // [BrakeType] 0: four brake steps whatever the file says
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vehicle);
        // What the last drive left must not leak into this one.
        {
            rv::DriveState& s = rv::drive();
            s.HoldEngaged = s.AtsAlarm = s.AtsAck = s.AtsHandled = s.PowerCalloutPending = s.LimitBlink = true;
            s.AtsTimer = 7;
            s.StopStation = 2;
            s.SignalInView = 3;
            s.ControllerMode = 1;
            s.KeypadSwapped = true;
            s.EngineRpm = 55;
        }
        HeadlessDrive d(c.route);
        const rv::DriveState& s = d.state();
        const rv::RouteData& r = d.route();
        const rv::VehicleData& v = d.vehicle();
        const rv::LoadedDrive& l = d.session().loaded();
        EXPECT_EQ(d.display().VehicleFileName, c.vehicle);
        EXPECT_EQ(s.FramePos, r.StartPos);
        EXPECT_EQ(s.TickCount, r.StartTime);
        EXPECT_EQ(s.PrecedingFrame, r.StartPos + r.PreTimeFrames);
        EXPECT_EQ(v.Brake, c.brake);
        EXPECT_EQ(s.BrakeHandle, -c.brake);
        EXPECT_EQ(s.BrakeNotch, -c.brake);
        EXPECT_EQ(s.PowerHandle, 0);
        EXPECT_EQ(s.Reverser, 1);
        EXPECT_TRUE(s.DoorsOpen);
        EXPECT_TRUE(s.NotStarted);
        EXPECT_EQ(s.PressBC, static_cast<rv::Fixed>(v.EBPress) * 10000);
        EXPECT_EQ(s.PressMR, static_cast<rv::Fixed>(v.HighAirPress) * 10000);
        EXPECT_EQ(s.LineVoltage, 1500 * 10000);
        EXPECT_EQ(s.AdhesionBase, 3450);
        EXPECT_EQ(s.AtsLimit, rv::kNone);
        EXPECT_EQ(s.SignalShown, rv::kNone);
        EXPECT_EQ(s.Voltmeter, 1000 * 10000);
        EXPECT_FALSE(s.CompressorRunning);
        EXPECT_EQ(s.GearShown, 0);
        EXPECT_EQ(rv::physicsLink().VideoFrameCount, l.VideoFrameCount);
        EXPECT_FALSE(d.panel().PanelLamps[rv::LampEB].Visible);

        EXPECT_EQ(d.labels().Label1, rv::stringData().Forward);
        EXPECT_EQ(d.labels().BrakeLabel, rv::stringData().EB);
        EXPECT_EQ(l.Label4, r.StationTable[0].Name);
        EXPECT_EQ(l.CarsText, std::to_string(v.Cars) + cp("両"));
        EXPECT_EQ(l.GearLabelShown, c.gearLabel);
        EXPECT_EQ(l.StartPictureFile, r.StartPicture);
        std::vector<std::string> items;
        for (const rv::MoveItem& m : l.MoveItems) {
            items.push_back(m.Name);
            EXPECT_EQ(m.Caption, r.StationTable[m.Station].Name);
        }
        EXPECT_EQ(items, expectedMoveItems(r));
        EXPECT_FALSE(items.empty());

        EXPECT_FALSE(s.HoldEngaged);
        EXPECT_FALSE(s.AtsAlarm || s.AtsAck || s.AtsHandled || s.PowerCalloutPending || s.LimitBlink);
        EXPECT_EQ(s.AtsTimer, 0);
        EXPECT_EQ(s.StopStation, 0);
        EXPECT_EQ(s.SignalInView, rv::kNone);
        // What a drive deliberately keeps.
        EXPECT_EQ(s.ControllerMode, 1);
        EXPECT_TRUE(s.KeypadSwapped);
        EXPECT_EQ(s.EngineRpm, 55);
        d.end();
    }
    rv::drive().ControllerMode = 0;
    rv::drive().KeypadSwapped = false;
}

TEST(DriveSession, ADemoPanelShowsItsWmfAndEmfPictures) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(1);  // train_731.dat: two of its extra pictures are metafiles
    const rv::CabPanel& panel = d.panel();
    // The WMF badge is keyed on its lower-left pixel; the EMF one, whose edges
    // are smoothed, leaves its ground unpainted.
    const struct {
        const char* file;
        int x;
        QRgb lowerLeft;
    } badges[] = {{"panel\\731\\badge.wmf", rv::demo::kBadgeWmfX, 0xFFFF00FFu},
                  {"panel\\731\\badge.emf", rv::demo::kBadgeEmfX, 0u}};
    for (const auto& b : badges) {
        const rv::PanelControl* c = nullptr;
        for (const auto& o : panel.OtherPanelImages)
            if (o.Exists && o.PictureFile == b.file) c = &o;
        ASSERT_NE(c, nullptr) << b.file;
        EXPECT_EQ(c->Left, b.x);
        EXPECT_EQ(c->Top, rv::demo::kBadgeY);
        EXPECT_EQ(c->Width, rv::demo::kBadgeW) << "the picture's own size: " << b.file;
        EXPECT_EQ(c->Height, rv::demo::kBadgeH) << b.file;
        EXPECT_TRUE(c->Transparent);
    }
    d.start();
    d.advance(500);
    for (const auto& b : badges) {
        for (const auto& o : panel.OtherPanelImages) {
            if (o.PictureFile != b.file) continue;
            EXPECT_TRUE(o.Visible) << b.file;
            // What the panel view draws: the badge, keyed on its lower-left pixel.
            QImage img;
            ASSERT_TRUE(rv::readPanelPicture(o.PictureFile, false, img)) << b.file;
            EXPECT_EQ(img.pixel(0, rv::demo::kBadgeH - 1), b.lowerLeft) << b.file;
            EXPECT_EQ(img.pixel(28, 6), 0xFFE03010u) << b.file;
            EXPECT_EQ(img.pixel(8, 8), 0xFF30C050u) << b.file;
            EXPECT_EQ(img.pixel(30, 11), 0xFF26262Cu) << b.file;
        }
    }
    // The air lamp is a WMF shown without transparency: its cut corners are
    // transparent, not a white box, and its caption is every other train's:
    // the ink of the common BMP lamp, pixel for pixel.
    const rv::PanelControl& air = panel.PanelLamps[rv::LampAir];
    ASSERT_EQ(air.PictureFile, "panel\\731\\lamp_air.wmf");
    EXPECT_FALSE(air.Transparent);
    EXPECT_EQ(air.Width, rv::demo::kLampW);
    EXPECT_EQ(air.Height, rv::demo::kLampH);
    QImage lamp;
    ASSERT_TRUE(rv::readPanelPicture(air.PictureFile, false, lamp));
    for (const QPoint corner : {QPoint(0, 0), QPoint(rv::demo::kLampW - 1, 0), QPoint(0, rv::demo::kLampH - 1),
                                QPoint(rv::demo::kLampW - 1, rv::demo::kLampH - 1)})
        EXPECT_EQ(lamp.pixel(corner), 0u) << corner.x() << "," << corner.y();
    EXPECT_EQ(lamp.pixel(2, rv::demo::kLampH / 2), 0xFF78C8FFu);  // the lamp's colour
    QImage common;
    ASSERT_TRUE(rv::readPanelPicture("panel\\common\\lamp_air.bmp", false, common));
    ASSERT_EQ(common.size(), lamp.size());
    const auto ink = [](QRgb c) { return c == 0xFF0A0A0Au; };  // the caption's black, not the frame's
    int inked = 0, differ = 0;
    for (int y = 0; y < lamp.height(); ++y)
        for (int x = 0; x < lamp.width(); ++x) {
            inked += ink(common.pixel(x, y));
            differ += ink(lamp.pixel(x, y)) != ink(common.pixel(x, y));
        }
    EXPECT_GT(inked, 40);
    EXPECT_EQ(differ, 0) << "of " << inked << " ink pixels";
}

TEST(DriveSession, AHoldAtTheEndOfOneDriveLeavesTheNextInEmergency) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    {
        HeadlessDrive d(1);
        d.state().HoldEngaged = true;
        d.end();
    }
    HeadlessDrive d(1);
    d.typeKey('a');  // a step toward the brake from emergency stays in emergency
    EXPECT_EQ(d.state().BrakeHandle, -d.vehicle().Brake);
}

// Route 4's train has a hold position. Whatever the handle did before the
// jump, after it the handle is in emergency, out of the hold position, and
// the keys step from there as after a load.
TEST(DriveSession, AStationJumpLeavesTheHandleInEmergencyOutOfTheHoldPosition) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(3);
    const rv::VehicleData& v = d.vehicle();
    ASSERT_EQ(v.Hold, 1);
    ASSERT_EQ(v.Handle, 0);
    struct Case {
        const char* before;  // keys typed before the jump
        bool holdLeft;       // the last step out of the hold position is still pending
        const char* after;   // keys typed after the jump
        std::int32_t brake;
    } cases[] = {
        {"5a", false, "a", -v.Brake},       // from the hold position
        {"5a", false, "zza", -v.Brake + 1},
        {"5aa", false, "a", -v.Brake},      // from B1, just out of the hold position
        {"5", true, "zza", -v.Brake + 1},   // a pending step out of the hold position
        {"", false, "zza", -v.Brake + 1},   // from emergency
    };
    d.start();
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.before << " / " << k.after);
        for (const char* key = k.before; *key; ++key) d.typeKey(*key);
        if (k.holdLeft) rv::keyControlState().HoldLeft = true;
        d.stationJump(2);
        EXPECT_FALSE(d.state().HoldEngaged);
        EXPECT_FALSE(rv::keyControlState().HoldLeft);
        EXPECT_EQ(d.labels().BrakeLabel, rv::stringData().EB);
        for (const char* key = k.after; *key; ++key) d.typeKey(*key);
        EXPECT_EQ(d.state().BrakeHandle, k.brake);
        EXPECT_EQ(d.labels().BrakeLabel,
                  k.brake == -v.Brake ? rv::stringData().EB : "B" + std::to_string(-k.brake));
    }
}

// Whatever announcement the previous drive of the one-man route 2 reached,
// the next drive starts at its first station with the first announcement.
TEST(DriveSession, EveryDriveStartsWithTheFirstAnnouncement) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    std::int32_t count = 0;
    {
        HeadlessDrive d(1);
        ASSERT_EQ(d.route().OneMan, 1);
        count = d.route().AnnounceCount;
        ASSERT_GE(count, 4);
    }
    const std::int32_t left[] = {0, 1, 2, count - 1, count, count + 1, -1};
    for (std::int32_t leftover : left) {
        SCOPED_TRACE(leftover);
        {
            HeadlessDrive d(1);
            d.state().AnnouncementIndex = leftover;
            d.end();
        }
        HeadlessDrive d(1);
        EXPECT_EQ(d.state().AnnouncementIndex, 0);
        d.start();
        d.typeKey('1');
        const std::int32_t first = d.vehicle().DriveSoundCount + d.route().AnnounceTable[0].Sound;
        EXPECT_TRUE(d.playing(first));
        EXPECT_EQ(d.state().AnnouncementIndex, 1);
    }
}

TEST(DriveSession, MissingMasconFileIsShownAndTheLoadGoesOn) {
    REQUIRE_SET();
    LinkedData data(generated().root(), {"mascon.dat"});
    rvtest::ScopedCwd cwd(data.root());
    HeadlessDrive d(0);
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0], "mascon.datが見つかりません");
    EXPECT_EQ(d.progress(), kProgress);
    EXPECT_EQ(d.state().FramePos, d.route().StartPos);
}

TEST(DriveSession, ABadWaveStaysSilentAndTheLoadGoesOn) {
    REQUIRE_SET();
    DemoDataWith data(demoHornFile(), "RIFF0000WAVEjunk");
    rvtest::ScopedCwd cwd(data.root());
    HeadlessDrive d(1);
    EXPECT_TRUE(d.messages().empty());
    d.start();
    d.typeKey('3');  // the horn
    EXPECT_FALSE(d.playing(d.vehicle().Sounds.Sound_Horn));
}

// The demo horn as unfinished or unusual writers leave it: a RIFF size that
// counts the header alone or ends inside the samples, a second format chunk,
// and a data size of 0 with a LIST of text right after it.
TEST(DriveSession, TheDemoHornWithItsChunksRewritten) {
    REQUIRE_SET();
    const std::string wave = demoHornFile();
    const std::string horn = bytesOf(generated().root() / DemoDataWith::pathOf(wave));
    // The demo writer's layout: RIFF, WAVE, a 16-byte fmt chunk, data.
    ASSERT_EQ(horn.substr(12, 8), std::string("fmt \x10\0\0\0", 8));
    ASSERT_EQ(horn.substr(36, 4), "data");
    const std::string samples = horn.substr(44);
    const auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const auto withRiffSize = [&](std::uint32_t n) { return horn.substr(0, 4) + le32(n) + horn.substr(8); };
    const std::string stereo = "fmt " + le32(16) + std::string("\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0", 16);
    const std::string list = "LIST" + le32(12) + "INFOISFT" + le32(0);
    struct Case {
        const char* what;
        std::string bytes;
        bool plays;  // the horn's own samples at its own rate; else silence
    } cases[] = {
        {"RIFF size counting the header alone", withRiffSize(36), true},
        {"RIFF size ending inside the samples", withRiffSize(36 + 100), true},
        {"a second fmt chunk, 44100 Hz stereo", withRiffSize(std::uint32_t(horn.size() - 8 + 24)).substr(0, 36) + stereo + horn.substr(36), true},
        {"data size 0 and a LIST after it", horn.substr(0, 40) + le32(0) + list, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoDataWith data(wave, c.bytes);
        rvtest::ScopedCwd cwd(data.root());
        HeadlessDrive d(1);
        EXPECT_TRUE(d.messages().empty());
        d.start();
        d.typeKey('3');  // the horn
        const std::int32_t n = d.vehicle().Sounds.Sound_Horn;
        EXPECT_EQ(d.playing(n), c.plays);
        if (!c.plays || !d.playing(n)) continue;
        const auto& b = d.script().buffer(d.script().idOf(d.channel(n)->SoundBuffer.get()));
        EXPECT_TRUE(std::string(b.data->begin(), b.data->end()) == samples);
        EXPECT_EQ(b.frequency, std::uint32_t(std::uint8_t(horn[24])) | std::uint32_t(std::uint8_t(horn[25])) << 8 |
                                   std::uint32_t(std::uint8_t(horn[26])) << 16);
    }
}

// The demo's pictures as a cut download leaves them: the load stops at the
// damaged panel picture with the panel's message, and the log says why.
TEST(DriveSession, ADamagedPanelBmpIsShownAndTheLoadFails) {
    REQUIRE_SET();
    std::string panel, lamp;
    {
        rvtest::ScopedCwd cwd(generated().root());
        HeadlessDrive d(1);
        panel = d.vehicle().PanelLamps[rv::LampPanel].PictureFile;
        lamp = d.vehicle().PanelLamps[rv::LampDoor].PictureFile;
    }
    // The door lamp as an RLE8 file of the same picture.
    QImage shown(QString::fromStdString((generated().root() / DemoDataWith::pathOf(lamp)).string()), "bmp");
    ASSERT_FALSE(shown.isNull());
    shown = shown.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    rv::test::BmpSpec rle;
    rle.width = shown.width();
    rle.height = shown.height();
    rle.bits = 8;
    for (QRgb c : shown.colorTable()) rle.table.push_back(c & 0xFFFFFFu);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) rle.pixels.push_back(shown.pixelIndex(x, y));
    rle.rle = true;
    const std::vector<std::uint8_t> encoded = rv::test::buildBmp(rle);
    const std::string panelBytes = bytesOf(generated().root() / DemoDataWith::pathOf(panel));
    ASSERT_GT(panelBytes.size(), 200000u);
    // The door lamp with an alpha mask that hides all of it, as a 32-bit
    // picture of ImageMagick's: still the lamp.
    rv::test::BmpSpec argb = rle;
    argb.rle = false;
    argb.bits = 32;
    argb.biSize = 124;
    argb.biCompression = 3;
    argb.masks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
    argb.table.clear();
    for (std::uint32_t& p : argb.pixels) p = rle.table[p];
    const std::vector<std::uint8_t> clear = rv::test::buildBmp(argb);
    // Route 1's staff card is a JPEG.
    std::string card;
    {
        rvtest::ScopedCwd cwd(generated().root());
        HeadlessDrive d(0);
        card = d.route().StaffPicture;
    }
    const std::string cardBytes = bytesOf(generated().root() / DemoDataWith::pathOf(card));
    struct Case {
        const char* what;
        std::string file;
        std::string bytes;
        const char* reason;  // empty: the picture loads
        int route = 1;
    } cases[] = {
        {"the panel cut to 100,000 bytes", panel, panelBytes.substr(0, 100000), "pixel rows cut short"},
        {"the door lamp run-length encoded", lamp, std::string(encoded.begin(), encoded.end()), ""},
        {"the door lamp run-length encoded and cut short", lamp, std::string(encoded.begin(), encoded.end() - 9),
         "run-length data ends before the picture does"},
        {"the door lamp with an alpha mask of 0", lamp, std::string(clear.begin(), clear.end()), ""},
        {"the staff card JPEG cut short", card, cardBytes.substr(0, cardBytes.size() * 2 / 3),
         "Premature end of JPEG file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoDataWith data(c.file, c.bytes);
        rvtest::ScopedCwd cwd(data.root());
        rvtest::CapturedWarnings log;
        if (!*c.reason) {
            HeadlessDrive d(c.route);
            EXPECT_TRUE(d.messages().empty());
            EXPECT_EQ(d.panel().PanelLamps[rv::LampDoor].Width, rle.width);
            continue;
        }
        try {
            HeadlessDrive d(c.route);
            ADD_FAILURE() << "the load went through";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(rv::cp932ToUtf8(c.file) + "が見つかりません"), std::string::npos) << e.what();
        }
        const QString line = "panel picture " + QString::fromStdString(rv::cp932ToUtf8(c.file)) + ": ";
        EXPECT_TRUE(std::any_of(log.texts.begin(), log.texts.end(),
                                [&](const QString& t) { return t.startsWith(line) && t.contains(c.reason); }))
            << log.texts.join("\n").toStdString();
    }
}

TEST(DriveSession, MoreSoundsThanChannelsIsShownAndTheLoadFails) {
    REQUIRE_SET();
    // The vehicle with its first motor sound row 17 times more: motor
    // channels reach 256.
    std::string vehicle = bytesOf(generated().root() / "train_731.dat");
    const std::string key = "[MotorSound]\r\n";
    const std::size_t rows = vehicle.find(key);
    ASSERT_NE(rows, std::string::npos);
    std::size_t end = rows + key.size();
    for (int line = 0; line < 8; ++line) end = vehicle.find("\r\n", end) + 2;
    const std::string row = vehicle.substr(rows + key.size(), end - rows - key.size());
    for (int i = 0; i < 17; ++i) vehicle.insert(rows + key.size(), row);
    LinkedData data(generated().root(), {"train_731.dat"});
    std::ofstream(data.root() / "train_731.dat", std::ios::binary) << vehicle;
    rvtest::ScopedCwd cwd(data.root());
    try {
        HeadlessDrive d(1);
        FAIL() << "the load went through";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(rv::kTooManySoundsMessage), std::string::npos) << e.what();
    }
}

// The bytes with the line after `key` replaced by `value`, or the key and the
// value added at the end when the file has no such key.
std::string withValue(std::string bytes, const std::string& key, const std::string& value) {
    const std::size_t at = bytes.find(key + "\r\n");
    if (at == std::string::npos) return bytes + key + "\r\n" + value + "\r\n";
    const std::size_t from = at + key.size() + 2;
    return bytes.replace(from, bytes.find("\r\n", from) - from, value);
}

// Data values that a drive would run past 32 bits are refused at the load with
// the file's message and the offending line; they never reach a sum.
TEST(DriveSession, ValuesADriveWouldRunPast32BitsAreRefused) {
    REQUIRE_SET();
    const std::string route = "路線ファイルに誤りがあります。";
    const std::string exp = bytesOf(generated().root() / "line_exp.dat");
    // The last station's row with its stop area moved to just below 2^31.
    const std::size_t stations = exp.find("[Station]\r\n");
    ASSERT_NE(stations, std::string::npos);
    std::size_t rowAt = stations + 11, nextRow = exp.find("\r\n", rowAt) + 2;
    while (exp.compare(nextRow, 1, "#") != 0) rowAt = nextRow, nextRow = exp.find("\r\n", rowAt) + 2;
    const std::string row = exp.substr(rowAt, nextRow - 2 - rowAt);
    std::vector<std::string> fields;
    for (std::size_t p = 0, q; p <= row.size(); p = q + 1) {
        q = std::min(row.find(',', p), row.size());
        fields.push_back(row.substr(p, q - p));
    }
    ASSERT_EQ(fields.size(), 7u) << row;
    fields[2] = "2147483000";
    fields[3] = "2147483600";
    std::string farRow;
    for (const auto& f : fields) farRow += (farRow.empty() ? "" : ",") + f;
    std::string farStation = exp;
    farStation.replace(rowAt, row.size(), farRow);

    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"start time", "line_exp.dat", withValue(exp, "[StartTime]", "2147480000"), route + "other:2147480000"},
        {"start position", "line_exp.dat", withValue(exp, "[StartPos]", "2147480000"), route + "other:2147480000"},
        {"start position and head start", "line_exp.dat",
         withValue(withValue(exp, "[StartPos]", "2140000000"), "[Pre_Time]", "300000"), route + "other:300000"},
        {"stop area", "line_exp.dat", farStation, route + "[Station]:" + rv::cp932ToUtf8(farRow)},
        {"brake steps", "train_785.dat",
         withValue(withValue(bytesOf(generated().root() / "train_785.dat"), "[BrakeType]", "1"), "[Brake]",
                   "-2147483648"),
         "ブレーキの段数を3段以上に設定してください"},
    };
    for (const auto& c : cases) {
        LinkedData data(generated().root(), {c.file});
        std::ofstream(data.root() / c.file, std::ios::binary) << c.bytes;
        rvtest::ScopedCwd cwd(data.root());
        try {
            HeadlessDrive d(0);
            ADD_FAILURE() << c.name << ": the load went through";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// A start, a stop area or a signal past the video's last frame is allowed:
// the drive loads, and the log says so once.
TEST(DriveSession, AStartPastTheVideoIsLoggedOnce) {
    REQUIRE_SET();
    LinkedData data(generated().root(), {"line_exp.dat"});
    std::ofstream(data.root() / "line_exp.dat", std::ios::binary)
        << withValue(bytesOf(generated().root() / "line_exp.dat"), "[StartPos]", "2000000000");
    rvtest::ScopedCwd cwd(data.root());
    rvtest::CapturedWarnings log;
    HeadlessDrive d(0);
    EXPECT_EQ(d.state().FramePos, 2000000000);
    const QStringList past = log.texts.filter("past the video's last frame");
    ASSERT_EQ(past.size(), 1) << log.texts.join("\n").toStdString();
    EXPECT_TRUE(past[0].startsWith("route line_exp.dat: ")) << past[0].toStdString();
    EXPECT_TRUE(past[0].contains("[StartPos] 2000000000")) << past[0].toStdString();
    d.start();
    d.advance(1000);
    EXPECT_EQ(log.texts.filter("past the video's last frame").size(), 1);
}

// The controller patterns' store, when it cannot be read whole, is named in
// the log once per load, with what is wrong; the drive goes on.
TEST(DriveSession, AControllerStoreNotReadWholeIsLoggedOnce) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    rvtest::TempDir config;
    const std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const fs::path store = rv::Registry::userFile();
    fs::create_directories(store.parent_path());
    const std::string key = "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Railvane\\ostrivel]\r\n"
                            "\"P0\"=dword:00000001\r\n\"P1\"=dword:00000002\r\n";
    const struct {
        const char* name;
        std::string bytes;  // empty: a folder in the store's place
        const char* why;
    } cases[] = {
        {"a value of another type", key + "\"P2\"=\"3\"\r\n", "\"P2\" is not a 32-bit number"},
        {"garbled", "\x89PNG\r\n", "is damaged at line 1"},
        {"unreadable", "", "cannot be read"},
    };
    for (const auto& c : cases) {
        fs::remove_all(store);
        if (c.bytes.empty())
            fs::create_directory(store);
        else
            std::ofstream(store, std::ios::binary) << c.bytes;
        rvtest::CapturedWarnings log;
        {
            HeadlessDrive d(0);
            d.start();
            d.advance(500);
        }
        const QStringList said = log.texts.filter(QString::fromStdString(store.string()));
        ASSERT_EQ(said.size(), 1) << c.name << ": " << log.texts.join("\n").toStdString();
        EXPECT_TRUE(said[0].contains(c.why)) << c.name << ": " << said[0].toStdString();
    }
    EXPECT_EQ(rv::controllerTables().ControllerPatterns[1], 2) << "what could be read was";
    if (oldConfig.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
}

TEST(DriveSession, StationOfAMoveItemName) {
    struct Case {
        const char* name;
        std::int32_t station;
    } cases[] = {{"Sta0", 0}, {"Sta2", 2}, {"Sta12", 12}, {"Sta13", 0}, {"Sta", 0},
                 {"StaX", 0}, {"Sta01", 0}, {"Sta-1", 0}, {"sta2", 0}, {"Sta2 ", 0}};
    for (const Case& c : cases) EXPECT_EQ(rv::DriveSession::stationOfItem(c.name, 13), c.station) << c.name;
}

TEST(DriveSession, WheelNotchesAddUpTheAngle) {
    struct Case {
        std::vector<int> deltas;
        std::vector<int> notches;
    } cases[] = {
        {{120}, {1}},
        {{-120}, {-1}},
        {{240}, {2}},
        {{40, 40, 40}, {0, 0, 1}},        // a fine wheel: one notch per 120
        {{15, 15, 15, 15, 15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {{100, -30}, {0, 0}},             // turning back starts afresh
        {{100, -130}, {0, -1}},
    };
    for (const Case& c : cases) {
        int sum = 0;
        std::vector<int> got;
        for (int d : c.deltas) got.push_back(rv::DriveSession::wheelNotches(sum, d));
        EXPECT_EQ(got, c.notches);
    }
}

TEST(DriveSession, AStationJumpLandsMidStopAreaBeforeDeparture) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(1);
    const rv::RouteData& r = d.route();
    const rv::VehicleData& v = d.vehicle();
    d.start();
    d.typeKey('5');
    d.advance(1000);
    const auto items = d.session().loaded().MoveItems;
    ASSERT_GE(items.size(), 2u);
    for (const rv::MoveItem& item : items) {
        SCOPED_TRACE(item.Name);
        const rv::StationData& st = r.StationTable[item.Station];
        d.stationJump(rv::DriveSession::stationOfItem(item.Name, r.StationCount));
        const rv::DriveState& s = d.state();
        const long double mid = (static_cast<long double>(st.StopStart) + st.StopEnd) / 2;
        EXPECT_EQ(s.FramePos, rv::roundHalfEven(mid));
        EXPECT_EQ(s.TickCount, st.DepartureTime - 150);
        EXPECT_EQ(s.PrecedingFrame,
                  r.StartPos + rv::roundHalfEven((long double)(s.TickCount - r.StartTime) / (30 / r.FrameRate)) +
                      r.PreTimeFrames);
        int stops = 0;
        for (int i = 0; i < item.Station; ++i) stops += r.StationTable[i].Kind == 0;
        EXPECT_EQ(s.AnnouncementIndex, 2 * stops);
        EXPECT_EQ(s.Distance, st.Distance);
        EXPECT_EQ(s.SpeedUnitIndex, -1);
        EXPECT_EQ(s.Speed, 0);
        EXPECT_EQ(s.BrakeHandle, -v.Brake);
        EXPECT_EQ(s.PowerHandle, 0);
        EXPECT_FALSE(s.DoorsOpen);
        EXPECT_TRUE(d.panel().PanelLamps[rv::LampDoor].Visible);
        EXPECT_EQ(s.SignalDrawn, rv::kForceRedraw);
        EXPECT_EQ(d.session().loaded().Label4, st.Name);
        EXPECT_EQ(d.labels().BrakeLabel, rv::stringData().EB);
        // The ticks go on from there.
        d.advance(500);
        EXPECT_GE(d.state().TickCount, st.DepartureTime - 150 + 14);
    }
}

TEST(DriveSession, TheEndStopsTheChannelsFreesTheWavesAndClosesTheVideo) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    const OpenDescriptors before = openDescriptors();
    // Ended drives stay, as hidden driving forms do; they hold no file open.
    std::vector<std::unique_ptr<HeadlessDrive>> drives;
    for (int i = 0; i < 5; ++i) {
        HeadlessDrive& d = *drives.emplace_back(std::make_unique<HeadlessDrive>(i % 4));
        d.start();
        d.typeKey('3');  // horn
        d.advance(400);
        ASSERT_TRUE(d.playing(d.vehicle().Sounds.Sound_Horn));
        const int primaryAndWaves = d.script().liveBuffers();
        ASSERT_GT(primaryAndWaves, 1);
        ASSERT_TRUE(d.end());
        EXPECT_FALSE(d.running());
        // Every buffer but the new primary is gone, and nothing plays.
        EXPECT_EQ(d.script().liveBuffers(), 1);
        for (int id = 1; id <= d.script().bufferCount(); ++id) EXPECT_FALSE(d.script().buffer(id).playing) << id;
        const rv::DriveWaveSlots& w = rv::driveWaves();
        EXPECT_TRUE(w.DriveWaves.empty() && w.SoundDataWaves.empty() && w.KankoWaves.empty() && w.OtherWaves.empty() &&
                    w.MotorWaves.empty());
        EXPECT_EQ(d.state().KankoQueue, rv::DriveState::emptyKankoQueue());
        EXPECT_TRUE(d.pictures().FrameBitmap.isNull());
        EXPECT_TRUE(d.pictures().LoadBitmap.isNull());
        EXPECT_FALSE(d.state().SafetyEmergency);
        EXPECT_EQ(d.state().PatternState, 0);
        EXPECT_EQ(rv::physicsLink().GearChangeDone, nullptr);
        EXPECT_TRUE(d.end());  // a second end does nothing
        const OpenDescriptors after = openDescriptors();
        EXPECT_EQ(after.files, before.files) << "after drive " << i + 1;
        EXPECT_LE(after.others, before.others) << "after drive " << i + 1;
    }
}

TEST(DriveSession, TheEndStopsExactlyTheDrivesChannels) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(1);
    // Bind a wave to every channel so that each stop can be seen.
    rv::TDDSDWaveData wave(&d.sound(), d.vehicle().DriveSoundFiles[d.vehicle().Sounds.Sound_Horn]);
    for (int n = 0; n < 256; ++n) d.channel(n)->SetWaveData(&wave);
    d.script().clearCalls();
    std::map<int, int> channelOf;
    for (int n = 0; n < 256; ++n) channelOf[d.script().idOf(d.channel(n)->SoundBuffer.get())] = n;
    ASSERT_TRUE(d.end());
    std::set<int> stopped;
    for (const std::string& call : d.script().calls()) {
        int id = 0;
        if (std::sscanf(call.c_str(), "Stop #%d", &id) == 1 && channelOf.count(id)) stopped.insert(channelOf[id]);
    }
    std::set<int> expected;
    const int ds = d.vehicle().DriveSoundCount + d.route().SoundDataCount;
    for (int n = 0; n < ds; ++n) expected.insert(n);
    for (int n = 0; n < d.vehicle().MotorSoundCount; ++n) expected.insert(240 + n);
    expected.insert(255);
    EXPECT_EQ(stopped, expected);
}

TEST(DriveSession, ASoundDeviceLostAtTheEndShowsBothMessagesAndEndsTheProgram) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(1);
    d.script().fail(rv::ds::ScriptedSound::Op::CreateDevice, rv::ds::kErrOutOfMemory);
    EXPECT_FALSE(d.end());
    EXPECT_EQ(d.messages(),
              (std::vector<std::string>{rv::kSoundResetFailedMessage, rv::kSoundResetEndMessage}));
}

TEST(DriveSession, AVehicleFileErrorIsShownAndTheLoadFails) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    try {
        HeadlessDrive d("train_none.dat", "line_exp.dat");
        FAIL() << "the load went through";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("車両ファイルに誤りがあります"), std::string::npos) << e.what();
    }
}

TEST(DriveSession, TheEndOfAGearChangeShowsTheHandlesAfterTheTick) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(2);  // a diesel railcar
    ASSERT_EQ(d.vehicle().Engine_Type, 0);
    ASSERT_TRUE(rv::physicsLink().GearChangeDone);
    d.start();
    {
        // As the physics tick does on its thread at the end of a gear change.
        std::lock_guard g(rv::driveMutex());
        d.state().GearTarget = 2;
        rv::physicsLink().GearChangeDone();
    }
    EXPECT_EQ(d.labels().GearLabel, cp("変"));  // not drawn on the timer thread
    d.advance(33);                               // the main thread's turn
    EXPECT_EQ(d.labels().GearLabel, cp("直2"));
}

// Route 2 as a driver runs it: close the doors, release, power, brake to a
// stop, with the physics and display ticks in their 33 ms : 100 ms ratio.
TEST(HeadlessJourney, Route2DoorsReleasePowerAndBrakeToAStop) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    HeadlessDrive d(1);
    const rv::VehicleData& v = d.vehicle();
    const rv::SoundNumbers& n = v.Sounds;
    ASSERT_EQ(v.Handle, 0);  // one handle
    d.start();
    EXPECT_FALSE(d.state().NotStarted);

    d.typeKey('d');  // doors
    EXPECT_TRUE(d.playing(n.Sound_DoorClose));
    d.advance(1000);
    EXPECT_TRUE(d.state().DoorsOpen);  // until the door sound ends
    d.endSound(n.Sound_DoorClose);
    ASSERT_TRUE(d.advanceUntil([&] { return !d.state().DoorsOpen; }, 300));
    EXPECT_TRUE(d.panel().PanelLamps[rv::LampDoor].Visible);

    // The starting signal stays at stop until the departure time; the train
    // protection may have braked meanwhile: acknowledge it and reset with
    // the handle in emergency.
    std::int32_t departure = 0;
    for (int i = 0; i < d.route().SignalCount; ++i)
        if (d.route().SignalTable[i].FixedKind == 1) departure = std::max(departure, d.route().SignalTable[i].Time);
    ASSERT_TRUE(d.advanceUntil([&] { return d.state().TickCount > departure + 30; }, 120000));
    d.typeKey(' ');
    d.typeKey('r');
    d.advance(200);
    EXPECT_FALSE(d.state().SafetyEmergency);

    const std::int32_t frame0 = d.state().FramePos;
    for (int i = 0; i < 20 && d.state().PowerHandle < 3; ++i) d.typeKey('z');
    EXPECT_EQ(d.state().BrakeHandle, 0);
    EXPECT_EQ(d.state().PowerHandle, 3);
    EXPECT_EQ(d.labels().PowerLabel, "P3");
    ASSERT_TRUE(d.advanceUntil([&] { return d.state().Speed >= 40 * rv::kFixedScale; }, 60000));
    EXPECT_GT(d.state().FramePos, frame0);
    EXPECT_GT(d.state().Distance, 0);
    EXPECT_EQ(d.display().DigitalSpeed, std::to_string(rv::roundHalfEven(rv::fixedToReal(d.state().Speed))) + "km/h");

    for (int i = 0; i < 20 && d.state().BrakeHandle > -4; ++i) d.typeKey('a');
    EXPECT_EQ(d.state().PowerHandle, 0);
    EXPECT_EQ(d.state().BrakeHandle, -4);
    const std::int64_t braking = d.now();
    ASSERT_TRUE(d.advanceUntil([&] { return rv::atStandstill(d.state().Speed); }, 120000));
    EXPECT_GT(d.state().PressBC, 0);
    EXPECT_GT(d.now() - braking, 2000);

    // The two ticks kept their periods all the way.
    EXPECT_EQ(d.physicsTicks(), d.now() / 33);
    EXPECT_EQ(d.displayTicks(), d.now() / 100);
    EXPECT_TRUE(d.failedDisplaySteps().empty());
    EXPECT_TRUE(d.end());
}

}  // namespace
