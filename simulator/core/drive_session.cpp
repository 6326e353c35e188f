/*
 * Loads the drive picked on the title menu into the program-wide model, sets its initial state,
 * and later ends the drive, jumps to stations and passes driver inputs on. The constructor builds
 * a DriveContext over the shared drive state, vehicle, route, string and cab-panel data, then
 * builds a ControlContext over that context. load() reads the data files, builds the cab panel,
 * opens the video, loads the sounds and calls setInitialState(), which also installs the
 * gear-change callback on the physics link. The input, tick, jump, reset and end methods take
 * driveMutex() around their work on the drive state; load() does not. Load failures are shown
 * through the ShowMessage port and leave load() as DriveLoadFailed.
 */
#include "simulator/core/drive_session.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <mutex>

#include <QtGlobal>

#include "components/ddsd.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/cab/key_controls.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/files/controller_load.h"
#include "simulator/core/files/controller_tables.h"
#include "simulator/core/files/keyed_file.h"
#include "simulator/core/files/route_file.h"
#include "simulator/core/files/string_file.h"
#include "simulator/core/files/text_file.h"
#include "simulator/core/files/vehicle_file.h"
#include "simulator/core/numeric.h"
#include "simulator/core/sound/callouts.h"
#include "simulator/core/sound/channels.h"
#include "simulator/core/sound/sound_loading.h"
#include "simulator/core/train/distance_tables.h"
#include "simulator/core/train/physics_tick.h"

namespace rv {

namespace {

// One title-menu route button: the vehicle file, an optional alternate vehicle file and the route
// file, as plain names that load() resolves later.
struct RouteRow {
    const char* Vehicle;
    const char* Alternate;  // null: no alternate
    const char* Route;
};

// Indexed by route button number 0..3; titleChoiceFor uses row 0 for any other number.
constexpr RouteRow kRoutes[] = {
    {"train_785.dat", nullptr, "line_exp.dat"},
    {"train_731.dat", "train_721.dat", "line_local.dat"},
    {"train_40.dat", "train_711.dat", "line_local2.dat"},
    {"train_721.dat", "train_731.dat", "line_rapid.dat"},
};

constexpr const char* kMasconFile = "mascon.dat";

// Gives each session its own number, starting at 1; the counter is never reset while the program
// runs.
std::uint32_t nextFormSerial() {
    static std::uint32_t serial = 0;
    return ++serial;
}

// Stops the channels first..last-1 that the component has.
void stopChannels(TDDSD& sound, std::int64_t first, std::int64_t last) {
    // Both ends are clamped, so a count read from a data file cannot reach past the component's
    // channels; if first is at or past last, nothing is stopped.
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(sound.Channels.size()));
    for (std::int64_t n = std::max<std::int64_t>(first, 0); n < last; ++n) stopChannel(soundChannel(&sound, n));
}

std::int64_t countWithin(std::int32_t count, std::size_t table) {
    // Bounds a count from a data file by the size of its table. For example, -1 gives 0, and 300
    // with a 256-entry table gives 256.
    return std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(table));
}

// The first announcement of a one-man drive from station n: each stop
// station before it has two.
std::int32_t firstAnnouncementAt(const RouteData& r, std::int32_t n) {
    std::int32_t stops = 0;
    for (std::int32_t i = 0; i < n; ++i)
        if (r.StationTable[static_cast<std::size_t>(i)].Kind == 0) ++stops;
    // For example, station kinds 0, 1, 0 before n = 3 give two stop stations and index 4; n = 0
    // always gives 0.
    return 2 * stops;
}

}  // namespace

// A function-local static, so the choice outlives each session and stays for the next drive.
TitleChoice& titleChoice() {
    static TitleChoice choice;
    return choice;
}

TitleChoice titleChoiceFor(int route, bool alternate) {
    // AlternateTrain keeps the flag as passed even when the row has no alternate: route 0 with
    // alternate true gives the row's only vehicle, with AlternateTrain true.
    const RouteRow& row = kRoutes[route >= 0 && route < 4 ? route : 0];
    TitleChoice c;
    c.VehicleFileName = alternate && row.Alternate ? row.Alternate : row.Vehicle;
    c.RouteFileName = row.Route;
    c.AlternateTrain = alternate;
    return c;
}

