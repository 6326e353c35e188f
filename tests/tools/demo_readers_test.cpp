// The demo data set through the simulator's data-file readers: every vehicle
// and route pair of the title menu loads without an error, the image lists
// fill as the drive needs, and the distance tables put the stops where the
// film shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/gdi.h"
#include "platform/paths.h"
#include "simulator/core/files/controller_load.h"
#include "simulator/core/train/distance_tables.h"
#include "simulator/core/files/keyed_file.h"
#include "simulator/core/files/route_file.h"
#include "simulator/core/files/string_file.h"
#include "simulator/core/files/vehicle_file.h"
#include "tests/support/demo_data_set.h"
#include "tools/demo-data/plan.h"

namespace {

using namespace rvtest::demo;

// Image lists as the driving form keeps them: one picture size per list.
class ListPort : public rv::PicturePort {
public:
    bool loadBitmap(const std::string& fileName) override {
        rv::Bitmap b;
        try {
            b.LoadFromFile(rv::resolveDataPath(fileName).string());
        } catch (const std::exception&) {
            return false;
        }
        if (b.Empty()) return false;
        w_ = b.Width();
        h_ = b.Height();
        return true;
    }
    void sizeListToLoadBitmap(rv::ImageListId id) override {
        auto& l = lists[id];
        if (l.w != w_ || l.h != h_) l = {w_, h_, 0};
    }
    // The route's lists have fixed sizes; a picture of another size is counted.
    void appendLoadBitmap(rv::ImageListId id) override {
        ++lists[id].count;
        using L = rv::ImageListId;
        const std::map<L, std::pair<int, int>> fixed = {
            {L::SignImageList, {50, 50}}, {L::SignalImageList, {50, 100}}, {L::OtherImageList, {100, 50}}};
        auto it = fixed.find(id);
        if (it != fixed.end() && it->second != std::pair<int, int>{w_, h_}) ++wrongSize;
    }
    int wrongSize = 0;

    struct List {
        int w = 0, h = 0, count = 0;
    };
    std::map<rv::ImageListId, List> lists;

private:
    int w_ = 0, h_ = 0;
};

std::string what(const std::exception& e) {
    if (auto* d = dynamic_cast<const rv::DataFileError*>(&e)) return rv::cp932ToUtf8(d->message());
    return e.what();
}

TEST(DemoDataReaders, EveryPairOfTheTitleMenuLoads) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    const auto plans = planRoutes(Size::Small);
    const std::pair<const char*, const char*> pairs[] = {
        {"train_785.dat", "line_exp.dat"},    {"train_731.dat", "line_local.dat"}, {"train_721.dat", "line_local.dat"},
        {"train_40.dat", "line_local2.dat"},  {"train_711.dat", "line_local2.dat"}, {"train_721.dat", "line_rapid.dat"},
        {"train_731.dat", "line_rapid.dat"}};
    for (const auto& pair : pairs) {
        // Named copies: clang does not let lambdas capture structured bindings.
        const char* vfile = pair.first;
        const char* rfile = pair.second;
        SCOPED_TRACE(std::string(vfile) + " on " + rfile);
        auto vehicle = std::make_unique<rv::VehicleData>();
        auto route = std::make_unique<rv::RouteData>();
        auto marks = std::make_unique<rv::DistanceMarkers>();
        ListPort port;
        try {
            rv::readVehicleFile(vfile, *vehicle, port);
            rv::readRouteFile(rfile, *route, port, *vehicle);
            rv::settleVehicleBrakeSteps(*vehicle);
            rv::checkVehicleBrakeSteps(*vehicle);
        } catch (const std::exception& e) {
            FAIL() << what(e);
        }
        using L = rv::ImageListId;
        const int brakePictures = vehicle->Brake + (vehicle->Hold ? 2 : 1);
        EXPECT_EQ(port.lists[L::NotchImageP].count, vehicle->Power + 1);
        EXPECT_EQ(port.lists[L::NotchImageB].count, brakePictures);
        EXPECT_EQ(port.lists[L::GearImageList].count, vehicle->EngineCount > 0 ? vehicle->EngineCount + 1 : 2);
        EXPECT_EQ(port.lists[L::SignImageList].count, 3);  // the stop line, then the two gradient boards
        EXPECT_EQ(port.lists[L::SignalImageList].count, 22);
        EXPECT_EQ(port.lists[L::OtherImageList].count, route->OtherImageCount);
        EXPECT_EQ(port.wrongSize, 0);
        EXPECT_EQ(route->KankoCount, 18 + 104);
        const int d = vehicle->DriveSoundCount, s = route->SoundDataCount;
        EXPECT_GE(d, 13);
        EXPECT_LE(d + s + route->KankoCount, 256);
        EXPECT_LE(vehicle->MotorSoundCount, 14);

        // The simulator's distances of the stops are where the film shows the stop posts.
        rv::computeDistanceTables(*route, *marks);
        const auto& plan = *std::find_if(plans.begin(), plans.end(), [&](const RoutePlan& p) { return p.file == rfile; });
        ASSERT_EQ(route->StationCount, int(plan.stations.size()));
        for (int i = 0; i < route->StationCount; ++i) {
            const auto& st = plan.stations[std::size_t(i)];
            if (st.kind != 1) {
                EXPECT_EQ(route->StationTable[std::size_t(i)].Distance, st.stopCm) << st.name;
            }
        }
        // Every signal has its distance marker; the speed limit follows them.
        EXPECT_EQ(marks->DistanceMarkerCount, route->SignalCount + int(plan.limits.size()));
    }
}

TEST(DemoDataReaders, StringFileAndSerialCodesLoad) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    rv::StringData strings;
    try {
        rv::readStringFile("railvane.dat", strings);
    } catch (const std::exception& e) {
        FAIL() << what(e);
    }
    EXPECT_EQ(strings.Path, "movie\\");
    EXPECT_EQ(rv::cp932ToUtf8(strings.Forward), "前");
    rv::ControllerTables tables;
    EXPECT_EQ(rv::readMasconCodes("mascon.dat", tables), std::nullopt);
    EXPECT_EQ(tables.MasconCodes[0], "MC000");
    EXPECT_EQ(tables.MasconCodes[21], "MC021");
    EXPECT_EQ(tables.MasconCodes[22], "");
}

}  // namespace
