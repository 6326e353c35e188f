#pragma once
// The route file: name, video, start, stations, signals, gradients, signs,
// speed limits and checks, sounds, announcements, call-out clips, the pictures
// of signals and boards, the filming speed profile and the time-check zones,
// read into the program-wide RouteData. Keys the file lacks keep their values;
// a list that it has replaces its table from row 0.
//
// Refused as errors of the file besides what does not convert: a list longer
// than its table (label of the list, the row as the line), [FrameRate]
// outside 1..30 (label "other"; also when no route ever gave it), a [Pre_Time]
// whose frames do not fit 32 bits, and a [SpeedUnit] row of zero length.
#include <filesystem>
#include <string>

#include "simulator/core/picture_port.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/vehicle_data.h"

namespace rv {

// Reads a route file (the title menu's name resolved with resolveDataPath of
// platform/paths; the port resolves the picture names); the picture lists are loaded through the port as they
// are read ([SignImageList] after the vehicle's stop line). The vehicle read
// before it is checked against the route's speed limits, which divide by its
// [BrakeRate]. Throws DataFileError ("路線ファイルに誤りがあります。" + label +
// ":" + line, or the vehicle file's message for the [BrakeRate] check).
void readRouteFile(const std::filesystem::path& file, RouteData& data, PicturePort& pictures,
                   const VehicleData& vehicle);
// The same over the file's bytes.
void readRouteBytes(std::string bytes, RouteData& data, PicturePort& pictures,
                    const VehicleData& vehicle);

}  // namespace rv
