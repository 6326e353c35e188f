/*
 * Drives the route reader through a fixture file and through byte strings built in the tests. The
 * tests check every table the reader fills, the rules for reading sections, the errors it raises,
 * its log lines, and the summary of what lies past a video's end. The reader takes a RouteData, a
 * fake picture store in which named pictures can be present or absent, and a VehicleData whose
 * brake rate speed limits need. Errors are DataFileErrors whose message is the route-file prefix
 * followed by the section and the failing line, or "other:" and the value for a single-value key.
 */
#include "simulator/core/files/route_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/text.h"
#include "simulator/core/files/keyed_file.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_pictures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using rv::ImageListId;
using rv::RouteData;
using Names = std::vector<std::string>;

// Turns UTF-8 source text into the CP932 bytes the reader stores, so expectations compare byte for
// byte.
std::string cp(const char* utf8) { return rv::utf8ToCp932(utf8); }

// A vehicle with a nonzero brake rate. The Errors test shows that [SpeedLimit] rows are refused
// when the rate is 0.
rv::VehicleData braking() {
    rv::VehicleData v;
    v.BrakeRate = 40000;
    return v;
}

// Repeats a line n times; n of 0 or less gives an empty string.
std::string lines(int n, const std::string& line) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

// Gives n rows and then the "#" line that closes a table section, so rows(501, r) fills a table to
// its limit of 501.
std::string rows(int n, const std::string& row) { return lines(n, row) + "#\r\n"; }

// A valid frame rate placed ahead of the other keys, since a route without a [FrameRate] from 1 to
// 30 is refused.
const std::string kRate = "[FrameRate]\r\n30\r\n";

// Reads the fixture route that sets every key, with each picture it names
// present in `pictures`.
void readFullRoute(RouteData& d, rvtest::FakePictures& pictures) {
    // Each picture the fixture's three image lists name; if one were absent, the read would throw.
    for (const char* n : {"image\\slope_up.bmp", "image\\slope_down.bmp", "image\\sign0.bmp",
                          "image\\limit45.bmp", "image\\sig_r.bmp", "image\\sig_g.bmp"})
        pictures.add(n);
    rv::readRouteFile(rvtest::testData("core/route_full.dat"), d, pictures, braking());
}

