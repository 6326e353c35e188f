/*
 * Tests the vehicle-file reader through two entry points: readVehicleFile takes a path and
 * readVehicleBytes takes raw CP932 text. Each fills a VehicleData and registers pictures into a
 * FakePictures that records each image list. The reader signals refusals in two ways, and the
 * cases tell them apart by exception type and message: DataFileError for malformed or unusable
 * values, DataCheckError for content checks with their own message. Most cases build a fresh
 * VehicleData and a fresh picture set. The reload and keyword tests reuse them on purpose, to show
 * what a later load keeps.
 */
#include "simulator/core/files/vehicle_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/text.h"
#include "simulator/core/files/keyed_file.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_pictures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using rv::ImageListId;
using rv::VehicleData;
using Names = std::vector<std::string>;

// Resolves a checked-in fixture under the "core/" folder of the test data directory.
std::filesystem::path fixture(const char* name) { return rvtest::testData(std::string("core/") + name); }

// Pictures that the checked-in vehicle files name.
void addFixturePictures(rvtest::FakePictures& p) {
    // Each of these pictures is registered at its default size, so the reader finds every name the
    // fixtures mention.
    for (const char* n : {"image\\stop.bmp", "image\\p0.bmp", "image\\p1.bmp", "image\\p2.bmp",
                          "image\\p3.bmp", "image\\p4.bmp", "b0.bmp", "b1.bmp", "gear0.bmp",
                          "gear1.bmp", "gear2.bmp", "gear3.bmp"})
        p.add(n);
    // Registers b0 to b8, nine pictures, at 8 by 6. This is why the NotchImageB list of the test
    // train later counts 9 entries with width 8.
    for (int i = 0; i <= 8; ++i) p.add("image\\b" + std::to_string(i) + ".bmp", 8, 6);
}

// The keys every vehicle needs to pass the load-time checks.
const std::string kSound = "[EBPress]\r\n440\r\n[Cars]\r\n1\r\n[Tons]\r\n40\r\n[Engine_Type]\r\n1\r\n";

// The reader's messages are CP932 bytes, so expected messages are written in UTF-8 and converted
// before comparing.
std::string cp(const char* utf8) { return rv::utf8ToCp932(utf8); }

