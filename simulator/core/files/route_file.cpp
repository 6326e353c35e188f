/*
 * Reads the route file into RouteData with a table-driven keyed-file format, where each key has a
 * handler that pulls values from the KeyedReader and writes them into the RouteData and
 * PicturePort that the reader carries as a RouteTarget. The format is built once, on first use,
 * and shared by every read. readRouteFile and readRouteBytes wrap the caller's data in a target,
 * run the keyed reader, and then run the checks that need the whole file: a usable frame rate and
 * the vehicle's brake rate against the speed limits. Handlers check values as they read them and
 * refuse the file through the reader's fail calls. routePastVideo is separate: it only scans data
 * already loaded.
 */
#include "simulator/core/files/route_file.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/text.h"
#include "simulator/core/CommonUtil.h"
#include "simulator/core/files/keyed_file.h"
#include "simulator/core/files/number_syntax.h"
#include "simulator/core/files/vehicle_file.h"

namespace rv {

namespace {

// Label for errors not tied to one list: the format's general label and the label of the
// frame-rate refusal after the read.
constexpr const char* kGeneralLabel = "other";

// Field n (from 1) of the current comma row.
std::string textField(const KeyedReader& r, std::int32_t n) { return GetField(r.line(), n); }

// Uses the locale-independent integer syntax, so spaces before the number are skipped but a
// trailing blank, an empty field or a value past 32 bits refuses the file instead of reading as 0.
std::int32_t intField(const KeyedReader& r, std::int32_t n) {
    const auto v = parseInteger(GetField(r.line(), n));
    if (!v) r.fail("field is not an integer");
    return *v;
}

// Converts to the value x10000 with ties to even: "2.5" gives 25000, and "0.00005" (0.5 units)
// gives 0.
Fixed fixedField(const KeyedReader& r, std::int32_t n) {
    const auto v = parseFixed(GetField(r.line(), n));
    if (!v) r.fail("field is not a fixed-point value");
    return *v;
}

// Whether a clock or a position that starts at v keeps within 32 bits for as
// long as a drive can run it forward or back.
bool withinDriveReach(std::int64_t v) {
    // kDriveReach is 2,592,000, so accepted values run from -2,144,891,648 to 2,144,891,647; v is
    // int64, so neither the sum nor the comparison can overflow.
    return v >= std::numeric_limits<std::int32_t>::min() + kDriveReach &&
           v <= std::numeric_limits<std::int32_t>::max() - kDriveReach;
}

void checkReach(const KeyedReader& r, std::int64_t v, const char* what) {
    if (!withinDriveReach(v)) r.fail(std::string(what) + " within a day's drive of the 32-bit limit");
}

// The preceding train starts [Pre_Time] ahead of [StartPos] and runs on from there.
void checkPrecedingStart(const KeyedReader& r, const RouteData& d) {
    // Summed in 64 bits so the check sees the true sum. Both [StartPos] and [Pre_Time] call this
    // because either may come first, and the other then holds its value from this file or a
    // previous drive.
    checkReach(r, static_cast<std::int64_t>(d.StartPos) + d.PreTimeFrames, "preceding train's start");
}

// What a read fills; the format is built once and reaches them through the reader.
struct RouteTarget {
    // References into the caller's objects; the target lives only on the stack of the read
    // function, for the length of one read.
    RouteData& route;
    PicturePort& pictures;
};

// The reader holds the target type-erased; target<RouteTarget> gives it back, so every handler
// reaches the data of the current read rather than data bound when the format was built.
RouteData& routeOf(const KeyedReader& r) { return r.target<RouteTarget>().route; }
PicturePort& picturesOf(const KeyedReader& r) { return r.target<RouteTarget>().pictures; }

// No end label (nullopt): the key's value is the single line after it.
KeySpec intKey(const char* key, std::int32_t RouteData::*into) {
    return {key, std::nullopt, [into](KeyedReader& r) { routeOf(r).*into = r.nextInt(); }};
}

KeySpec textKey(const char* key, std::string RouteData::*into) {
    return {key, std::nullopt, [into](KeyedReader& r) { routeOf(r).*into = r.nextText(); }};
}

// A list of comma rows (or rows of fixed lines) into a table with a count;
// row(r, route, i) reads row i.
template <class Row>
KeySpec listKey(const char* key, std::int32_t RouteData::*count, std::size_t capacity, Row row) {
    // The count is reset before the rows, so a list with no rows leaves count 0. It is raised only
    // after a row has been read whole. readList is given the table's capacity, so a longer list is
    // refused rather than written past the array.
    return {key, std::string(key), [count, capacity, row](KeyedReader& r) {
                RouteData& d = routeOf(r);
                d.*count = 0;
                r.readList([&](std::size_t i) {
                    row(r, d, i);
                    d.*count = static_cast<std::int32_t>(i + 1);
                }, capacity);
            }};
}

// A list of pictures appended to one of the form's image lists.
KeySpec pictureKey(const char* key, ImageListId list) {
    // Keeps no count and passes no capacity: each line is a picture name, loaded through the port
    // and then appended to the given image list, in file order.
    return {key, std::string(key), [list](KeyedReader& r) {
                PicturePort& pictures = picturesOf(r);
                r.readList([&](std::size_t) {
                    if (!pictures.loadBitmap(r.line())) r.failPicture();
                    pictures.appendLoadBitmap(list);
                });
            }};
}

KeyedFileFormat buildRouteFormat() {
    using R = RouteData;
    std::vector<KeySpec> keys = keyTable({
        textKey("[LineName]", &R::LineName),
        {"[StartPos]", std::nullopt, [](KeyedReader& r) {
             RouteData& d = routeOf(r);
             d.StartPos = r.nextInt();
             // A start position must leave a day's drive of room both ways, and so must the
             // preceding train's start, which is derived from it.
             checkReach(r, d.StartPos, "start position");
             checkPrecedingStart(r, d);
         }},
        {"[FrameRate]", std::nullopt, [](KeyedReader& r) {
             RouteData& d = routeOf(r);
             d.FrameRate = r.nextInt();
             // The preceding train moves every 30 div [FrameRate] ticks.
             if (d.FrameRate < 1 || d.FrameRate > 30) r.fail("frame rate outside 1..30");
         }},
        {"[Staf]", std::nullopt, [](KeyedReader& r) {
             RouteData& d = routeOf(r);
             d.StaffPicture = r.nextText();
             // [Staf] is always two lines, read in order: the staff card picture, then the start
             // picture.
             d.StartPicture = r.nextText();
         }},
        {"[StartTime]", std::nullopt, [](KeyedReader& r) {
             RouteData& d = routeOf(r);
             d.StartTime = r.nextInt();
             checkReach(r, d.StartTime, "start time");
         }},
        intKey("[Speed_YY]", &R::Speed_YY),
        intKey("[Speed_Y]", &R::Speed_Y),
        intKey("[Speed_YG]", &R::Speed_YG),
        intKey("[Speed_G]", &R::Speed_G),
        textKey("[DataName]", &R::DataName),
        {"[Pre_Time]", std::nullopt, [](KeyedReader& r) {
             RouteData& d = routeOf(r);
             // Seconds become frames at 30 a second, in 64 bits: 10 gives 300. The range test
             // comes before the narrowing cast so the cast cannot wrap.
             const std::int64_t frames = static_cast<std::int64_t>(r.nextInt()) * 30;
             if (frames < std::numeric_limits<std::int32_t>::min() ||
                 frames > std::numeric_limits<std::int32_t>::max())
                 r.fail("head start out of range");
             d.PreTimeFrames = static_cast<std::int32_t>(frames);
             checkPrecedingStart(r, d);
         }},
        intKey("[OneMan]", &R::OneMan),

        listKey("[SoundData]", &R::SoundDataCount, kRouteRows,
                [](KeyedReader& r, RouteData& d, std::size_t i) { d.SoundDataFiles[i] = r.line(); }),
        listKey("[Announce]", &R::AnnounceCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            d.AnnounceTable[i] = {intField(r, 1), intField(r, 2)};
        }),
        {"[KankoSound1]", std::string("[KankoSound1]"), [](KeyedReader& r) {
             // Fills only entries 0..17; entries 18..39 of KankoSound1Files keep whatever they
             // held.
             RouteData& d = routeOf(r);
             // Exactly 18 lines, whatever they hold; no end line.
             for (int i = 0; i < kFixedKankoClips; ++i) d.KankoSound1Files[i] = r.nextText();
         }},
        {"[KankoSound2]", std::string("[KankoSound2]"), [](KeyedReader& r) {
             RouteData& d = routeOf(r);
             // Set before the list so an empty [KankoSound2] still gives 18. Line i (from 0) goes
             // to entry 18 + i with Number i, and the capacity 501 - 18 = 483 keeps the last index
             // at 500.
             d.KankoCount = kFixedKankoClips;
             r.readList([&](std::size_t i) {
                 d.KankoTable[kFixedKankoClips + i] = {static_cast<std::int32_t>(i), r.line()};
                 d.KankoCount = static_cast<std::int32_t>(kFixedKankoClips + i + 1);
             }, kRouteRows - kFixedKankoClips);
         }},
        {"[Sound]", std::string("[Sound]"), [](KeyedReader& r) {
             RouteData& d = routeOf(r);
             // Rows that begin with ";" are skipped and not counted.
             d.RouteSoundCount = 0;
             // The count is kept by hand because skipped rows must not take a slot: rows A, ";x",
             // B give count 2 with B in row 1. For the same reason the capacity check is done here
             // rather than through readList.
             r.readList([&](std::size_t) {
                 if (!r.line().empty() && r.line()[0] == ';') return;
                 if (d.RouteSoundCount >= kRouteRows) r.fail("list longer than its table");
                 d.RouteSoundTable[d.RouteSoundCount] = {intField(r, 1), intField(r, 2), intField(r, 3),
                                                         intField(r, 4), intField(r, 5)};
                 ++d.RouteSoundCount;
             });
         }},
        listKey("[Doppler]", &R::DopplerCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            d.DopplerTable[i] = {intField(r, 1), intField(r, 2), intField(r, 3), intField(r, 4)};
        }),
        listKey("[Tunnel]", &R::TunnelCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            TunnelData& t = d.TunnelTable[i];
            // A tunnel takes two lines: lineInt reads the list's current line, and nextInt reads
            // the line after it.
            t.Start = r.lineInt();
            t.End = r.nextInt();  // the second line is not tested for the end line
        }),
        listKey("[Station]", &R::StationCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            StationData& s = d.StationTable[i];
            // Field 1 is text and may hold anything; fields 2..7 must be integers.
            s.Name = textField(r, 1);
            s.Kind = intField(r, 2);
            s.StopStart = intField(r, 3);
            s.StopEnd = intField(r, 4);
            s.DepartureSound = intField(r, 5);
            s.DepartureTime = intField(r, 6);
            s.DoorCloseTime = intField(r, 7);
            // A jump from the Move menu puts the train in the stop area and
            // the clock at the departure time, and drives on from there.
            checkReach(r, s.StopStart, "stop area");
            checkReach(r, s.StopEnd, "stop area");
            checkReach(r, s.DepartureTime, "departure time");
        }),
        listKey("[StopSound]", &R::StopSoundCount, kRouteRows,
                [](KeyedReader& r, RouteData& d, std::size_t i) { d.StopSoundTable[i] = r.lineInt(); }),
        listKey("[Signal]", &R::SignalCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            SignalData& s = d.SignalTable[i];
            s.FixedKind = intField(r, 1);
            s.Name = textField(r, 2);
            s.Number = intField(r, 3);
            s.Type = intField(r, 4);
            s.ViewStart = intField(r, 5);
            s.ViewEnd = intField(r, 6);
            s.AtsPoint = intField(r, 7);
            s.CheckPoint = intField(r, 8);
            s.FixedAspect = intField(r, 9);
            s.Time = intField(r, 10);
        }),
        listKey("[Slope]", &R::SlopeCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            SlopeData& s = d.SlopeTable[i];
            // The gradient comes first in the row, ahead of its start and end frames.
            s.Gradient = fixedField(r, 1);
            s.Start = intField(r, 2);
            s.End = intField(r, 3);
        }),
        listKey("[Sign]", &R::SignCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            SignData& s = d.SignTable[i];
            s.Picture = intField(r, 1);
            s.Start = intField(r, 2);
            s.End = intField(r, 3);
        }),
        listKey("[SignalKanko]", &R::SignalKankoCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            d.SignalKankoTable[i] = {intField(r, 1), intField(r, 2), intField(r, 3)};
        }),
        listKey("[StationKanko]", &R::StationKankoCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            d.StationKankoTable[i] = {intField(r, 1), intField(r, 2), intField(r, 3)};
        }),
        listKey("[SpeedLimit]", &R::SpeedLimitCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            SpeedLimitData& s = d.SpeedLimitTable[i];
            s.Limit = intField(r, 1);
            s.Picture = intField(r, 2);
            // Read only so that a non-integer third field still refuses the file.
            s.Unused = intField(r, 3);
            s.Start = intField(r, 4);
            s.End = intField(r, 5);
        }),
        listKey("[SpeedCheck]", &R::SpeedCheckCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            SpeedLimitData& s = d.SpeedCheckTable[i];
            s.Limit = intField(r, 1);
            // Only two fields are read; Picture, Unused, End and Distance of the row keep whatever
            // the table held there.
            s.Start = intField(r, 2);
        }),
        pictureKey("[SignImageList]", ImageListId::SignImageList),
        listKey("[OtherImageList]", &R::OtherImageCount, kOtherSoundNames,
                [](KeyedReader& r, RouteData& d, std::size_t i) {
                    // Each entry takes two lines, a picture and then its call-out sound name, up
                    // to 100 entries, one per OtherImageList picture.
                    PicturePort& pictures = picturesOf(r);
                    if (!pictures.loadBitmap(r.line())) r.failPicture();
                    pictures.appendLoadBitmap(ImageListId::OtherImageList);
                    d.OtherSoundFiles[i] = r.nextText();  // not tested for the end line
                }),
        pictureKey("[SignalImageList]", ImageListId::SignalImageList),
        listKey("[SpeedUnit]", &R::SpeedUnitCount, kRouteRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            SpeedUnitData& s = d.SpeedUnitTable[i];
            s.Start = intField(r, 1);
            s.End = intField(r, 2);
            s.SpeedStart = intField(r, 3);
            s.SpeedEnd = intField(r, 4);
            // The filming speed is interpolated over End - Start.
            if (s.End == s.Start) r.fail("profile row of zero length");
        }),
        listKey("[Time]", &R::TimeCount, kTimeRows, [](KeyedReader& r, RouteData& d, std::size_t i) {
            TimeData& t = d.TimeTable[i];
            t.Kind = intField(r, 1);
            t.Start = intField(r, 2);
            t.End = intField(r, 3);
            t.Time = intField(r, 4);
        }),
    });
    return {DataFileKind::Route, kGeneralLabel, std::move(keys)};
}