// Counts are asserted before their tables are indexed, so a short table stops the test instead of
// reading stale entries.
TEST(RouteFile, ReadsEveryKey) {
    auto d = std::make_unique<RouteData>();
    rvtest::FakePictures pictures;
    readFullRoute(*d, pictures);

    EXPECT_EQ(d->LineName, cp("テスト線 快速"));
    EXPECT_EQ(d->StartPos, 100);
    EXPECT_EQ(d->FrameRate, 15);
    EXPECT_EQ(d->StaffPicture, "staff.bmp");
    EXPECT_EQ(d->StartPicture, "start.bmp");
    EXPECT_EQ(d->StartTime, 1080000);
    EXPECT_EQ(d->Speed_YY, 25);
    EXPECT_EQ(d->Speed_Y, 45);
    EXPECT_EQ(d->Speed_YG, 65);
    EXPECT_EQ(d->Speed_G, 120);
    EXPECT_EQ(d->DataName, "testline");
    EXPECT_EQ(d->PreTimeFrames, 300);  // 10 s; the preceding train starts at 100 + 300
    EXPECT_EQ(d->OneMan, 1);

    ASSERT_EQ(d->SoundDataCount, 2);
    EXPECT_EQ(d->SoundDataFiles[1], "snd\\depart.wav");
    ASSERT_EQ(d->AnnounceCount, 2);
    EXPECT_EQ(d->AnnounceTable[1].Sound, 1);
    EXPECT_EQ(d->AnnounceTable[1].Frame, 900);  // a leading blank in a field is allowed
    EXPECT_EQ(d->KankoSound1Files[0], "k00.wav");
    EXPECT_EQ(d->KankoSound1Files[17], "k17.wav");
    ASSERT_EQ(d->KankoCount, 21);
    EXPECT_EQ(d->KankoTable[18].Number, 0);
    EXPECT_EQ(d->KankoTable[20].Number, 2);
    EXPECT_EQ(d->KankoTable[20].WaveFile, "ks2.wav");
    ASSERT_EQ(d->RouteSoundCount, 2);  // the ";" row is skipped
    EXPECT_EQ(d->RouteSoundTable[0].Sound, 1);
    EXPECT_EQ(d->RouteSoundTable[0].Speed, 60);
    EXPECT_EQ(d->RouteSoundTable[1].PlayType, 2);
    ASSERT_EQ(d->DopplerCount, 1);
    EXPECT_EQ(d->DopplerTable[0].Passing, 350);
    EXPECT_EQ(d->DopplerTable[0].End, 400);
    ASSERT_EQ(d->TunnelCount, 1);
    EXPECT_EQ(d->TunnelTable[0].Start, 500);
    EXPECT_EQ(d->TunnelTable[0].End, 560);

    ASSERT_EQ(d->StationCount, 3);
    const rv::StationData& alpha = d->StationTable[0];
    EXPECT_EQ(alpha.Name, "\x95\x5C\x92\xAC");  // trail byte 0x5C kept, not a field boundary
    EXPECT_EQ(alpha.Kind, 0);
    EXPECT_EQ(alpha.StopStart, 40);
    EXPECT_EQ(alpha.StopEnd, 61);
    EXPECT_EQ(alpha.DepartureSound, 1);
    EXPECT_EQ(alpha.DepartureTime, 1081800);
    EXPECT_EQ(alpha.DoorCloseTime, 1082100);
    EXPECT_EQ(d->StationTable[2].Kind, 2);
    ASSERT_EQ(d->StopSoundCount, 1);
    EXPECT_EQ(d->StopSoundTable[0], 700);

    ASSERT_EQ(d->SignalCount, 2);
    const rv::SignalData& s2 = d->SignalTable[1];
    EXPECT_EQ(s2.FixedKind, 2);
    EXPECT_EQ(s2.Name, cp("出発"));
    EXPECT_EQ(s2.Number, 2);
    EXPECT_EQ(s2.Type, 5);
    EXPECT_EQ(s2.ViewStart, 600);
    EXPECT_EQ(s2.ViewEnd, 900);
    EXPECT_EQ(s2.AtsPoint, 850);
    EXPECT_EQ(s2.CheckPoint, 300);
    EXPECT_EQ(s2.FixedAspect, 4);
    EXPECT_EQ(s2.Time, 1090000);

    ASSERT_EQ(d->SlopeCount, 2);
    EXPECT_EQ(d->SlopeTable[0].Gradient, -25000);
    EXPECT_EQ(d->SlopeTable[1].Gradient, 2);  // 1.5 units: the tie goes to even
    EXPECT_EQ(d->SlopeTable[1].Start, 300);
    EXPECT_EQ(d->SlopeTable[1].End, 900);
    ASSERT_EQ(d->SignCount, 1);
    EXPECT_EQ(d->SignTable[0].Picture, 0);
    EXPECT_EQ(d->SignTable[0].Start, 100);
    EXPECT_EQ(d->SignTable[0].End, 200);
    ASSERT_EQ(d->SignalKankoCount, 1);
    EXPECT_EQ(d->SignalKankoTable[0].Clip, 18);
    ASSERT_EQ(d->StationKankoCount, 2);
    EXPECT_EQ(d->StationKankoTable[1].Occasion, 1);
    EXPECT_EQ(d->StationKankoTable[1].Clip, 1080000);
    ASSERT_EQ(d->SpeedLimitCount, 1);
    const rv::SpeedLimitData& limit = d->SpeedLimitTable[0];
    EXPECT_EQ(limit.Limit, 45);
    EXPECT_EQ(limit.Picture, 1);
    EXPECT_EQ(limit.Unused, 7);
    EXPECT_EQ(limit.Start, 300);
    EXPECT_EQ(limit.End, 600);
    ASSERT_EQ(d->SpeedCheckCount, 1);
    EXPECT_EQ(d->SpeedCheckTable[0].Limit, 60);
    EXPECT_EQ(d->SpeedCheckTable[0].Start, 650);

    // Pictures go to three separate lists in the order the file names them, and the fake records
    // each list it was given.
    EXPECT_EQ(pictures.list(ImageListId::SignImageList).pictures,
              (Names{"image\\slope_up.bmp", "image\\slope_down.bmp"}));
    EXPECT_EQ(pictures.list(ImageListId::OtherImageList).pictures,
              (Names{"image\\sign0.bmp", "image\\limit45.bmp"}));
    EXPECT_EQ(pictures.list(ImageListId::SignalImageList).pictures,
              (Names{"image\\sig_r.bmp", "image\\sig_g.bmp"}));
    // [OtherImageList] rows come as a picture line followed by a sound line (see the
    // "o.bmp"/"o.wav" rows in the Errors test), so two pictures bring two sound files.
    ASSERT_EQ(d->OtherImageCount, 2);
    EXPECT_EQ(d->OtherSoundFiles[1], "snd\\limit45.wav");

    ASSERT_EQ(d->SpeedUnitCount, 3);
    EXPECT_EQ(d->SpeedUnitTable[1].Start, 300);
    EXPECT_EQ(d->SpeedUnitTable[1].End, 600);
    EXPECT_EQ(d->SpeedUnitTable[1].SpeedStart, 60);
    EXPECT_EQ(d->SpeedUnitTable[1].SpeedEnd, 30);
    ASSERT_EQ(d->TimeCount, 2);
    EXPECT_EQ(d->TimeTable[1].Kind, 1);
    EXPECT_EQ(d->TimeTable[1].Start, 700);
    EXPECT_EQ(d->TimeTable[1].End, 760);
    EXPECT_EQ(d->TimeTable[1].Time, 1090000);
}

