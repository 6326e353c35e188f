#pragma once
// A whole drive with no window and no threads, for journey tests: the load of
// a title-menu choice through the drive session (the real data-file readers,
// pictures on QImage, the real AVI reader, the sound component on the
// scripted sound device), then drive time advanced by hand. The physics tick
// runs every 33 ms and the display tick every 100 ms of drive time, in time
// order, as their timers would; calls queued for the main thread and keys
// posted to the driving form run after the tick that queued them.
//
//   rvtest::ScopedCwd cwd(dataRoot);       // the data folder, as for the program
//   rvtest::HeadlessDrive d(1);            // Train2: train_731.dat on line_local.dat
//   d.start();
//   d.typeKey('z');                        // keys go through the core handlers
//   d.advance(5000);                       // 5 s of drive time
//   d.state().Speed, d.panel(), d.display(), d.playing(d.vehicle().Sounds.Sound_br1)
//
// Everything it reads is the program-wide model (drive(), cabPanel(), ...),
// so one HeadlessDrive at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/ddsd.h"
#include "platform/fakes/dsound_scripted.h"
#include "platform/mmsystem.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/drive_pictures.h"
#include "simulator/core/drive_session.h"
#include "simulator/core/drive_video.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/vehicle_data.h"

namespace rvtest {

class HeadlessDrive {
public:
    // Where the drive's sounds go: the scripted device, or OpenAL's loopback
    // device (22050 Hz mono), which sounds only as far as render() takes it,
    // or nowhere: no device opens, and the component runs on the null device,
    // whose clock (the multimedia clock) then follows the drive time.
    enum class Output { Scripted, Loopback, NoDevice };

    // Loads the drive of route button `route` (0..3: Train1, Train2, Train3,
    // train4; `alternate`: Shift held) from the current folder. Throws
    // std::runtime_error with the messages shown when the load fails.
    explicit HeadlessDrive(int route, bool alternate = false, Output output = Output::Scripted);
    // Loads an explicit vehicle and route file.
    HeadlessDrive(const std::string& vehicleFile, const std::string& routeFile);
    // Ends the drive when the test did not.
    ~HeadlessDrive();
    HeadlessDrive(const HeadlessDrive&) = delete;
    HeadlessDrive& operator=(const HeadlessDrive&) = delete;

    // The Start item: the ticks run on the next advance(). Pause stops them.
    void start();
    void pause();
    bool running() const { return running_; }

    // Advances drive time by `ms` milliseconds (nothing ticks while paused).
    void advance(std::int64_t ms);
    // Advances tick by tick until `done` holds (checked after every tick) or
    // `maxMs` have passed; returns whether it held.
    bool advanceUntil(const std::function<bool()>& done, std::int64_t maxMs);

    // The driver's inputs, as the driving form passes them on.
    void typeKey(char key);                                   // character key, e.g. 'z', '1'
    void pressKey(std::uint16_t virtualKey, std::uint8_t shift = 0);  // e.g. rv::kVkReturn
    void wheel(int notchesTowardBrake);                       // negative: toward power
    // The Move menu's jump to station `station`.
    void stationJump(std::int32_t station);

    // The end of the drive; false when the sound component could not be
    // re-initialised.
    bool end();

    // The model and the sounds.
    rv::DriveState& state();
    rv::CabPanel& panel();
    rv::DisplayValues& display();
    const rv::VehicleData& vehicle() const;
    const rv::RouteData& route() const;
    const rv::HandleLabels& labels() const { return session_->labels(); }
    rv::DriveSession& session() { return *session_; }
    rv::TDDSD& sound() { return *sound_; }
    // The scripted device (none on the loopback output; on NoDevice, the one
    // that refuses to open).
    rv::ds::ScriptedSound& script() { return *script_; }
    // Loopback output: advances drive time by `ms` and renders the same time
    // of sound, 100 ms at a time; returns the samples.
    std::vector<float> advanceHeard(std::int64_t ms);
    rv::ImagePictures& pictures() { return pictures_; }
    // The route video the load opened.
    rv::AviVideo& video() { return video_; }
    // Channel n of the drive's sound component, or null.
    rv::TDDSDChannel* channel(std::int32_t n);
    // The channel's sound plays (status not 0).
    bool playing(std::int32_t n);
    // The one-shot sound playing on channel n reaches its end.
    void endSound(std::int32_t n);

    // Messages shown (UTF-8), and the load's progress texts.
    const std::vector<std::string>& messages() const { return messages_; }
    const std::vector<std::string>& progress() const { return progress_; }
    // Drive time since the start of the test (ms) and the ticks run.
    std::int64_t now() const { return now_; }
    int physicsTicks() const { return physicsTicks_; }
    int displayTicks() const { return displayTicks_; }
    // Steps of the display tick that raised an error, one entry per failed tick.
    const std::vector<int>& failedDisplaySteps() const { return failedSteps_; }

private:
    void load(const rv::TitleChoice& choice, Output output);
    void tickOnce();
    void drainMain();
    void setNow(std::int64_t ms);

    std::unique_ptr<rv::ds::ScriptedSound> script_;
    std::unique_ptr<rv::ScopedManualTime> clock_;  // NoDevice only
    std::unique_ptr<rv::TDDSD> sound_;
    rv::ImagePictures pictures_;
    rv::AviVideo video_;
    std::unique_ptr<rv::DriveSession> session_;
    std::vector<std::function<void()>> queued_;
    std::vector<std::string> messages_;
    std::vector<std::string> progress_;
    std::vector<int> failedSteps_;
    bool running_ = false;
    bool loopback_ = false;
    std::int64_t now_ = 0;
    std::int64_t nextPhysics_ = 0;
    std::int64_t nextDisplay_ = 0;
    int physicsTicks_ = 0;
    int displayTicks_ = 0;
};

}  // namespace rvtest