// Reads the full fixture and spot-checks scalar keys, tables, panel layout and the image lists the
// pictures were registered into.
TEST(VehicleFile, ReadsTheTestTrain) {
    auto v = std::make_unique<VehicleData>();
    rvtest::FakePictures pictures;
    addFixturePictures(pictures);
    rv::readVehicleFile(fixture("train_test.dat"), *v, pictures);

    EXPECT_EQ(v->Handle, 0);
    EXPECT_EQ(v->BrakeType, 1);
    EXPECT_EQ(v->Brake, 8);
    EXPECT_EQ(v->Power, 4);
    EXPECT_EQ(v->BrakeRate, 35000);
    EXPECT_EQ(v->PowerDelay, 2);
    EXPECT_EQ(v->BrakeDelay, 3);
    EXPECT_EQ(v->SAPDelay, 1);
    EXPECT_EQ(v->BrakeUp, 250);
    EXPECT_EQ(v->BrakeDown, 300);
    EXPECT_EQ(v->EBPress, 440);
    EXPECT_EQ(v->SAPPress, 400);
    EXPECT_EQ(v->HighAirPress, 880);
    EXPECT_EQ(v->LowAirPress, 780);
    EXPECT_EQ(v->Engine_Type, 1);
    EXPECT_EQ(v->Mt, 305000);
    EXPECT_EQ(v->Tt, 1200000);
    EXPECT_EQ(v->Cars, 3);
    EXPECT_EQ(v->StopLine, "image\\stop.bmp");
    EXPECT_EQ(v->Tons, 1052500);
    EXPECT_EQ(v->EB, 1);
    EXPECT_EQ(v->MaxSpeed, 110);
    EXPECT_EQ(v->Lose_elec, 5);
    EXPECT_EQ(v->Mc, 1);
    EXPECT_EQ(v->ATS_Type, 0);
    EXPECT_EQ(v->ATS_Alert, 1);
    EXPECT_EQ(v->ATS_Time, 5);
    EXPECT_EQ(v->Sounds.Sound_br2, 1);
    EXPECT_EQ(v->Sounds.Sound_Ats2, 4);
    EXPECT_EQ(v->Sounds.Sound_EBring, 3);
    EXPECT_EQ(v->Sounds.Stop, 3);
    // Buzzer is read as a two-entry array of sound numbers.
    EXPECT_EQ(v->Sounds.Buzzer, (std::array<std::int32_t, 2>{4, 5}));
    EXPECT_EQ(v->Sounds.DepSign, 5);
    EXPECT_EQ(v->Gear_Type, 0);

    const rv::NotchData& n3 = v->NotchTable[3];
    EXPECT_EQ(n3.A0, 2.8);
    EXPECT_EQ(n3.A1, 2.6);
    EXPECT_EQ(n3.V1, 65);
    EXPECT_EQ(n3.V2, 80);
    EXPECT_EQ(n3.K, 0.98);
    EXPECT_EQ(v->NotchTable[0].V1, 35);

    // ASSERT rather than EXPECT, so that reading MotorSoundTable[0] below never runs against an
    // empty table.
    ASSERT_EQ(v->MotorSoundCount, 1);
    const rv::MotorSoundData& m = v->MotorSoundTable[0];
    EXPECT_EQ(m.WaveFile, "sound\\motor.wav");
    EXPECT_EQ(m.Kind, 0);
    EXPECT_EQ(m.SpeedHigh, 100.0L);
    EXPECT_EQ(m.RateLow, 0.5L);
    EXPECT_EQ(m.VolumeHigh, 100.0L);

    ASSERT_EQ(v->DriveSoundCount, 6);
    EXPECT_EQ(v->DriveSoundFiles[3], "sound\\\x95\x5C\x8E\xA6.wav");  // trail byte 0x5C kept
    // An empty line inside the DriveSound list is kept as an empty name and still counts toward
    // the six entries.
    EXPECT_EQ(v->DriveSoundFiles[4], "");
    EXPECT_EQ(v->DriveSoundFiles[5], "sound\\horn.wav");

    EXPECT_EQ(v->Clock.CenterX, 600);
    EXPECT_EQ(v->Clock.CenterY, 400);
    EXPECT_EQ(v->Clock.HandLength, 20);
    EXPECT_EQ(v->PanelLamps[rv::LampPanel].PictureFile, "image\\panel.bmp");
    EXPECT_EQ(v->PanelLamps[rv::LampPanel].Y, 240);
    // A lamp with no picture still takes its position values.
    EXPECT_EQ(v->PanelLamps[rv::LampAir].PictureFile, "");
    EXPECT_EQ(v->PanelLamps[rv::LampAir].X, 20);
    EXPECT_EQ(v->PanelLamps[rv::LampBack].X, 40);
    const rv::Meter& speed = v->PanelMeters[rv::NeedleSpeed];
    EXPECT_EQ(speed.PictureFile, "image\\needle.bmp");
    EXPECT_EQ(speed.Left, 40);
    EXPECT_EQ(speed.Top, 270);
    EXPECT_EQ(speed.Width, 100);
    EXPECT_EQ(speed.ZeroAngle, -135);
    EXPECT_EQ(speed.Scale, 2.25L);

    EXPECT_EQ(v->LampP.X, 560);
    EXPECT_EQ(v->LampB.Y, 280);
    // The stop-line picture also lands in SignImageList, so that list holds exactly the one name.
    EXPECT_EQ(pictures.list(ImageListId::SignImageList).pictures, Names{"image\\stop.bmp"});
    // The five power-notch pictures p0 to p4.
    EXPECT_EQ(pictures.list(ImageListId::NotchImageP).pictures.size(), 5u);
    const auto& brakes = pictures.list(ImageListId::NotchImageB);
    EXPECT_EQ(brakes.pictures.size(), 9u);
    EXPECT_EQ(brakes.width, 8);
    EXPECT_EQ(brakes.pictures.back(), "image\\b8.bmp");
    ASSERT_EQ(v->OtherPanelImageCount, 1);
    EXPECT_EQ(v->OtherPanelImages[0].PictureFile, "image\\other.bmp");
    EXPECT_EQ(v->OtherPanelImages[0].Y, 300);
}

