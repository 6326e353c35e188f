// Vehicle files of any bytes: every failure is an error of the file or one of
// its content checks; nothing else may escape, crash or trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/quiet_log.h"
#include "simulator/core/files/keyed_file.h"
#include "simulator/core/files/vehicle_file.h"

namespace {

// Pictures load by a rule of the name alone, so every path is reachable.
class Pictures : public rv::PicturePort {
public:
    bool loadBitmap(const std::string& name) override { return !name.empty() && name.size() % 4 != 0; }
    void sizeListToLoadBitmap(rv::ImageListId) override {}
    void appendLoadBitmap(rv::ImageListId) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The tables are made once and made new in place at the end of every input:
    // the text this input stored is given back within it, so its mallocs and
    // frees balance and libFuzzer sees no reason for a leak check.
    static const auto vehicle = std::make_unique<rv::VehicleData>();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Pictures pictures;
    // Twice into the same tables, as two drives of one program run. The second
    // drive after a failed first one is taken for half the sizes only: most
    // inputs fail, and that path needs no second read of every one of them.
    bool read = false;
    for (int drive = 0; drive < 2; ++drive) {
        if (drive == 1 && !read && (size & 2) == 0) break;
        try {
            rv::readVehicleBytes(bytes, *vehicle, pictures);
            rv::settleVehicleBrakeSteps(*vehicle);
            rv::checkVehicleBrakeSteps(*vehicle);
            read = true;
        } catch (const rv::DataFileError&) {
        } catch (const rv::DataCheckError&) {
        }
    }
    std::destroy_at(vehicle.get());
    std::construct_at(vehicle.get());
    return 0;
}