DriveSession::DriveSession(DriveSessionPorts ports) : ports_(std::move(ports)), formSerial_(nextFormSerial()) {
    // The sound wrapper and the context must exist before the controls, which are built from both.
    // The context is built over the program-wide model, so successive sessions work on the same
    // state.
    sounds_ = std::make_unique<DdsdControlSounds>(ports_.Sound);
    context_ = std::make_unique<DriveContext>(
        DriveContext{drive(), vehicleData(), routeData(), stringData(), cabPanel(), ports_.Sound});
    context_->PostKey = ports_.PostKey;
    context_->PostChar = ports_.PostChar;
    context_->Input = ports_.Input;
    context_->CallOnMain = ports_.CallOnMain;
    context_->ShowMessage = ports_.ShowMessage;
    context_->Waves = &driveWaves();
    context_->Markers = &distanceMarkers();
    // The controls are a view of the drive context, and the steps reach them
    // through it: the doors and the handle display.
    controls_ = std::make_unique<ControlContext>(*context_, *sounds_, labels_, keyControlState());
    // The back pointer lets code that holds only the context reach the controls; controls_ is
    // owned here, so the pointer lives as long as the session.
    context_->Controls = controls_.get();
}

DriveSession::~DriveSession() {
    // The physics tick must not call into a session that is gone.
    std::lock_guard g(driveMutex());
    // Only a load installs GearChangeDone, and its closure holds a raw pointer to controls_, which
    // is destroyed right after this body.
    if (loadedOnce_) physicsLink().GearChangeDone = nullptr;
}

void DriveSession::say(const std::string& utf8) {
    if (ports_.Progress) ports_.Progress(utf8);
}

void DriveSession::fail(const std::string& utf8) {
    if (ports_.ShowMessage) ports_.ShowMessage(DriveMessageKind::Error, utf8);
    // A throw from one of load()'s catch handlers is not caught by the sibling handlers, so
    // DriveLoadFailed always leaves load().
    throw DriveLoadFailed{};
}

