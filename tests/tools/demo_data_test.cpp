// The demo data generator: the layout rules its routes keep, and a small
// data set written into a scratch folder and read back through the
// simulator's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/RotateImage_20001122.h"
#include "components/ddsd.h"
#include "platform/gdi.h"
#include "platform/text.h"
#include "simulator/core/train/distance_tables.h"
#include "tests/support/ddsd_fixture.h"
#include "tests/support/demo_data_set.h"
#include "tools/demo-data/datafiles.h"
#include "tools/demo-data/generator.h"
#include "tools/demo-data/plan.h"
#include "tools/demo-data/profile.h"
#include "tools/demo-data/vehicles.h"

namespace {

using namespace rvtest::demo;

// ---------------------------------------------------------------- layout rules

TEST(DemoDataLayout, RowDistancesAndTheirInverseFollowTheRowFormulas) {
    // Only the first two fields of each row reach p.add, and the third is 0 in every case. A whole
    // 300-frame row at 60 km/h is 16667 cm; half its frames give half of that, rounded to 8333;
    // two such rows reached at frame 450 add the two.
    struct Case {
        std::vector<std::array<int, 3>> rows;  // frames, vEnd; the first also starts the speed
        int startSpeed;
        long double at;
        std::int64_t expected;
    } cases[] = {
        {{{300, 60, 0}}, 60, 300, 16667},  // a whole row at 60 km/h
        {{{300, 60, 0}}, 60, 150, 8333},   // half of it
        {{{300, 60, 0}, {300, 60, 0}}, 60, 450, 16667 + 8333},
        {{{100, 10, 0}, {60, 40, 0}}, 10, 130, 0},  // checked against the simulator's own row below
    };
    for (const auto& c : cases) {
        Profile p;
        p.start(c.startSpeed);
        for (const auto& r : c.rows) p.add(r[0], r[1]);
        std::int64_t expected = c.expected;
        // An expected value of 0 marks the case checked against the simulator's own row functions.
        // It takes a whole row from frame 0 to 100 at 10 km/h, plus row b (frames 100 to 160,
        // rising from 10 to 40 km/h) up to frame 130. The Profile built from the same rows must
        // give the same distance.
        if (expected == 0) {
            rv::SpeedUnitData a{0, 100, 10, 10, 0}, b{100, 160, 10, 40, 0};
            expected = rv::wholeRowDistance(a) + rv::partRowDistance(b, c.at);
        }
        EXPECT_EQ(p.distanceCm(c.at), expected) << "at " << double(c.at);
        // The frame found for a distance is the first that reaches it.
        for (std::int64_t cm : {std::int64_t(1), expected / 3, expected}) {
            int f = p.frameAt(cm);
            EXPECT_GE(p.distanceCm(f), cm);
            if (f > 0) {
                EXPECT_LT(p.distanceCm(f - 1), cm);
            }
        }
    }
}

TEST(DemoDataLayout, RoutesKeepTheRulesOfADrive) {
    for (Size size : {Size::Full, Size::Small}) {
        const auto routes = planRoutes(size);  // runs checkPlan on each
        ASSERT_EQ(routes.size(), 4u);
        // Each flag needs to hold on only one of a size's four routes, not on all of them. They
        // are a first station of kind 2, a one-man route, and fixed signals of kind 2 showing
        // aspect 1 and aspect 3.
        bool departureOnly = false, oneMan = false, fixedYY = false, fixedYG = false;
        for (const auto& r : routes) {
            SCOPED_TRACE(r.file);
            // The scheduled drive, from the first departure to the last arrival.
            const double seconds = (r.stations.back().arrival - r.stations.front().departure) / 30.0;
            if (size == Size::Full) {
                EXPECT_GE(seconds, 120.0);
                EXPECT_LE(seconds, 240.0);
            }
            // Needs at least four stations, so index 1 and back() are different ones; the station
            // at index 1 must be of kind 1.
            ASSERT_GE(r.stations.size(), 4u);
            EXPECT_EQ(r.stations[1].kind, 1);
            // At least six signal rows, and the type set must include 0.
            EXPECT_GE(r.signalRows.size(), 6u);
            std::set<int> types;
            for (const auto& s : r.signalRows) {
                types.insert(s.type);
                if (s.fixedKind == 2 && s.fixedAspect == 1) fixedYY = true;
                if (s.fixedKind == 2 && s.fixedAspect == 3) fixedYG = true;
            }
            EXPECT_TRUE(types.count(0)) << "a repeater";
            EXPECT_EQ(r.signalRows[1].fixedKind, 1) << "the departure signal is red until the doors close";
            EXPECT_EQ(r.signalRows[1].time, r.stations[0].close);
            bool up = false, down = false;
            // Each slope marks up or down by its sign; a zero value counts as down.
            for (const auto& s : r.slopes) (s.value > 0 ? up : down) = true;
            EXPECT_TRUE(up && down);
            EXPECT_EQ(r.timeZones.size(), 2u);
            // Times rise along the line, and every door closes after its melody.
            int last = r.startTime;
            for (const auto& s : r.stations) {
                // Kind 1 stations are left out, so only the other stations must rise in time.
                if (s.kind == 1) continue;
                EXPECT_LT(last, s.departure);
                // 9 * 30 is nine seconds in those units, measured from a station's departure time
                // to its close time.
                EXPECT_GE(s.close - s.departure, 9 * 30);
                // The next station must depart after this one's close, not merely after its
                // departure.
                last = s.close;
            }
            // One-man routes play exactly two announcements per stop station.
            int stops = 0;
            // The bool adds 1 for each station of kind 0.
            for (const auto& s : r.stations) stops += s.kind == 0;
            if (r.oneMan) {
                EXPECT_EQ(int(r.announces.size()), 2 * stops);
            }
            departureOnly = departureOnly || r.stations[0].kind == 2;
            oneMan = oneMan || r.oneMan;
            // The camera moves at every frame: no zero filming speed.
            for (const auto& row : r.profile.rows()) EXPECT_TRUE(row.vs > 0 && row.ve > 0 && row.fe > row.fs);
        }
        // Checked once per size, after all four routes have been seen.
        EXPECT_TRUE(departureOnly && oneMan && fixedYY && fixedYG);
    }
}

TEST(DemoDataLayout, EveryBoardIsFoundByItsNameAndASpeedLimitByItsNumber) {
    struct Case {
        const char* board;
        const char* file;  // empty: there is no such board
    } cases[] = {
        {"limit40", "route\\common\\board\\limit40.bmp"}, {"limit45", "route\\common\\board\\limit45.bmp"},
        {"limit50", "route\\common\\board\\limit50.bmp"}, {"whistle", "route\\common\\board\\whistle.bmp"},
        {"tunnel", "route\\common\\board\\tunnel.bmp"},   {"limit55", ""},
        {"limit4", ""},                                         {"limit", ""},
    };
    const auto boards = otherImages();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.board);
        // An empty file name marks a name that must throw: 55 has no board, 4 is too short, and
        // bare limit has no number.
        if (!*k.file) {
            EXPECT_THROW(otherImageIndex(k.board), std::runtime_error);
            continue;
        }
        const int i = otherImageIndex(k.board);
        ASSERT_GE(i, 1) << "picture 0 is the time-check board";
        ASSERT_LT(i, int(boards.size()));
        EXPECT_EQ(boards[std::size_t(i)].picture, k.file);
    }
    // Each route's limit shows the board of its own number.
    for (Size size : {Size::Full, Size::Small})
        for (const auto& r : planRoutes(size)) {
            SCOPED_TRACE(r.file);
            ASSERT_FALSE(r.limits.empty());
            for (const auto& l : r.limits)
                EXPECT_EQ(boards[std::size_t(l.picture)].picture,
                          "route\\common\\board\\limit" + std::to_string(l.kmh) + ".bmp");
        }
}