// Table-driven: each fixture has its own check lambda, which gets both the loaded data and the
// picture lists it filled.
TEST(VehicleFile, ReadsEachBrakeTypeAndADiesel) {
    const struct {
        const char* file;
        std::function<void(const VehicleData&, rvtest::FakePictures&)> check;
    } cases[] = {
        {"vehicle_auto_air.dat", [](const VehicleData& v, rvtest::FakePictures& p) {
             EXPECT_EQ(v.Handle, 1);
             EXPECT_EQ(v.BrakeType, 0);
             EXPECT_EQ(v.Brake, 8);  // the file's value until the end of the load pass
             EXPECT_EQ(v.Hold, 1);
             EXPECT_EQ(v.BrakeRate, 40000);
             EXPECT_EQ(v.ATS_Type, 1);
             EXPECT_EQ(v.Gear_Type, 1);
             EXPECT_EQ(v.NotchTable[4].A1, 2.9);
             EXPECT_EQ(v.NotchTable[4].V2, 58);
             // This file has no [Clock] key, so the clock keeps its zero default.
             EXPECT_EQ(v.Clock.CenterX, 0);
             EXPECT_EQ(p.list(ImageListId::SignImageList).pictures, Names{"image\\stop.bmp"});
         }},
        {"vehicle_command.dat", [](const VehicleData& v, rvtest::FakePictures& p) {
             EXPECT_EQ(v.BrakeType, 2);
             EXPECT_EQ(v.Brake, 9);
             EXPECT_EQ(v.BrakeRate, 45000);
             EXPECT_EQ(v.Cars, 20);
             EXPECT_EQ(v.Tons, 3005000);
             EXPECT_EQ(v.NotchTable[0].K, -0.98);
             EXPECT_EQ(v.Clock.HandLength, 30);
             // Every lamp slot in key order, the stop alert untouched.
             for (int i = rv::LampPanel; i <= rv::LampBack; ++i) {
                 EXPECT_EQ(v.PanelLamps[i].X, i) << i;
                 EXPECT_EQ(v.PanelLamps[i].Y, 240 + i) << i;
             }
             EXPECT_EQ(v.PanelLamps[rv::LampPanel2].PictureFile, "image\\panel2.bmp");
             EXPECT_EQ(v.PanelLamps[rv::LampATSP2].PictureFile, "atsp2.bmp");
             // LampStopAlert lies outside the LampPanel..LampBack range the fixture fills, so its
             // picture stays empty.
             EXPECT_EQ(v.PanelLamps[rv::LampStopAlert].PictureFile, "");
             for (int i = rv::NeedleSpeed; i <= rv::NeedleI; ++i) {
                 // The fixture gives meter i Left = 10i + 1 and Height = 10i + 4. For example,
                 // meter 2 reads Left 21 and Height 24.
                 EXPECT_EQ(v.PanelMeters[i].Left, 10 * i + 1) << i;
                 EXPECT_EQ(v.PanelMeters[i].Height, 10 * i + 4) << i;
             }
             EXPECT_EQ(v.PanelMeters[rv::NeedleBC].PictureFile, "n_bc.bmp");
             EXPECT_EQ(v.PanelMeters[rv::NeedleMR].PictureFile, "");
             EXPECT_EQ(v.PanelMeters[rv::NeedleMR].ZeroAngle, -94);
             EXPECT_EQ(v.PanelMeters[rv::NeedleV].Scale, 0.15L);
             EXPECT_EQ(v.PanelMeters[rv::NeedleI].Scale, -0.5L);
             EXPECT_EQ(v.LampB.X, 100);
             EXPECT_EQ(p.list(ImageListId::NotchImageB).pictures, (Names{"b0.bmp", "b1.bmp"}));
             // This file has no [StopLine], so nothing is registered into SignImageList.
             EXPECT_TRUE(p.list(ImageListId::SignImageList).pictures.empty());
         }},
        {"vehicle_diesel.dat", [](const VehicleData& v, rvtest::FakePictures& p) {
             EXPECT_EQ(v.Engine_Type, 0);
             // ASSERT guards the reads of EngineTable[1] and EngineTable[2] below.
             ASSERT_EQ(v.EngineCount, 3);
             const rv::EngineData& e = v.EngineTable[1];
             EXPECT_EQ(e.S0, 35);
             EXPECT_EQ(e.S1, 60);
             EXPECT_EQ(e.S2, 80);
             EXPECT_EQ(e.F0, 1.5);
             EXPECT_EQ(e.F2, 0.9);
             EXPECT_EQ(v.EngineTable[2].F1, 0.6);
             EXPECT_EQ(v.Gear_Type, 1);
             EXPECT_EQ(v.Sounds.EngineSound, (std::array<std::int32_t, 3>{7, 8, 9}));
             ASSERT_EQ(v.MotorSoundCount, 1);
             EXPECT_EQ(v.MotorSoundTable[0].Kind, 2);
             EXPECT_EQ(v.MotorSoundTable[0].RateHigh, 1.6L);
             EXPECT_EQ(v.LampGear.X, 300);
             EXPECT_EQ(v.LampGear.Y, 310);
             EXPECT_EQ(p.list(ImageListId::GearImageList).pictures.size(), 4u);
         }},
    };
    for (const auto& c : cases) {
        // Tags each failure with the fixture's name, since all three share the loop body.
        SCOPED_TRACE(c.file);
        auto v = std::make_unique<VehicleData>();
        rvtest::FakePictures pictures;
        addFixturePictures(pictures);
        rv::readVehicleFile(fixture(c.file), *v, pictures);
        c.check(*v, pictures);
    }
}

