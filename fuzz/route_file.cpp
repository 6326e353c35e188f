// Route files of any bytes: every failure is an error of the file; nothing
// else may escape, crash or trip a sanitizer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/quiet_log.h"
#include "simulator/core/files/keyed_file.h"
#include "simulator/core/files/route_file.h"

namespace {

class Pictures : public rv::PicturePort {
public:
    bool loadBitmap(const std::string& name) override { return !name.empty() && name.size() % 4 != 0; }
    void sizeListToLoadBitmap(rv::ImageListId) override {}
    void appendLoadBitmap(rv::ImageListId) override {}
};

// Made new in place, so its text is freed now (an assignment would keep the
// string's capacity).
template <class T>
void renew(T& field) {
    std::destroy_at(&field);
    std::construct_at(&field);
}

template <class T, std::size_t N>
void renew(std::array<T, N>& table, std::size_t rows) {
    for (std::size_t i = 0; i < std::min(rows, N); ++i) renew(table[i]);
}

// The route tables made new as far as reads of a file of `lines` lines can
// have changed them: every list row is read from a line of its own, and the
// clips of [KankoSound2] go to the rows after the fixed ones. Making all 501
// rows of every table new for each input took a quarter of the time.
void renew(rv::RouteData& d, std::size_t lines) {
    static_assert(sizeof(rv::RouteData) == 203128, "a field added to RouteData is made new here too");
    const std::size_t rows = lines + rv::kFixedKankoClips;
    renew(d.LineName);
    renew(d.StartPos);
    renew(d.FrameRate);
    renew(d.StaffPicture);
    renew(d.StartPicture);
    renew(d.StartTime);
    renew(d.Speed_YY);
    renew(d.Speed_Y);
    renew(d.Speed_YG);
    renew(d.Speed_G);
    renew(d.DataName);
    renew(d.PreTimeFrames);
    renew(d.OneMan);
    renew(d.SoundDataFiles, rows);
    renew(d.SoundDataCount);
    renew(d.AnnounceTable, rows);
    renew(d.AnnounceCount);
    renew(d.KankoSound1Files, rows);
    renew(d.KankoTable, rows);
    renew(d.KankoCount);
    renew(d.RouteSoundTable, rows);
    renew(d.RouteSoundCount);
    renew(d.DopplerTable, rows);
    renew(d.DopplerCount);
    renew(d.TunnelTable, rows);
    renew(d.TunnelCount);
    renew(d.StationTable, rows);
    renew(d.StationCount);
    renew(d.StopSoundTable, rows);
    renew(d.StopSoundCount);
    renew(d.SignalTable, rows);
    renew(d.SignalCount);
    renew(d.SlopeTable, rows);
    renew(d.SlopeCount);
    renew(d.SignTable, rows);
    renew(d.SignCount);
    renew(d.SignalKankoTable, rows);
    renew(d.SignalKankoCount);
    renew(d.StationKankoTable, rows);
    renew(d.StationKankoCount);
    renew(d.SpeedLimitTable, rows);
    renew(d.SpeedLimitCount);
    renew(d.SpeedCheckTable, rows);
    renew(d.SpeedCheckCount);
    renew(d.OtherSoundFiles, rows);
    renew(d.OtherImageCount);
    renew(d.SpeedUnitTable, rows);
    renew(d.SpeedUnitCount);
    renew(d.TimeTable, rows);
    renew(d.TimeCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The tables are made once and made new at the end of every input: the
    // text this input stored is given back within it, so its mallocs and frees
    // balance and libFuzzer sees no reason for a leak check.
    static const auto route = std::make_unique<rv::RouteData>();
    static const auto vehicle = std::make_unique<rv::VehicleData>();
    vehicle->BrakeRate = size % 2 ? 40000 : 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Pictures pictures;
    // Twice into the same tables, as two drives of one program run. The second
    // drive after a failed first one is taken for half the sizes only: most
    // inputs fail, and that path needs no second read of every one of them.
    bool read = false;
    for (int drive = 0; drive < 2; ++drive) {
        if (drive == 1 && !read && (size & 2) == 0) break;
        try {
            rv::readRouteBytes(bytes, *route, pictures, *vehicle);
            read = true;
        } catch (const rv::DataFileError&) {
        }
    }
    renew(*route, static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\r')) + 1);
    return 0;
}
