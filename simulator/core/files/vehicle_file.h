#pragma once
// The vehicle file: the train's handles, brakes, masses, sound channels,
// traction tables, motor and running sounds and cab-panel layout, read into
// the program-wide VehicleData. Keys the file lacks keep their values.
//
// Besides the content checks with their own messages, values that the drive
// later divides by or counts with are refused as errors of the file (general
// group label): [Tons] 0, [Cars] outside 1..20, [EBPress] 0, [BrakeRate] 0 with
// [ATS_Type] 1; [Notch] rows with V1 or V2 at or below 0 or with K^V2 = 0, also
// an electric train whose notches 1..[Power] lack such rows (more than 11, or
// no [Notch] list ever read), and [Engine] rows whose S1 equals S0 or S2
// equals S1 (label of the list). A list longer than its table is an error of
// the file with the list's label. Every refusal, content checks included,
// says in the log which key, which value and which rule.
#include <filesystem>
#include <string>
#include <string_view>

#include "simulator/core/picture_port.h"
#include "simulator/core/files/vehicle_data.h"

namespace rv {

// Reads a vehicle file (the title menu's name resolved with resolveDataPath of
// platform/paths; the port resolves the picture names). [StopLine] and the notch and gear picture lists are
// loaded through the port as they are read. Throws DataFileError (message
// "車両ファイルに誤りがあります" + group label) or DataCheckError.
void readVehicleFile(const std::filesystem::path& file, VehicleData& data, PicturePort& pictures);
// The same over the file's bytes.
void readVehicleBytes(std::string bytes, VehicleData& data, PicturePort& pictures);

// End of the load pass, after the other files: [BrakeType] 0 has 4 brake steps
// whatever the file says.
void settleVehicleBrakeSteps(VehicleData& data);
// Last step of the load pass: throws DataCheckError
// "ブレーキの段数を3段以上に設定してください" when [BrakeType] is not 0 and
// [Brake] is below 3. `name` names the vehicle file in the log.
void checkVehicleBrakeSteps(const VehicleData& data, std::string_view name = {});

// [BrakeRate] serves as a divisor of the speed-limit announcement wherever the
// route has [SpeedLimit] rows: throws the vehicle file's DataFileError (general
// label) when it is 0 there. Run after the route file; the names are the
// vehicle and route files' for the log.
void checkBrakeRateForSpeedLimits(const VehicleData& data, std::int32_t speedLimitCount,
                                  std::string_view name = {}, std::string_view routeName = {});

}  // namespace rv