// One byte string exercises several section rules: an empty table, an extra field, repeated signal
// headers, ";" rows, key-looking value lines, and a list with a fixed line count.
TEST(RouteFile, ReadingRules) {
    auto d = std::make_unique<RouteData>();
    rvtest::FakePictures pictures;
    rv::readRouteBytes(kRate +
                       "[Station]\r\n#\r\n"
                       "[Announce]\r\n0,150,9\r\n#\r\n"
                       "[signal]\r\n1,x,1,1,1,1,1,1,1,1\r\n"
                       "[Signal] first section\r\n0,A,1,0,1,2,3,4,0,0\r\n0,B,2,0,1,2,3,4,0,0\r\n#\r\n"
                       "[Signal]\r\n0,C,3,0,1,2,3,4,0,0\r\n#\r\n"
                       "[Sound]\r\n;1,2,3,4,5\r\n;bad\r\n1,2,3,4,5\r\n#\r\n"
                       "[LineName]\r\n[StartPos]\r\n300\r\n"
                       "[DataName]\r\n[LineName]\r\n"
                       "[KankoSound1]\r\n" + [] {
                           std::string s;
                           for (int i = 0; i < 17; ++i) s += "k" + std::to_string(i) + "\r\n";
                           return s;
                       }() + "#\r\n[OneMan]\r\n1\r\n",
                       *d, pictures, braking());
    // A "#" straight after [Station] leaves the station table empty.
    EXPECT_EQ(d->StationCount, 0);
    EXPECT_EQ(d->AnnounceTable[0].Frame, 150);  // a field after the last one is not read
    // Of the three signal headers, only the last decides the table: its one row replaces index 0
    // and sets the count back to 1.
    ASSERT_EQ(d->SignalCount, 1);  // only the last section's rows
    EXPECT_EQ(d->SignalTable[0].Name, "C");
    EXPECT_EQ(d->SignalTable[1].Name, "B");  // a stale row nobody reads
    EXPECT_EQ(d->RouteSoundCount, 1);
    // A value line is taken whole even when it looks like a key, and is then also read as that
    // key, so "[StartPos]" becomes the line name and 300 still becomes the start position.
    EXPECT_EQ(d->LineName, "[StartPos]");
    EXPECT_EQ(d->StartPos, 300);
    EXPECT_EQ(d->DataName, "[LineName]");
    // [KankoSound1] always takes 18 lines. With only 17 given, the "#" meant to close it is stored
    // as the eighteenth name, at index 17.
    EXPECT_EQ(d->KankoSound1Files[16], "k16");
    EXPECT_EQ(d->KankoSound1Files[17], "#");
    EXPECT_EQ(d->OneMan, 1);  // the line after it is an ordinary line
    EXPECT_EQ(d->KankoCount, 0);

    // Tables at their capacity; ";" rows of "[Sound]" take no room.
    rv::readRouteBytes("[Station]\r\n" + rows(501, "S,0,1,2,0,0,0\r\n") + "[Time]\r\n" +
                       rows(100, "0,1,2,3\r\n") + "[KankoSound2]\r\n" + rows(483, "k.wav\r\n") +
                       "[Sound]\r\n" + lines(100, ";\r\n") + rows(501, "0,1,2,3,0\r\n"),
                       *d, pictures, braking());
    EXPECT_EQ(d->StationCount, 501);
    EXPECT_EQ(d->TimeCount, 100);
    // The call-out count is 18 more than the number of [KankoSound2] rows, so 483 rows reach the
    // limit of 501; the Errors test refuses 484.
    EXPECT_EQ(d->KankoCount, 501);
    EXPECT_EQ(d->RouteSoundCount, 501);
}