TEST(VehicleFile, ErrorsAndContentChecks) {
    // Every file-error message starts with this text. The general-section errors add the suffix
    // held in general.
    const std::string file = cp("車両ファイルに誤りがあります");
    const std::string general = file + cp("- 列車の基本設定");
    // Repeats one list row n times, then closes the list with the "#" line.
    auto rows = [](int n, const std::string& row) {
        std::string s;
        for (int i = 0; i < n; ++i) s += row;
        return s + "#\r\n";
    };
    // One notch row of five values. V1 10 and V2 20 are above 0 and K 0.9 is not 0, so the row is
    // usable.
    const std::string notch = "1\r\n1\r\n10\r\n20\r\n0.9\r\n";
    // One engine row of six values. The first three rise strictly (0 < 20 < 40), which the S1 = S0
    // and S2 = S1 cases below break.
    const std::string engine = "0\r\n20\r\n40\r\n3\r\n2\r\n1\r\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string message;  // CP932
        // true when the case expects DataCheckError, false when it expects DataFileError.
        bool check;           // a content check with its own message
    } cases[] = {
        {"trailing blank", kSound + "[Power]\r\n4 \r\n", general, false},
        {"notch before engine type", "[Power]\r\n1\r\n[Notch]\r\n" + rows(1, notch) + kSound,
         cp("動力が気動車なのにNotch指定があります"), true},
        {"notch rows against power", kSound + "[Power]\r\n5\r\n[Notch]\r\n" + rows(4, notch),
         cp("Power指定とNotch指定が矛盾しています"), true},
        {"end line inside a notch row", kSound + "[Power]\r\n1\r\n[Notch]\r\n1\r\n#\r\n",
         file + "[Notch]", false},
        {"engine of an electric train", kSound + "[Engine]\r\n" + rows(1, engine),
         cp("動力が電車なのにEngine指定があります"), true},
        {"stop line picture missing", kSound + "[StopLine]\r\nnosuch.bmp\r\n", general, false},
        {"notch picture missing", kSound + "[NotchImageP]\r\n1\r\n2\r\nnosuch.bmp\r\n#\r\n",
         file + "[NotchImageP]", false},
        {"gear list position", kSound + "[GearImageList]\r\nx\r\n", file + "[GearImageList]", false},
        {"needle scale", kSound + "[Needle_BC]\r\nn.bmp\r\n1\r\n2\r\n3\r\n4\r\n5\r\nwide\r\n",
         file + cp("- BC圧力計"), false},
        {"needle of the ammeter", kSound + "[Needle_I]\r\nn.bmp\r\n1\r\n", file + cp("- 電流計"), false},
        {"clock", kSound + "[Clock]\r\n1\r\n2\r\n", file + cp("- アナログ時計"), false},
        {"lamp position", kSound + "[Lamp_Door]\r\ndoor.bmp\r\n1.5\r\n2\r\n", file + cp("- 運転台パネル"), false},
        {"motor sound kind", kSound + "[MotorSound]\r\nm.wav\r\nx\r\n", file + "[MotorSound]", false},
        {"notch real too large", kSound + "[Power]\r\n1\r\n[Notch]\r\n1e400\r\n", file + "[Notch]", false},
        // Lists longer than their tables.
        {"12 notch rows", kSound + "[Power]\r\n12\r\n[Notch]\r\n" + rows(12, notch), file + "[Notch]", false},
        {"12 engine rows", kSound + "[Engine]\r\n" + rows(12, engine), file + "[Engine]", false},
        {"101 motor sounds", kSound + "[MotorSound]\r\n" + rows(101, "m.wav\r\n0\r\n0\r\n1\r\n1\r\n1\r\n1\r\n1\r\n"),
         file + "[MotorSound]", false},
        {"502 drive sounds", kSound + "[DriveSound]\r\n" + rows(502, "d.wav\r\n"), file + "[DriveSound]", false},
        {"12 other pictures", kSound + "[Others]\r\n" + rows(12, "o.bmp\r\n1\r\n2\r\n"), file + "[Others]", false},
        // Values the drive divides by.
        {"no mass", "[EBPress]\r\n440\r\n[Cars]\r\n1\r\n", general, false},
        {"zero mass", kSound + "[Tons]\r\n0.00004\r\n", general, false},
        {"no cars", kSound + "[Cars]\r\n0\r\n", general, false},
        {"21 cars", kSound + "[Cars]\r\n21\r\n", general, false},
        {"no emergency pressure", kSound + "[EBPress]\r\n0\r\n", general, false},
        {"pattern without brake rate", kSound + "[ATS_Type]\r\n1\r\n", general, false},
        {"notch V1 zero", kSound + "[Power]\r\n1\r\n[Notch]\r\n1\r\n1\r\n0\r\n20\r\n0.9\r\n#\r\n",
         file + "[Notch]", false},
        {"notch V2 negative", kSound + "[Power]\r\n1\r\n[Notch]\r\n1\r\n1\r\n10\r\n-20\r\n0.9\r\n#\r\n",
         file + "[Notch]", false},
        {"notch K zero", kSound + "[Power]\r\n1\r\n[Notch]\r\n1\r\n1\r\n10\r\n20\r\n0\r\n#\r\n",
         file + "[Notch]", false},
        {"notch K vanishing at V2", kSound + "[Power]\r\n1\r\n[Notch]\r\n1\r\n1\r\n10\r\n2000\r\n1e-10\r\n#\r\n",
         file + "[Notch]", false},
        {"electric train without notch rows", kSound + "[Power]\r\n1\r\n", file + "[Notch]", false},
        {"power changed after the notch list",
         kSound + "[Power]\r\n1\r\n[Notch]\r\n" + rows(1, notch) + "[Power]\r\n2\r\n", file + "[Notch]", false},
        {"power beyond the table", kSound + "[Power]\r\n12\r\n", file + "[Notch]", false},
        {"engine S1 = S0", kSound + "[Engine_Type]\r\n0\r\n[Engine]\r\n5\r\n5\r\n40\r\n3\r\n2\r\n1\r\n#\r\n",
         file + "[Engine]", false},
        {"engine S2 = S1", kSound + "[Engine_Type]\r\n0\r\n[Engine]\r\n5\r\n40\r\n40\r\n3\r\n2\r\n1\r\n#\r\n",
         file + "[Engine]", false},
    };
    // A case that throws nothing is reported. Otherwise the exception type must match check, and
    // the message must match exactly.
    for (const auto& c : cases) {
        auto v = std::make_unique<VehicleData>();
        rvtest::FakePictures pictures;
        try {
            rv::readVehicleBytes(c.bytes, *v, pictures);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const rv::DataFileError& e) {
            EXPECT_FALSE(c.check) << c.name;
            EXPECT_EQ(e.message(), c.message) << c.name << ": " << e.what();
        } catch (const rv::DataCheckError& e) {
            EXPECT_TRUE(c.check) << c.name;
            EXPECT_EQ(e.message(), c.message) << c.name << ": " << e.what();
        }
    }

    // A path that does not exist yields only the file message, with no section suffix.
    rvtest::TempDir dir;
    auto v = std::make_unique<VehicleData>();
    rvtest::FakePictures pictures;
    try {
        rv::readVehicleFile(dir.path() / "train_none.dat", *v, pictures);
        ADD_FAILURE() << "missing file read";
    } catch (const rv::DataFileError& e) {
        EXPECT_EQ(e.message(), file);
    }
}

