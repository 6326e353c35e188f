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
// whose frames do not fit 32 bits, a [SpeedUnit] row of zero length, and a
// clock or a position that a drive could run past 32 bits: a [StartTime],
// [StartPos], the preceding train's start ([StartPos] plus [Pre_Time]), a
// stop area or a departure time within kDriveReach of either limit.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "simulator/core/picture_port.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/vehicle_data.h"

namespace rv {

// How far a drive can run its clock (ticks) or its position (video frames)
// from where the route starts it: a day, at 30 ticks or frames a second.
inline constexpr std::int64_t kDriveReach = 24LL * 60 * 60 * 30;

// Reads a route file (the title menu's name resolved with resolveDataPath of
// platform/paths; the port resolves the picture names); the picture lists are loaded through the port as they
// are read ([SignImageList] after the vehicle's stop line). The vehicle read
// before it is checked against the route's speed limits, which divide by its
// [BrakeRate] (`vehicleName` names its file in the log). Throws
// DataFileError ("路線ファイルに誤りがあります。" + label + ":" + line, or the
// vehicle file's message for the [BrakeRate] check); the log says why.
void readRouteFile(const std::filesystem::path& file, RouteData& data, PicturePort& pictures,
                   const VehicleData& vehicle, std::string_view vehicleName = {});
// The same over the file's bytes.
void readRouteBytes(std::string bytes, RouteData& data, PicturePort& pictures,
                    const VehicleData& vehicle);

// What the route places past the video's last frame (its [StartPos], a stop
// area that starts there, a signal that stands there), as one UTF-8 text for
// the log; empty when nothing does or the video has no frames. Not an error:
// the drive runs on past the last frame.
std::string routePastVideo(const RouteData& data, std::int32_t videoFrames);

}  // namespace rv