TEST(RouteFile, Errors) {
    const std::string route = cp("路線ファイルに誤りがあります。");
    // The largest 32-bit value. A start time of kTop - kDriveReach is accepted (see the next
    // test), and one above it is refused here.
    constexpr std::int64_t kTop = 2147483647;
    // A [Tunnel] row spans two lines, so a lone "100" takes "#" as its end. [Pre_Time] 100000000
    // at 30 frames a second is 3,000,000,000 frames, past 2^31. A [SpeedUnit] row from 300 to 300
    // has zero length. One row past each capacity is refused with that row's text. The start and
    // head-start pair is refused on whichever of the two keys comes second.
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"tunnel end line as end frame", kRate + "[Tunnel]\r\n100\r\n#\r\n", route + "[Tunnel]:#"},
        {"missing sign picture", kRate + "[SignImageList]\r\nnosuch.bmp\r\n#\r\n",
         route + "[SignImageList]:nosuch.bmp"},
        {"missing other picture", kRate + "[OtherImageList]\r\nnosuch.bmp\r\nx.wav\r\n#\r\n",
         route + "[OtherImageList]:nosuch.bmp"},
        {"missing signal picture", kRate + "[SignalImageList]\r\n\r\n#\r\n", route + "[SignalImageList]:"},
        {"empty line in an integer list", kRate + "[StopSound]\r\n10\r\n\r\n#\r\n", route + "[StopSound]:"},
        {"missing field", kRate + "[Doppler]\r\n0,1,2\r\n#\r\n", route + "[Doppler]:0,1,2"},
        {"bad gradient", kRate + "[Slope]\r\n1/2,0,10\r\n#\r\n", route + "[Slope]:1/2,0,10"},
        {"trailing blank in a field", kRate + "[Sign]\r\n0,100 ,200\r\n#\r\n", route + "[Sign]:0,100 ,200"},
        {"scalar value", kRate + "[StartPos]\r\nx\r\n", route + "other:x"},
        {"station name is text, kind is not", kRate + "[Station]\r\nA,stop,1,2,3,4,5\r\n#\r\n",
         route + "[Station]:A,stop,1,2,3,4,5"},
        {"frame rate 0", "[FrameRate]\r\n0\r\n", route + "other:0"},
        {"frame rate 31", "[FrameRate]\r\n31\r\n", route + "other:31"},
        {"no frame rate", "[StartPos]\r\n5\r\n", route + "other:"},
        {"head start beyond 32 bits", kRate + "[Pre_Time]\r\n100000000\r\n", route + "other:100000000"},
        {"profile row of zero length", kRate + "[SpeedUnit]\r\n0,300,60,60\r\n300,300,60,60\r\n#\r\n",
         route + "[SpeedUnit]:300,300,60,60"},
        {"502 stations", kRate + "[Station]\r\n" + rows(502, "S,0,1,2,0,0,0\r\n"),
         route + "[Station]:S,0,1,2,0,0,0"},
        {"502 sounds", kRate + "[Sound]\r\n" + rows(502, "0,1,2,3,0\r\n"), route + "[Sound]:0,1,2,3,0"},
        {"101 time zones", kRate + "[Time]\r\n" + rows(101, "0,1,2,3\r\n"), route + "[Time]:0,1,2,3"},
        {"101 other pictures", kRate + "[OtherImageList]\r\n" + rows(101, "o.bmp\r\no.wav\r\n"),
         route + "[OtherImageList]:o.bmp"},
        {"484 call-out clips", kRate + "[KankoSound2]\r\n" + rows(484, "k.wav\r\n"), route + "[KankoSound2]:k.wav"},
        {"502 sound files", kRate + "[SoundData]\r\n" + rows(502, "s.wav\r\n"), route + "[SoundData]:s.wav"},
        // A clock or a position that a drive would run past 32 bits.
        {"start time a day before 2^31", kRate + "[StartTime]\r\n" + std::to_string(kTop - rv::kDriveReach + 1) + "\r\n",
         route + "other:" + std::to_string(kTop - rv::kDriveReach + 1)},
        {"start time near -2^31", kRate + "[StartTime]\r\n-2147483000\r\n", route + "other:-2147483000"},
        {"start position near 2^31", kRate + "[StartPos]\r\n2147480000\r\n", route + "other:2147480000"},
        {"start position near -2^31", kRate + "[StartPos]\r\n-2147480000\r\n", route + "other:-2147480000"},
        {"head start that carries the start past 2^31",
         kRate + "[StartPos]\r\n2100000000\r\n[Pre_Time]\r\n1500000\r\n", route + "other:1500000"},
        {"start that carries the head start past 2^31",
         kRate + "[Pre_Time]\r\n1500000\r\n[StartPos]\r\n2100000000\r\n", route + "other:2100000000"},
        {"stop area near 2^31", kRate + "[Station]\r\nA,0,100,200,0,0,0\r\nB,0,2147483000,2147483600,0,0,0\r\n#\r\n",
         route + "[Station]:B,0,2147483000,2147483600,0,0,0"},
        {"stop area ending near 2^31", kRate + "[Station]\r\nB,0,100,2147483600,0,0,0\r\n#\r\n",
         route + "[Station]:B,0,100,2147483600,0,0,0"},
        {"departure near -2^31", kRate + "[Station]\r\nB,0,100,200,0,-2147483500,0\r\n#\r\n",
         route + "[Station]:B,0,100,200,0,-2147483500,0"},
    };
    // Each case starts from a fresh RouteData and a store holding only "o.bmp", so the "101 other
    // pictures" case fails on the count and not on a missing picture.
    for (const auto& c : cases) {
        auto d = std::make_unique<RouteData>();
        rvtest::FakePictures pictures;
        pictures.add("o.bmp");
        try {
            rv::readRouteBytes(c.bytes, *d, pictures, braking());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const rv::DataFileError& e) {
            EXPECT_EQ(e.kind(), rv::DataFileKind::Route) << c.name;
            EXPECT_EQ(e.message(), c.message) << c.name << ": " << e.what();
        }
    }

    // A file that does not exist gives the bare route prefix and a colon, with no section or line.
    rvtest::TempDir dir;
    auto d = std::make_unique<RouteData>();
    rvtest::FakePictures pictures;
    try {
        rv::readRouteFile(dir.path() / "line_none.dat", *d, pictures, braking());
        ADD_FAILURE() << "missing file read";
    } catch (const rv::DataFileError& e) {
        EXPECT_EQ(e.message(), route + ":");
    }

    // Speed limits divide by the vehicle's [BrakeRate]: a vehicle without one is refused.
    try {
        rv::readRouteBytes(kRate + "[SpeedLimit]\r\n45,1,0,300,600\r\n#\r\n", *d, pictures, rv::VehicleData{});
        ADD_FAILURE() << "speed limits without a brake rate";
    } catch (const rv::DataFileError& e) {
        EXPECT_EQ(e.message(), cp("車両ファイルに誤りがあります- 列車の基本設定"));
    }
    // With no rows there is nothing to divide, so the same vehicle without a brake rate reads
    // without error.
    EXPECT_NO_THROW(rv::readRouteBytes(kRate + "[SpeedLimit]\r\n#\r\n", *d, pictures, rv::VehicleData{}));
}