TEST(DemoDataLayout, EveryVehicleAndRoutePairFitsTheSoundChannels) {
    const auto routes = planRoutes(Size::Full);
    const auto vehicles = planVehicles();
    const std::pair<const char*, const char*> pairs[] = {
        {"785", "line_exp.dat"},   {"731", "line_local.dat"},  {"721", "line_local.dat"},  {"40", "line_local2.dat"},
        {"711", "line_local2.dat"}, {"721", "line_rapid.dat"}, {"731", "line_rapid.dat"}};
    // 18 equals the fixed length of the [KankoSound1] list that the route-file test checks, and
    // the second list must hold at least 104 entries.
    const int k = 18 + int(kankoSound2().size());
    EXPECT_GE(kankoSound2().size(), 104u);
    for (const auto& pair : pairs) {
        // Named copies: clang does not let lambdas capture structured bindings.
        const char* vid = pair.first;
        const char* rfile = pair.second;
        // find_if is dereferenced without a check, so every vehicle id and route file named in
        // pairs must exist in the plans.
        const auto& v = *std::find_if(vehicles.begin(), vehicles.end(), [&](const VehiclePlan& x) { return x.id == vid; });
        const auto& r = *std::find_if(routes.begin(), routes.end(), [&](const RoutePlan& x) { return x.file == rfile; });
        const int d = int(driveSounds(v).size()), s = int(r.soundData.size()), m = int(motorSounds(v).size());
        SCOPED_TRACE(std::string(vid) + " on " + rfile);
        EXPECT_GE(d, 13);
        // Drive and route sounds together stay within 240. With k added they stay within 256, the
        // channel count the sound tests build the component with.
        EXPECT_LE(d + s, 240);
        EXPECT_LE(d + s + k, 256);
        EXPECT_LE(m, 14);
        // A cab-signal vehicle brakes above the green speed whatever the aspect.
        if (v.atsType == 2) {
            // For a vehicle with atsType 2, the route's speedG must be at least the vehicle's top
            // speed.
            EXPECT_GE(r.speedG, v.maxSpeed);
        }
    }
}