// Each input sits right at the edge of a refusal and must load without any exception.
TEST(VehicleFile, AcceptedEdgesOfTheChecks) {
    const struct { const char* name; std::string bytes; } cases[] = {
        {"notch rows equal to power", kSound + "[Power]\r\n2\r\n[Notch]\r\n"
                                               "1\r\n1\r\n10\r\n20\r\n0.9\r\n1\r\n1\r\n10\r\n20\r\n0.9\r\n#\r\n"},
        {"other engine type passes both lists", kSound + "[Engine_Type]\r\n2\r\n[Power]\r\n0\r\n[Notch]\r\n#\r\n"
                                                         "[Engine]\r\n#\r\n"},
        {"electric train without power notches", kSound + "[Power]\r\n0\r\n"},
        {"diesel without engine rows", kSound + "[Engine_Type]\r\n0\r\n[Power]\r\n4\r\n"},
        {"brake rate 0 without the pattern", kSound + "[BrakeRate]\r\n0\r\n[ATS_Type]\r\n2\r\n"},
        {"20 cars", kSound + "[Cars]\r\n20\r\n"},
        {"negative mass and pressure", kSound + "[Tons]\r\n-1\r\n[EBPress]\r\n-5\r\n"},
        {"11 rows fill the table", kSound + "[Others]\r\n" + [] {
             std::string s;
             for (int i = 0; i < 11; ++i) s += "o.bmp\r\n1\r\n2\r\n";
             return s + "#\r\n";
         }()},
        {"list ends with the file", kSound + "[DriveSound]\r\na.wav\r\nb.wav"},
    };
    for (const auto& c : cases) {
        auto v = std::make_unique<VehicleData>();
        rvtest::FakePictures pictures;
        EXPECT_NO_THROW(rv::readVehicleBytes(c.bytes, *v, pictures)) << c.name;
    }
}