const KeyedFileFormat& routeFormat() {
    // A function-local static, built on the first call; C++ makes that first construction happen
    // once even across threads.
    static const KeyedFileFormat format = buildRouteFormat();
    return format;
}

void checkAfterReading(const RouteData& d, const VehicleData& vehicle, std::string_view name,
                       std::string_view vehicleName) {
    // No route of the program run has given a usable [FrameRate] yet (a value
    // the file gives is checked as it is read).
    if (d.FrameRate < 1 || d.FrameRate > 30)
        refuseAfterReading(DataFileKind::Route, name, kGeneralLabel,
                           "[FrameRate] not given (the value kept is " + std::to_string(d.FrameRate) +
                               "): must be 1 to 30; the preceding train moves every 30 div [FrameRate] ticks");
    // Runs only after the whole route has been read, with the final speed-limit count.
    checkBrakeRateForSpeedLimits(vehicle, d.SpeedLimitCount, vehicleName, name);
}

}  // namespace

std::string routePastVideo(const RouteData& d, std::int32_t videoFrames) {
    // A video with no frames gives an empty text, whatever the route holds.
    if (videoFrames <= 0) return {};
    constexpr int kNamed = 5;
    std::vector<std::string> past;
    if (d.StartPos >= videoFrames) past.push_back("[StartPos] " + std::to_string(d.StartPos));
    // The counts are plain integers, so they are clamped to the table's rows before they are used
    // to index it.
    const std::int32_t stations = std::clamp<std::int32_t>(d.StationCount, 0, kRouteRows);
    for (std::int32_t i = 0; i < stations; ++i) {
        const StationData& st = d.StationTable[static_cast<std::size_t>(i)];
        // Frames run 0..videoFrames-1, so a stop area starting at videoFrames is already past the
        // end.
        if (st.StopStart >= videoFrames)
            past.push_back("the stop area of " + cp932ToUtf8(st.Name) + " (" + std::to_string(st.StopStart) + ".." +
                           std::to_string(st.StopEnd) + ")");
    }
    const std::int32_t signals = std::clamp<std::int32_t>(d.SignalCount, 0, kRouteRows);
    for (std::int32_t i = 0; i < signals; ++i) {
        const SignalData& sig = d.SignalTable[static_cast<std::size_t>(i)];
        if (sig.ViewEnd >= videoFrames)
            past.push_back("signal " + cp932ToUtf8(sig.Name) + " (at " + std::to_string(sig.ViewEnd) + ")");
    }
    if (past.empty()) return {};
    // Names at most five places: seven findings give five names followed by "and 2 more".
    std::string text = "past the video's last frame (" + std::to_string(videoFrames - 1) + "): ";
    for (std::size_t i = 0; i < past.size() && i < kNamed; ++i) text += (i ? ", " : "") + past[i];
    if (past.size() > kNamed) text += " and " + std::to_string(past.size() - kNamed) + " more";
    return text;
}

void readRouteFile(const std::filesystem::path& file, RouteData& data, PicturePort& pictures,
                   const VehicleData& vehicle, std::string_view vehicleName) {
    // The target only borrows data and pictures, and the handlers write straight into them, so a
    // read refused partway leaves data partly updated.
    RouteTarget target{data, pictures};
    readKeyedFile(file, routeFormat(), KeyedTarget(target));
    checkAfterReading(data, vehicle, file.string(), vehicleName);
}

void readRouteBytes(std::string bytes, RouteData& data, PicturePort& pictures, const VehicleData& vehicle) {
    RouteTarget target{data, pictures};
    // Same path as readRouteFile, but with no file name or vehicle file name for the after-read
    // messages.
    readKeyedBytes(std::move(bytes), routeFormat(), KeyedTarget(target));
    checkAfterReading(data, vehicle, {}, {});
}

}  // namespace rv