TEST(DemoDataLayout, BrokenLayoutsAreRefused) {
    struct Case {
        const char* what;
        // Each spoil changes one thing in a valid plan. For example, startPos + 1 moves the start
        // off its row start; placing the view 29 frames after the previous check lands it inside
        // that check's window; dopplerA = dopplerB breaks the passing trains' order.
        void (*spoil)(RoutePlan&);
    } cases[] = {
        {"start off a row start", [](RoutePlan& r) { r.startPos += 1; }},
        {"speed check on a row boundary", [](RoutePlan& r) { r.signalRows[2].check = r.profile.rows()[1].fs; }},
        {"signal frames out of order", [](RoutePlan& r) { r.signalRows[3].ats = r.signalRows[3].check + 1; }},
        {"a view inside the previous speed-check window",
         [](RoutePlan& r) { r.signalRows[3].viewStart = r.signalRows[2].check + 29; }},
        {"an event past the film", [](RoutePlan& r) { r.stopSounds.back() = r.profile.frames(); }},
        {"overlapping stop areas", [](RoutePlan& r) { r.stations[2].areaStart = r.stations[1].areaEnd; }},
        {"a last station that is no stop", [](RoutePlan& r) { r.stations.back().kind = 1; }},
        {"a passing train out of order", [](RoutePlan& r) { r.dopplerA = r.dopplerB; }},
    };
    // Every case spoils a fresh copy of the same valid small route, so a throw comes from that one
    // change.
    const RoutePlan good = planRoutes(Size::Small)[0];
    EXPECT_NO_THROW(checkPlan(good));
    for (const auto& c : cases) {
        RoutePlan r = good;
        c.spoil(r);
        // checkPlan must report each broken layout as std::logic_error or a type derived from it.
        EXPECT_THROW(checkPlan(r), std::logic_error) << c.what;
    }
}

// ---------------------------------------------------------------- the written set