void DriveSession::load(const TitleChoice& choice) {
    DriveState& s = drive();
    VehicleData& v = vehicleData();
    RouteData& r = routeData();
    StringData& strings = stringData();
    CabPanel& panel = cabPanel();
    DrivePictures& pictures = *ports_.Pictures;
    TDDSD& sound = *ports_.Sound;
    // loaded_ is cleared first, so a failed load leaves no Move items or captions from the
    // previous drive. loadedOnce_ is set before anything can throw, so the inputs accept keys even
    // after a failed load.
    loaded_ = LoadedDrive{};
    loadedOnce_ = true;
    ended_ = false;

    try {
        Registry registry;
        // A problem in the controller patterns is only logged, and the load goes on.
        if (const std::string problem = readControllerPatterns(registry, controllerTables()); !problem.empty())
            qWarning("%s", problem.c_str());
        pictures.createBitmaps();
        say("設定ファイルを読み込んでいます");
        const std::filesystem::path mascon = resolveDataPath(kMasconFile);
        // Only a mascon.dat that fails to read is reported, and whether the file exists picks
        // between the two messages. The error_code overload of exists() does not throw, and
        // without a ShowMessage port the failure passes silently.
        if (auto err = readMasconCodes(mascon, controllerTables()); err && ports_.ShowMessage) {
            std::error_code ec;
            ports_.ShowMessage(DriveMessageKind::Error,
                               std::filesystem::exists(mascon, ec)
                                   ? std::string(kMasconFile) + "を読み込めません（" + *err + "）"
                                   : std::string(kMasconFile) + "が見つかりません");
        }
        // Title-menu names are UTF-8 and are converted to CP932 before lookup. The resolved
        // vehicle path is also given to the route reader and to checkVehicleBrakeSteps.
        const std::filesystem::path vehicleFile = resolveDataPath(utf8ToCp932(choice.VehicleFileName));
        readVehicleFile(vehicleFile, v, pictures);
        readRouteFile(resolveDataPath(utf8ToCp932(choice.RouteFileName)), r, pictures, v, vehicleFile.string());
        // Walks backward and inserts at the front, so MoveItems ends in ascending order. Starting
        // at count - 2 leaves the last row out, and only rows of kind 0 or 2 are listed. With 5
        // stations, rows 3 down to 0 are looked at and row 4 never is.
        for (std::int32_t i = std::min<std::int32_t>(r.StationCount, kRouteRows) - 2; i >= 0; --i) {
            const StationData& st = r.StationTable[static_cast<std::size_t>(i)];
            if (st.Kind != 0 && st.Kind != 2) continue;
            loaded_.MoveItems.insert(loaded_.MoveItems.begin(), MoveItem{i, "Sta" + std::to_string(i), st.Name});
        }
        loaded_.Captions = readStringFile(resolveDataPath("railvane.dat"), strings);

        say("運転台を描画しています");
        const QSize p = pictures.listSize(ImageListId::NotchImageP), b = pictures.listSize(ImageListId::NotchImageB),
                    g = pictures.listSize(ImageListId::GearImageList);
        // The image list sizes go in as width and height pairs in the order power, brake, gear.
        // The lambda lets the builder ask the pictures port for each panel picture's size.
        buildCabPanel(panel, formSerial_, v, r, {p.width(), p.height(), b.width(), b.height(), g.width(), g.height()},
                      [&](const std::string& f, bool needle, std::int32_t& w, std::int32_t& h) {
                          return pictures.panelPictureSize(f, needle, w, h);
                      });

        // A video that gives no frames, or fewer than its header gives, is said
        // once; the drive goes on, its view without frames or with the last one
        // the file holds.
        const std::string video = strings.Path + r.DataName + ".avi";
        ports_.Video->open(resolveDataPath(video));
        const std::string why = ports_.Video->openProblem();
        const std::int32_t header = ports_.Video->frameCount(), held = ports_.Video->framesInFile();
        // A non-empty openProblem() takes precedence over the truncation check, so at most one
        // message is shown. A negative framesInFile() never counts as truncated.
        if (ports_.ShowMessage && !why.empty())
            ports_.ShowMessage(DriveMessageKind::Error, cp932ToUtf8(video) + "を開けません（" + why + "）");
        else if (ports_.ShowMessage && held >= 0 && held < header)
            ports_.ShowMessage(DriveMessageKind::Error, cp932ToUtf8(video) + "は途中で切れています（the file holds " +
                                                            std::to_string(held) + " of the " +
                                                            std::to_string(header) + " frames its header gives）");
        s.TickCount = r.StartTime;
        s.FramePos = r.StartPos;

        s.StopShown.fill(false);
        // Bad WAV files leave their sounds silent: nothing is reported.
        sound.ChannelCount = 256;
        sound.SetDebugOption(0);
        sound.Loaded();
        // The channel count and the component setup come before the sounds are loaded into it;
        // progress texts from the sound loader go to the same status line.
        loadDriveSounds(sound, v, r, driveWaves(), motorSoundGains(), [&](std::string_view t) { say(std::string(t)); });
        s.CarGradients.fill(0);
        panel.PanelLamps[LampEB].Visible = false;
        // Revision is raised with each change to the lamp, as stationJump() does for the door
        // lamp.
        ++panel.PanelLamps[LampEB].Revision;

        say("環境をセットアップしています");
        computeDistanceTables(r, distanceMarkers());

        // The initial state puts the brake handle at -[Brake]: the check
        // comes first, so that no value it refuses is ever negated.
        checkVehicleBrakeSteps(v, vehicleFile.string());
        setInitialState(choice);
        // Runs after setInitialState(), so the handle display shows the emergency position just
        // set.
        masconupdate(*controls_);
        s.StaffShown = false;
        s.RouteSoundPlayed.fill(false);
        s.DepartureDone.fill(false);
        s.StationDone.fill(false);
        // The needles show the standing train before the first display tick,
        // not the angle they were made with or the last drive's readings.
        turnNeedles(*context_, displayValues());
    } catch (const DataFileError& e) {
        // Data errors carry CP932 text and are converted for the UTF-8 message port.
        fail(cp932ToUtf8(e.message()));
    } catch (const DataCheckError& e) {
        fail(cp932ToUtf8(e.message()));
    } catch (const PanelPictureError& e) {
        // Why the picture does not read: not there (as looked for), unreadable or empty.
        if (const std::string why = missingOrUnreadableReason(resolveDataPath(e.FileName)); !why.empty())
            qWarning("panel picture %s: %s", cp932ToUtf8(e.FileName).c_str(), why.c_str());
        // The user sees the not-found message whatever the cause; the detailed reason goes only to
        // the log.
        fail(cp932ToUtf8(e.FileName) + "が見つかりません");
    } catch (const std::exception& e) {
        // Anything else that stops the pass: no half-loaded drive can start.
        fail(e.what());
    }
}