TEST(VehicleFile, KeywordsAndImageLists) {
    auto v = std::make_unique<VehicleData>();
    rvtest::FakePictures pictures;
    pictures.add("a.bmp");
    pictures.add("b.bmp");
    pictures.add("big.bmp", 5, 5);
    pictures.add("c.bmp", 5, 5);
    // Loads a gear keyword and a power-notch image list whose pictures come in two sizes.
    rv::readVehicleBytes(kSound + "[Gear_Type]\r\nMT\r\n"
                         "[NotchImageP]\r\n1\r\n2\r\na.bmp\r\nb.bmp\r\nbig.bmp\r\n\r\nc.bmp\r\n#\r\n",
                         *v, pictures);
    EXPECT_EQ(v->Gear_Type, 1);
    // The third picture has another size: the two before it are discarded; the
    // empty line re-applies the size and appends nothing.
    const auto& list = pictures.list(ImageListId::NotchImageP);
    EXPECT_EQ(list.pictures, (Names{"big.bmp", "c.bmp"}));
    EXPECT_EQ(list.width, 5);

    // Run in order on the same data, so an unrecognised line shows the previous value kept. After
    // "MT" sets 1, "at", "AT " and the empty line leave 1; "AT" sets 0, and " MT" leaves 0. Only
    // the exact words "AT" and "MT" change it.
    const struct { const char* line; std::int32_t gear; } gears[] = {
        {"at", 1}, {"AT ", 1}, {"AT", 0}, {" MT", 0}, {"MT", 1}, {"", 1},
    };
    for (const auto& g : gears) {
        rv::readVehicleBytes(kSound + "[Gear_Type]\r\n" + g.line + "\r\n", *v, pictures);
        EXPECT_EQ(v->Gear_Type, g.gear) << "'" << g.line << "'";
    }
}