TEST(DemoDataSet, TextFilesAreCp932WithCrLfAndEveryNamedFileExists) {
    REQUIRE_SET();
    const fs::path root = generated().root();
    // The files checked are every vehicle file, every route file and the three main data files.
    std::vector<std::string> names(std::begin(kVehicles), std::end(kVehicles));
    names.insert(names.end(), std::begin(kRouteFiles), std::end(kRouteFiles));
    for (const char* f : {"railvane.dat", "mascon.dat", "operation.dat"}) names.push_back(f);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string b = bytesOf(root / name);
        ASSERT_FALSE(b.empty());
        // A round trip from CP932 to UTF-8 and back must give the same bytes.
        EXPECT_EQ(rv::utf8ToCp932(rv::cp932ToUtf8(b)), b) << "not clean CP932";
        EXPECT_EQ(rv::cp932ToUtf8(b).find("\xEF\xBF\xBD"), std::string::npos);
        // Every LF must follow a CR, and every CR must come before an LF, so CR LF is the only
        // line end.
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (b[i] == '\n') {
                ASSERT_TRUE(i > 0 && b[i - 1] == '\r') << "bare LF at byte " << i;
            }
            if (b[i] == '\r') {
                ASSERT_TRUE(i + 1 < b.size() && b[i + 1] == '\n') << "bare CR at byte " << i;
            }
        }
        // The last line must be ended too.
        EXPECT_EQ(b.substr(b.size() - 2), "\r\n");
        for (const auto& line : linesOf(root / name)) {
            EXPECT_FALSE(!line.empty() && (line.back() == ' ' || line.back() == '\t')) << "trailing blank: " << line;
            // Every picture and sound a data file names is there.
            for (const char* ext : {".bmp", ".jpg", ".wav", ".wmf", ".emf"}) {
                // The extension match is case-sensitive and looks only at the last four characters
                // of the line.
                if (line.size() > 4 && line.substr(line.size() - 4) == ext) {
                    EXPECT_TRUE(fs::is_regular_file(onDisk(root, line))) << line;
                }
            }
        }
    }
    EXPECT_EQ(linesOf(root / "mascon.dat").size(), 23u);
    for (int i = 1; i <= 9; ++i) {
        // "0" followed by i gives the names 01.jpg to 09.jpg, and each must be 640 × 480.
        auto [w, h] = jpegSize(bytesOf(root / "image" / "title" / ("0" + std::to_string(i) + ".jpg")));
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
    }
    EXPECT_TRUE(fs::is_regular_file(root / "readme.html"));
    EXPECT_TRUE(fs::is_regular_file(root / ".complete"));
}

TEST(DemoDataSet, RouteFilesKeepTheirListShapes) {
    REQUIRE_SET();
    const fs::path root = generated().root();
    // The [Path] value is joined as a plain string to each route's [DataName] and ".avi" to find
    // the route's video; no separator is added between them.
    const auto path = valueAfter(linesOf(root / "railvane.dat"), "[Path]");
    for (const char* name : kRouteFiles) {
        SCOPED_TRACE(name);
        const auto lines = linesOf(root / name);
        // "[KankoSound1]" takes exactly the 18 lines after it, with no end line.
        auto k1 = std::find(lines.begin(), lines.end(), "[KankoSound1]");
        ASSERT_NE(k1, lines.end());
        // More than 19 lines from the key keeps k1 + 19 in range: the key, its 18 entries, then
        // the next key.
        ASSERT_GT(std::distance(k1, lines.end()), 19);
        EXPECT_EQ(*(k1 + 19), "[KankoSound2]");
        EXPECT_GE(listAfter(lines, "[KankoSound2]").size(), 104u);
        EXPECT_EQ(listAfter(lines, "[SignalImageList]").size(), 22u);
        EXPECT_EQ(listAfter(lines, "[SignImageList]").size(), 2u);
        // Comma rows have their field counts.
        const std::map<std::string, std::size_t> commas = {{"[Station]", 6}, {"[Signal]", 9}, {"[SpeedUnit]", 3},
                                                           {"[Slope]", 2},   {"[Time]", 3},   {"[SpeedLimit]", 4},
                                                           {"[Announce]", 1}, {"[Doppler]", 3}};
        // Each row under these keys must hold exactly n commas, that is n + 1 fields, so a
        // [Station] row has 7 fields.
        for (const auto& [key, n] : commas)
            for (const auto& row : listAfter(lines, key))
                EXPECT_EQ(std::size_t(std::count(row.begin(), row.end(), ',')), n) << key << ": " << row;
        // The profile rows follow each other from frame 0; the start is on a row start.
        int end = 0;
        bool startOnRow = false;
        const int start = std::stoi(valueAfter(lines, "[StartPos]"));
        // A [SpeedUnit] row begins with its first frame, and its last frame follows the first
        // comma. Each row must start where the previous one ended, and the first starts at 0; for
        // example, rows 0,300 and 300,600 chain.
        for (const auto& row : listAfter(lines, "[SpeedUnit]")) {
            EXPECT_EQ(std::stoi(row), end);
            // [StartPos] must equal the first frame of some row.
            startOnRow = startOnRow || std::stoi(row) == start;
            end = std::stoi(row.substr(row.find(',') + 1));
        }
        EXPECT_TRUE(startOnRow);
        EXPECT_TRUE(fs::is_regular_file(onDisk(root, path + valueAfter(lines, "[DataName]") + ".avi")));
    }
}