// The refusals made once the file is read say why in the log.
TEST(RouteFile, RefusalsAfterTheReadSayWhyInTheLog) {
    rvtest::TempDir dir;
    // The file has a start position but no [FrameRate], so the check made after reading refuses it
    // and logs the path and the allowed range.
    const auto file = dir.write("line.dat", "[StartPos]\r\n5\r\n");
    auto d = std::make_unique<RouteData>();
    rvtest::FakePictures pictures;
    rvtest::CapturedWarnings log;
    EXPECT_THROW(rv::readRouteFile(file, *d, pictures, braking()), rv::DataFileError);
    EXPECT_EQ(log.texts, QStringList{QString::fromStdString(
                             "route file " + file.string() +
                             ": [FrameRate] not given (the value kept is 0): must be 1 to 30; the preceding train "
                             "moves every 30 div [FrameRate] ticks")});
    log.texts.clear();
    dir.write("line.dat", kRate + "[SpeedLimit]\r\n45,1,0,300,600\r\n#\r\n");
    // The extra argument names the vehicle file. The log line quotes that name, the number of
    // [SpeedLimit] rows and the route path.
    EXPECT_THROW(rv::readRouteFile(file, *d, pictures, rv::VehicleData{}, "train.dat"), rv::DataFileError);
    EXPECT_EQ(log.texts, QStringList{QString::fromStdString(
                             "vehicle file train.dat: [BrakeRate] 0 (or not given) where the route has speed limits "
                             "(1 [SpeedLimit] rows in " + file.string() +
                             "): the speed-limit announcement divides by the brake rate")});
}