// Loads two fixtures into one VehicleData to show that a second load overwrites only the keys and
// lists it contains.
TEST(VehicleFile, SecondLoadKeepsWhatItDoesNotRead) {
    auto v = std::make_unique<VehicleData>();
    rvtest::FakePictures first;
    addFixturePictures(first);
    rv::readVehicleFile(fixture("train_test.dat"), *v, first);
    rvtest::FakePictures second;
    addFixturePictures(second);
    rv::readVehicleFile(fixture("vehicle_diesel.dat"), *v, second);

    // Overwritten by the diesel file.
    EXPECT_EQ(v->Engine_Type, 0);
    // The brake steps come from the diesel file.
    EXPECT_EQ(v->Brake, 5);
    EXPECT_EQ(v->Cars, 2);
    EXPECT_EQ(v->Gear_Type, 1);
    EXPECT_EQ(v->EngineCount, 3);
    EXPECT_EQ(v->MotorSoundCount, 1);
    EXPECT_EQ(v->MotorSoundTable[0].WaveFile, "sound\\engine.wav");
    // Kept from the first file: keys and lists the diesel file lacks.
    EXPECT_EQ(v->Mt, 305000);
    EXPECT_EQ(v->StopLine, "image\\stop.bmp");
    EXPECT_EQ(v->NotchTable[3].V2, 80);
    // The diesel file has no [DriveSound], so the test train's six entries remain.
    EXPECT_EQ(v->DriveSoundCount, 6);
    EXPECT_EQ(v->PanelLamps[rv::LampPanel].PictureFile, "image\\panel.bmp");
    EXPECT_EQ(v->PanelMeters[rv::NeedleSpeed].Scale, 2.25L);
    EXPECT_EQ(v->LampP.X, 560);
    EXPECT_EQ(v->OtherPanelImageCount, 1);
    EXPECT_EQ(v->Sounds.Buzzer[1], 5);
    // The new form's image lists start empty: only what this file loaded.
    EXPECT_TRUE(second.list(ImageListId::NotchImageP).pictures.empty());
    EXPECT_TRUE(second.list(ImageListId::SignImageList).pictures.empty());

    // A list given twice: only the second one's rows count.
    rv::readVehicleBytes(kSound + "[Engine_Type]\r\n0\r\n"
                         "[Engine]\r\n0\r\n20\r\n40\r\n3\r\n2\r\n1\r\n5\r\n25\r\n45\r\n3\r\n2\r\n1\r\n#\r\n"
                         "[Engine]\r\n9\r\n29\r\n49\r\n3\r\n2\r\n1\r\n#\r\n",
                         *v, second);
    // The second [Engine] list resets the count to its own single row.
    EXPECT_EQ(v->EngineCount, 1);
    EXPECT_EQ(v->EngineTable[0].S0, 9);
    EXPECT_EQ(v->EngineTable[1].S0, 5);  // a stale row nobody reads
}