TEST(DemoDataSet, ASpeedLimitRowShowsTheBoardOfItsOwnNumber) {
    REQUIRE_SET();
    const fs::path root = generated().root();
    std::set<int> limits;
    for (const char* name : kRouteFiles) {
        SCOPED_TRACE(name);
        const auto lines = linesOf(root / name);
        // Because each picture line is followed by its call-out line, picture i sits at index 2i,
        // so picture 3 is entry 6.
        const auto others = listAfter(lines, "[OtherImageList]");  // picture and call-out lines in turn
        const auto rows = listAfter(lines, "[SpeedLimit]");
        ASSERT_FALSE(rows.empty());
        for (const auto& row : rows) {
            const int kmh = std::stoi(row);
            const int picture = std::stoi(row.substr(row.find(',') + 1));
            // 2 * picture must stay inside the list before it is indexed.
            ASSERT_LT(std::size_t(2 * picture), others.size()) << row;
            EXPECT_EQ(others[std::size_t(2 * picture)], "route\\common\\board\\limit" + std::to_string(kmh) + ".bmp")
                << row;
            limits.insert(kmh);
        }
    }
    // The routes together use exactly the limits 40, 45 and 50, with none missing and none extra.
    EXPECT_EQ(limits, (std::set<int>{40, 45, 50})) << "the demo routes' limits";
}

TEST(DemoDataSet, PicturesHaveTheSizesAndDepthsTheirListsNeedAndLoad) {
    REQUIRE_SET();
    const fs::path root = generated().root();
    struct Case {
        std::vector<std::string> files;
        int width, height;
    };
    // Cases are grouped by list, and every file in one case must have that case's width and
    // height.
    std::vector<Case> cases = {{signalImages(), 50, 100}, {signImages(), 50, 50}};
    for (const auto& b : otherImages()) cases.push_back({{b.picture}, 100, 50});
    for (const char* v : kVehicles) {
        const auto lines = linesOf(root / v);
        cases.push_back({{valueAfter(lines, "[StopLine]")}, 50, 50});
    }
    for (const char* r : kRouteFiles) cases.push_back({{valueAfter(linesOf(root / r), "[Staf]", 2)}, 480, 240});
    for (const auto& c : cases)
        for (const auto& f : c.files) {
            BmpHeader h = bmpHeader(bytesOf(onDisk(root, f)));
            EXPECT_TRUE(h.ok) << f;
            EXPECT_EQ(h.width, c.width) << f;
            EXPECT_EQ(h.height, c.height) << f;
        }
    // Image lists: one size per list and the counts the handles need.
    for (const auto& v : planVehicles()) {
        SCOPED_TRACE(v.file);
        const auto lines = linesOf(root / v.file);
        // Expected image counts are power notches plus one, and brake notches (4 when brakeType is
        // 0) plus one, or plus two with hold. A diesel needs five gear images and any other
        // vehicle two. For example, 8 brake notches with hold need 10 images.
        const std::pair<const char*, int> lists[] = {
            {"[NotchImageP]", v.power + 1},
            {"[NotchImageB]", (v.brakeType == 0 ? 4 : v.brake) + (v.hold ? 2 : 1)},
            {"[GearImageList]", v.diesel ? 5 : 2}};
        for (auto [key, count] : lists) {
            auto rows = listAfter(lines, key);
            ASSERT_GE(rows.size(), 2u);
            rows.erase(rows.begin(), rows.begin() + 2);  // x and y
            EXPECT_EQ(int(rows.size()), count) << key;
            BmpHeader first = bmpHeader(bytesOf(onDisk(root, rows[0])));
            for (const auto& f : rows) {
                BmpHeader h = bmpHeader(bytesOf(onDisk(root, f)));
                // Every image of a list must have the same width and height as the list's first
                // image.
                EXPECT_TRUE(h.width == first.width && h.height == first.height) << f;
            }
        }
    }
    // Every BMP loads as the drive loads it: 24-bit, uncompressed, bottom-up.
    for (const auto& f : filesUnder(root, ".bmp")) {
        BmpHeader h = bmpHeader(bytesOf(f));
        // The header is checked first; the loaded Bitmap must then agree with it on width and
        // report a 24-bit pixel format.
        EXPECT_TRUE(h.bits == 24 && h.compression == 0 && h.height > 0) << f;
        rv::Bitmap bmp;
        EXPECT_NO_THROW(bmp.LoadFromFile(f.string())) << f;
        EXPECT_EQ(bmp.Width(), h.width) << f;
        EXPECT_EQ(bmp.PixelFormat(), 24) << f;
    }
    // Needles go through the rotating image's intake; their lower-left pixel
    // is the transparent key, their centre is not.
    for (const auto& f : filesUnder(root / "panel" / "common", ".bmp")) {
        // rfind at position 0 is a prefix test, so only files whose names start with needle are
        // checked.
        if (f.filename().string().rfind("needle", 0) != 0) continue;
        rv::Bitmap bmp;
        bmp.LoadFromFile(f.string());
        rv::TCustomRotateImage img;
        img.SetSourceBitmap(bmp);
        EXPECT_TRUE(rv::IsValidDIB(img.SourceDIB())) << f;
        rv::MemoryStream s;
        bmp.SaveToStream(s);
        // The loaded bitmap is saved back to a stream, so DibView reads the pixels as the loader
        // kept them.
        rv::DibView view(s);
        ASSERT_TRUE(view.valid());
        EXPECT_EQ(view.pixelColor(0, 0), 0xFF00FFu) << f;
        EXPECT_NE(view.pixelColor(view.width() / 2, view.height() / 2), 0xFF00FFu) << f;
    }
}