// Values exactly kDriveReach inside the 32-bit limits are accepted: the start time and a departure
// at top, and the start position and a stop area's start at bottom. The Errors test refuses values
// beyond these.
TEST(RouteFile, ClockAndPositionsAreKeptADaysDriveFromThe32BitLimits) {
    const std::int64_t top = 2147483647 - rv::kDriveReach, bottom = -2147483648LL + rv::kDriveReach;
    auto d = std::make_unique<RouteData>();
    rvtest::FakePictures pictures;
    rv::readRouteBytes(kRate + "[StartTime]\r\n" + std::to_string(top) + "\r\n[StartPos]\r\n" +
                           std::to_string(bottom) + "\r\n[Pre_Time]\r\n1\r\n[Station]\r\nA,0," +
                           std::to_string(bottom) + "," + std::to_string(top) + ",0," + std::to_string(top) +
                           ",2147483647\r\n#\r\n",
                       *d, pictures, braking());
    EXPECT_EQ(d->StartTime, top);
    EXPECT_EQ(d->StartPos, bottom);
    // [Pre_Time] is in seconds at 30 frames each, so 1 gives 30.
    EXPECT_EQ(d->PreTimeFrames, 30);
    EXPECT_EQ(d->StationTable[0].DoorCloseTime, 2147483647) << "only compared with the clock, never added to";
}