void DriveSession::setInitialState(const TitleChoice& choice) {
    DriveState& s = drive();
    VehicleData& v = vehicleData();
    const RouteData& r = routeData();
    s.DoorsOpen = true;
    s.DoorOpening = true;
    s.FrameAccum = 0;
    // Runs before v.Brake is read for the handles below.
    settleVehicleBrakeSteps(v);
    s.PowerHandle = 0;
    s.PowerNotch = 0;
    // -[Brake] is the emergency position, so the train stands with the emergency brake applied.
    s.BrakeHandle = -v.Brake;
    s.BrakeNotch = -v.Brake;
    s.Speed = 0;
    s.Reverser = 1;
    // The vehicle's whole pressures are scaled into Fixed: the brake cylinder at the emergency
    // pressure, the main reservoir at its high pressure.
    s.PressBC = static_cast<Fixed>(v.EBPress) * kFixedScale;
    s.PressMR = static_cast<Fixed>(v.HighAirPress) * kFixedScale;
    s.CompressorRunning = false;
    s.SignShown = s.SignalShown = s.SignalDrawn = s.SignalNumber = kNone;
    s.NotStarted = true;
    s.Distance = 0;
    loaded_.GearLabelShown = v.Engine_Type == 0;
    ports_.Sound->SetPrimaryFormat(22050, 8, false);
    s.AtsLimit = kNone;
    s.AdhesionBase = 3450;
    s.TimerTicks = 0;
    s.ForceMain = 0;
    DisplayValues& d = displayValues();
    // Display values start from their defaults, so nothing from the last drive is shown.
    d = DisplayValues{};
    d.VehicleFileName = utf8ToCp932(choice.VehicleFileName);
    s.Voltmeter = 1000 * kFixedScale;
    s.LineVoltage = 1500 * kFixedScale;
    s.DistanceToStop = 0;
    s.GearShown = s.GearNow = s.GearTarget = 0;
    // The header's frame count is what physics and controls treat as the video length; a route
    // position past it is only logged.
    loaded_.VideoFrameCount = ports_.Video->frameCount();
    physicsLink().VideoFrameCount = loaded_.VideoFrameCount;
    if (const std::string past = routePastVideo(r, loaded_.VideoFrameCount); !past.empty())
        qWarning("route %s: %s", choice.RouteFileName.c_str(), past.c_str());
    s.SpeedUnitIndex = 0;
    loaded_.Label4 = cabPanel().Label4 = r.StationTable[0].Name;
    // A drive starts at its first station: its announcements from there,
    // whatever the previous drive left.
    s.AnnouncementIndex = firstAnnouncementAt(r, 0);
    labels_.Label1 = stringData().Forward;
    // The preceding train starts PreTimeFrames past the start position; stationJump() adds the
    // same offset to the frames elapsed.
    s.PrecedingFrame = r.StartPos + r.PreTimeFrames;
    loaded_.CarsText = std::to_string(v.Cars) + utf8ToCp932("両");
    loaded_.StartPictureFile = r.StartPicture;
    labels_.GearLabel = utf8ToCp932("変");
    resetLeftoverDriveState(s);
    // The hold-key flag lives outside DriveState, so resetLeftoverDriveState does not reach it.
    keyControlState().HoldLeft = false;

    controls_->NotchImagePCount = ports_.Pictures->listCount(ImageListId::NotchImageP);
    controls_->NotchImageBCount = ports_.Pictures->listCount(ImageListId::NotchImageB);
    controls_->VideoFrameCount = loaded_.VideoFrameCount;
    // The end of a gear change refreshes the handle display on the main thread.
    auto callOnMain = ports_.CallOnMain;
    auto shown = ports_.HandlesShown;
    ControlContext* controls = controls_.get();
    // The closure copies both port functions and holds a raw pointer to controls_, which is why
    // end() and the destructor clear it. It may run on the timer thread with the lock held, so it
    // only queues work.
    physicsLink().GearChangeDone = [callOnMain, shown, controls] {
        if (!callOnMain) return;
        callOnMain([shown, controls] {
            {
                // The queued call runs later on the main thread, so it takes the lock itself and
                // calls HandlesShown only after releasing it.
                std::lock_guard g(driveMutex());
                masconupdate(*controls);
            }
            if (shown) shown();
        });
    };
}