// An empty subclass gives this suite its own fixture name while using DdsdTest's component and
// debugFile.
class DemoDataSound : public rvtest::DdsdTest {};

TEST_F(DemoDataSound, EveryWaveLoadsAs22050Hz8BitMono) {
    REQUIRE_SET();
    auto d = component(256);
    const auto waves = filesUnder(generated().root(), ".wav");
    ASSERT_FALSE(waves.empty());
    for (const auto& f : waves) {
        rv::TDDSDWaveData w(d.get(), f.string());
        EXPECT_EQ(w.WaveFormat.formatTag, 1) << f;
        EXPECT_EQ(w.WaveFormat.samplesPerSec, 22050u) << f;
        EXPECT_EQ(w.WaveFormat.bitsPerSample, 8) << f;
        EXPECT_EQ(w.WaveFormat.channels, 1) << f;
        // More than 2000 data bytes at 8-bit mono 22050 Hz is more than about 0.09 s of sound.
        EXPECT_GT(w.DataSize, 2000u) << f;
    }
    // After every wave has loaded, debugFile() must still return an empty string.
    EXPECT_EQ(debugFile(), "");
}

TEST(DemoDataSet, TwoRunsWriteTheSameBytes) {
    REQUIRE_SET();
    const fs::path a = generated().root(), b = generated().secondRoot();
    ASSERT_EQ(generated().failure, "");
    std::vector<fs::path> files;
    // Paths are kept relative to a, so that the same names can be read under b.
    for (const auto& e : fs::recursive_directory_iterator(a))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), a));
    std::size_t inB = 0;
    for (const auto& e : fs::recursive_directory_iterator(b)) inB += e.is_regular_file();
    // Equal file counts, together with a byte match for each file of a, leave no file in b
    // unaccounted for.
    EXPECT_EQ(files.size(), inB);
    // Comparing with == inside EXPECT_TRUE prints only the file name on failure, not the file
    // contents.
    for (const auto& f : files) EXPECT_TRUE(bytesOf(a / f) == bytesOf(b / f)) << f;
}

}  // namespace