// routePastVideo(d, frames) takes frames - 1 as the last frame. It names the start position, each
// stop area whose start and each signal whose ViewEnd lies beyond that frame, and returns "" when
// nothing does or when there is no video.
TEST(RouteFile, WhatLiesPastTheVideosLastFrameIsNamed) {
    auto route = std::make_unique<RouteData>();
    RouteData& d = *route;
    d.StartPos = 50;
    d.StationCount = 2;
    d.StationTable[0] = {0, "A", 10, 20, 0, 0, 0, 0};
    d.StationTable[1] = {0, cp("湊町"), 99, 120, 0, 0, 0, 0};
    d.SignalCount = 1;
    d.SignalTable[0].Name = "S1";
    d.SignalTable[0].ViewEnd = 100;
    // With 100 frames the last is 99: signal S1 at 100 is named, but the stop area 99..120 is not,
    // because its start is not beyond 99. With 99 frames the stop area is named too, and station A
    // at 10..20 never is.
    const struct {
        std::int32_t frames;
        std::string log;
    } cases[] = {
        {121, ""},
        {100, "past the video's last frame (99): signal S1 (at 100)"},
        {99, "past the video's last frame (98): the stop area of 湊町 (99..120), signal S1 (at 100)"},
        {50, "past the video's last frame (49): [StartPos] 50, the stop area of 湊町 (99..120), signal S1 (at 100)"},
        {0, ""},  // no video
        {-1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rv::routePastVideo(d, c.frames), c.log) << c.frames;

    // With eight matching signals, the first five are listed and the other three are counted as
    // "and 3 more".
    d.SignalCount = 8;
    for (int i = 0; i < 8; ++i) d.SignalTable[static_cast<std::size_t>(i)] = d.SignalTable[0];
    EXPECT_EQ(rv::routePastVideo(d, 100), "past the video's last frame (99): signal S1 (at 100), signal S1 (at 100), "
                                          "signal S1 (at 100), signal S1 (at 100), signal S1 (at 100) and 3 more");
}

// A second read writes only the keys and sections it contains, and everything else keeps the first
// read's values. Each read gets its own picture store.
TEST(RouteFile, SecondLoadKeepsWhatItDoesNotRead) {
    auto d = std::make_unique<RouteData>();
    rvtest::FakePictures first;
    readFullRoute(*d, first);

    rvtest::FakePictures second;
    second.add("sig.bmp");
    // These bytes carry no [FrameRate], yet the read succeeds, because the rate of 15 kept from
    // the first read passes the 1 to 30 check.
    rv::readRouteBytes("[StartPos]\r\n500\r\n[Pre_Time]\r\n2\r\n"
                       "[Signal]\r\n1,Z,9,1,1,2,3,4,1,0\r\n#\r\n"
                       "[SignalImageList]\r\nsig.bmp\r\n#\r\n",
                       *d, second, braking());
    // Overwritten.
    EXPECT_EQ(d->StartPos, 500);
    // Head start is 30 frames per second whatever the frame rate: 2 seconds give 60 even though
    // the kept rate is 15.
    EXPECT_EQ(d->PreTimeFrames, 60);
    ASSERT_EQ(d->SignalCount, 1);
    EXPECT_EQ(d->SignalTable[0].Name, "Z");
    EXPECT_EQ(second.list(ImageListId::SignalImageList).pictures, Names{"sig.bmp"});
    // Kept from the first route.
    EXPECT_EQ(d->FrameRate, 15);
    EXPECT_EQ(d->LineName, cp("テスト線 快速"));
    EXPECT_EQ(d->StationCount, 3);
    EXPECT_EQ(d->StationTable[1].Name, "Beta");
    EXPECT_EQ(d->KankoCount, 21);
    EXPECT_EQ(d->KankoSound1Files[5], "k05.wav");
    EXPECT_EQ(d->OtherImageCount, 2);
    EXPECT_EQ(d->OtherSoundFiles[0], "snd\\sign0.wav");
    EXPECT_EQ(d->SpeedUnitCount, 3);
    EXPECT_EQ(d->TimeCount, 2);
    // The new form's other image lists start empty.
    EXPECT_TRUE(second.list(ImageListId::OtherImageList).pictures.empty());
}

}  // namespace