bool DriveSession::end() {
    // A second call returns true without stopping or resetting anything, even if the first call
    // returned false.
    if (ended_) return true;
    ended_ = true;
    // Stopping joins the physics timer, whose tick takes the drive lock, so the ticks are stopped
    // before the lock is taken here.
    if (ports_.StopTicks) ports_.StopTicks();
    TDDSD& sound = *ports_.Sound;
    {
        std::lock_guard g(driveMutex());
        DriveState& s = drive();
        s.DistanceToStop = 0;
        s.PatternPrev = 0;
        s.PatternState = 0;
        s.SafetyEmergency = false;
        s.SpeedCheckBrake = false;
        const VehicleData& v = vehicleData();
        const RouteData& r = routeData();
        const std::int64_t d = countWithin(v.DriveSoundCount, v.DriveSoundFiles.size());
        const std::int64_t sd = countWithin(r.SoundDataCount, r.SoundDataFiles.size());
        const std::int64_t m = countWithin(v.MotorSoundCount, v.MotorSoundTable.size());
        // Drive and route sounds occupy channels from 0, motor sounds start at kMotorSoundChannel,
        // and the call-out uses kCommentaryChannel.
        stopChannels(sound, 0, d + sd);
        stopChannels(sound, kMotorSoundChannel, kMotorSoundChannel + m);
        stopChannels(sound, kCommentaryChannel, kCommentaryChannel + 1);
        driveWaves().clear();
        kanko_queue_clear(s);
        physicsLink().GearChangeDone = nullptr;
    }
    ports_.Pictures->freeBitmaps();
    ports_.Video->close();
    // A component that never had a device stays silent; only a device that
    // is lost ends the program.
    const bool hadDevice = sound.Initialized;
    // hadDevice is read before Initialize() re-initialises the component. Returning false tells
    // the caller to end the program after both messages.
    if (!sound.Initialize() && hadDevice) {
        if (ports_.ShowMessage) {
            ports_.ShowMessage(DriveMessageKind::Error, kSoundResetFailedMessage);
            ports_.ShowMessage(DriveMessageKind::Error, kSoundResetEndMessage);
        }
        return false;
    }
    return true;
}

std::int32_t DriveSession::stationOfItem(const std::string& name, std::int32_t stationCount) {
    if (name.size() <= 3 || name.compare(0, 3, "Sta") != 0) return 0;
    std::int32_t n = 0;
    const char* first = name.data() + 3;
    const char* last = name.data() + name.size();
    auto [at, ec] = std::from_chars(first, last, n);
    // Only "Sta" followed by a canonical index below stationCount is accepted; anything else gives
    // station 0. "Sta07" parses to 7, but "7" differs from "07", so it gives 0; "Sta3" with 5
    // stations gives 3.
    if (ec != std::errc{} || at != last || n < 0 || n >= stationCount || std::to_string(n) != name.substr(3)) return 0;
    return n;
}