// A refusal made once the file is read, or by a content check with its own
// message, says in the log which file, which key and value and which rule.
TEST(VehicleFile, RefusalsAfterTheReadSayWhyInTheLog) {
    // Each refusal must write exactly one warning naming the file path. The file is written to
    // disk so that the path appears in the log.
    rvtest::TempDir dir;
    const std::string notch = "1\r\n1\r\n10\r\n20\r\n0.9\r\n";
    const struct {
        const char* what;
        std::string bytes;
        std::string logged;  // after "vehicle file <path>: "
    } cases[] = {
        {"21 cars", kSound + "[Cars]\r\n21\r\n", "[Cars] 21: the number of cars must be 1 to 20"},
        {"no mass", "[EBPress]\r\n440\r\n[Cars]\r\n1\r\n", "[Tons] 0 (or not given): the train's mass must not be 0"},
        {"no emergency pressure", kSound + "[EBPress]\r\n0\r\n",
         "[EBPress] 0 (or not given): the emergency brake-cylinder pressure must not be 0"},
        {"pattern without brake rate", kSound + "[ATS_Type]\r\n1\r\n",
         "[BrakeRate] 0 (or not given) with [ATS_Type] 1: the speed pattern divides by the brake rate"},
        {"no notch rows", kSound + "[Power]\r\n2\r\n",
         "[Power] 2 of an electric train, but no usable [Notch] row 1 (V1 and V2 above 0, K not 0): each power "
         "notch drives by its row"},
        {"power beyond the table", kSound + "[Power]\r\n12\r\n",
         "[Power] 12 of an electric train: the [Notch] table has 11 rows"},
        {"a notch list short of the power notches", kSound + "[Power]\r\n2\r\n[Notch]\r\n" + notch + "#\r\n",
         "line 17 \"#\": [Notch] list of 1 rows with [Power] 2: the list must have a row for every power notch, "
         "and [Power] must stand before [Notch]"},
        {"a notch list of a diesel", "[Engine_Type]\r\n0\r\n[Notch]\r\n#\r\n",
         "line 4 \"#\": [Notch] list with [Engine_Type] 0 (or not given before it): a diesel railcar takes an "
         "[Engine] list, and [Engine_Type] must stand before [Notch]"},
        {"an engine list of an electric train", kSound + "[Engine]\r\n#\r\n",
         "line 10 \"#\": [Engine] list with [Engine_Type] 1: an electric train takes a [Notch] list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir.write("train.dat", c.bytes);
        auto v = std::make_unique<VehicleData>();
        rvtest::FakePictures pictures;
        // Collects every warning logged while the object lives.
        rvtest::CapturedWarnings log;
        // Only the log line is compared here. The type of the exception is covered elsewhere.
        EXPECT_ANY_THROW(rv::readVehicleFile(file, *v, pictures));
        EXPECT_EQ(log.texts, QStringList{QString::fromStdString("vehicle file " + file.string() + ": " + c.logged)});
    }

    // The same checks, called directly with the file names to report. BrakeType 1 with Brake 2 is
    // below three notches, and BrakeRate keeps its default.
    VehicleData v;
    v.BrakeType = 1;
    v.Brake = 2;
    rvtest::CapturedWarnings log;
    EXPECT_THROW(rv::checkVehicleBrakeSteps(v, "train.dat"), rv::DataCheckError);
    // Three speed limits with BrakeRate 0 are refused as a file error, not as a check.
    EXPECT_THROW(rv::checkBrakeRateForSpeedLimits(v, 3, "train.dat", "line.dat"), rv::DataFileError);
    EXPECT_EQ(log.texts, (QStringList{"vehicle file train.dat: [Brake] 2 with [BrakeType] 1: a brake other than the "
                                      "automatic air brake needs at least 3 notches",
                                      "vehicle file train.dat: [BrakeRate] 0 (or not given) where the route has "
                                      "speed limits (3 [SpeedLimit] rows in line.dat): the speed-limit "
                                      "announcement divides by the brake rate"}));
}

// settleVehicleBrakeSteps runs first, then checkVehicleBrakeSteps. Type 0 settles to 4 whatever
// the file gave (8 and 1 both become 4). Other types keep their value and are refused below 3.
TEST(VehicleFile, BrakeStepsAtTheEndOfTheLoad) {
    const struct { std::int32_t type, brake, settled; bool refused; } cases[] = {
        {0, 8, 4, false}, {0, 1, 4, false}, {1, 2, 2, true}, {1, 3, 3, false},
        {2, 0, 0, true}, {2, 9, 9, false},
    };
    for (const auto& c : cases) {
        VehicleData v;
        v.BrakeType = c.type;
        v.Brake = c.brake;
        rv::settleVehicleBrakeSteps(v);
        EXPECT_EQ(v.Brake, c.settled) << c.type << "/" << c.brake;
        if (c.refused) {
            try {
                rv::checkVehicleBrakeSteps(v);
                ADD_FAILURE() << "accepted " << c.type << "/" << c.brake;
            } catch (const rv::DataCheckError& e) {
                EXPECT_EQ(e.message(), cp("ブレーキの段数を3段以上に設定してください"));
            }
        } else {
            EXPECT_NO_THROW(rv::checkVehicleBrakeSteps(v));
        }
    }

    VehicleData v;
    // Zero speed limits never need a brake rate. One limit with the default BrakeRate throws, and
    // BrakeRate 1 passes.
    EXPECT_NO_THROW(rv::checkBrakeRateForSpeedLimits(v, 0));
    EXPECT_THROW(rv::checkBrakeRateForSpeedLimits(v, 1), rv::DataFileError);
    v.BrakeRate = 1;
    EXPECT_NO_THROW(rv::checkBrakeRateForSpeedLimits(v, 1));
}

}  // namespace