void DriveSession::stationJump(std::int32_t n) {
    const VehicleData& v = vehicleData();
    const RouteData& r = routeData();
    const std::int32_t stations = std::clamp<std::int32_t>(r.StationCount, 0, kRouteRows);
    // An index outside the station rows falls back to station 0, so StationTable is never read
    // past the route's stations.
    if (n < 0 || n >= stations) n = 0;
    const StationData& st = r.StationTable[static_cast<std::size_t>(n)];
    // The lock covers the changes to the drive state, which running ticks may be reading.
    std::lock_guard g(driveMutex());
    DriveState& s = drive();
    s.Speed = 0;
    // The flags hold an entry for every station row: all of them start afresh.
    s.DepartureDone.fill(false);
    s.StationDone.fill(false);
    s.StopShown.fill(false);
    s.ArrivalCalledOut.fill(false);
    // Drive, route and call-out channels counted from 0 are stopped, each count bounded by its
    // table; motor channels are not stopped here.
    const std::int64_t channels = countWithin(v.DriveSoundCount, v.DriveSoundFiles.size()) +
                                  countWithin(r.SoundDataCount, r.SoundDataFiles.size()) +
                                  countWithin(r.KankoCount, r.KankoTable.size());
    stopChannels(*ports_.Sound, 0, channels);
    s.DoorsOpen = false;
    PanelControl& door = cabPanel().PanelLamps[LampDoor];
    door.Visible = true;
    ++door.Revision;
    s.FramePos = static_cast<std::int32_t>(
        roundHalfEven((static_cast<long double>(st.StopStart) + static_cast<long double>(st.StopEnd)) / 2));
    loaded_.Label4 = cabPanel().Label4 = st.Name;
    // The clock is set 150 ticks, 5 s at 30 ticks a second, before the station's departure time.
    s.TickCount = st.DepartureTime - 150;
    // The place the preceding train has reached by then; the route file keeps
    // [FrameRate] within 1..30, so the divisor is at least 1.
    const std::int64_t step = std::max<std::int64_t>(30 / std::max(r.FrameRate, 1), 1);
    // FrameRate 15 gives step 2, so 300 ticks since the start time put the preceding train 150
    // frames plus PreTimeFrames past StartPos. FrameRate 20 gives step 1 by integer division.
    s.PrecedingFrame = static_cast<std::int32_t>(
        r.StartPos + roundHalfEven(static_cast<long double>(s.TickCount - r.StartTime) / step) + r.PreTimeFrames);
    s.SignalDrawn = kForceRedraw;
    s.GradientAtHead = 0;
    s.LimitBlink = false;
    s.Gradient = 0;
    s.PowerHandle = 0;
    s.PowerNotch = 0;
    s.BrakeHandle = -v.Brake;
    s.BrakeNotch = -v.Brake;
    // The handle is in emergency, out of the hold position, as after a load.
    s.HoldEngaged = false;
    controls_->Keys.HoldLeft = false;
    s.DistanceToStop = 0;
    masconupdate(*controls_);
    // Announcements restart from the first one of station n, counting two for each stop station
    // before it.
    s.AnnouncementIndex = firstAnnouncementAt(r, n);
    s.TickDistance = 0;
    s.Distance = st.Distance;
    s.SpeedUnitIndex = -1;
}

void DriveSession::soundReset() {
    std::lock_guard g(driveMutex());
    // Only the queue is emptied; no channel is stopped here.
    kanko_queue_clear(drive());
}

void DriveSession::typeKey(char& key) {
    // Inputs before the first load are dropped.
    if (!loadedOnce_) return;
    std::lock_guard g(driveMutex());
    AsciiDown(*controls_, key);
}

void DriveSession::pressKey(std::uint16_t key, std::uint8_t shift) {
    if (!loadedOnce_) return;
    std::lock_guard g(driveMutex());
    keydowns(*controls_, key, shift);
}

void DriveSession::wheelStep(bool towardBrake) {
    if (!loadedOnce_) return;
    std::lock_guard g(driveMutex());
    if (towardBrake)
        WheelU(*controls_);
    else
        WheelD(*controls_);
}

int DriveSession::wheelNotches(int& angleSum, int delta) {
    constexpr int kNotch = 120;
    // A turn back the other way starts the count afresh.
    if ((angleSum > 0 && delta < 0) || (angleSum < 0 && delta > 0)) angleSum = 0;
    angleSum += delta;
    // Example: angleSum 100 with delta 50 gives 150, so one notch with 30 kept. Then delta -200
    // resets the sum to 0 and gives -200, so -1 notch, since division truncates toward zero, with
    // -80 kept.
    const int notches = angleSum / kNotch;
    angleSum -= notches * kNotch;
    return notches;
}

int DriveSession::displayTick() {
    std::lock_guard g(driveMutex());
    // The lock is held for the whole tick, and its result is returned unchanged.
    return rv::displayTick(*context_, displayValues());
}

}  // namespace rv
