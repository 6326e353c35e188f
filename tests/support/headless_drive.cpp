/*
 * Runs a drive session without threads: load wires the session's ports to recorders and to a
 * main-thread queue, then advance runs physics and display ticks in time order on a simulated
 * clock. Each tick and each driver input is followed by draining that queue, so queued calls and
 * posted keys run before the next tick. The destructor ends an unfinished drive and tears down in
 * reverse order of setup.
 */
#include "tests/support/headless_drive.h"

#include <mutex>
#include <stdexcept>

#include "platform/sound/openal.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/train/physics_tick.h"

namespace rvtest {

namespace {
constexpr std::int64_t kPhysicsMs = 33;
constexpr std::int64_t kDisplayMs = 100;
}  // namespace

HeadlessDrive::HeadlessDrive(int route, bool alternate, Output output) {
    load(rv::titleChoiceFor(route, alternate), output);
}

HeadlessDrive::HeadlessDrive(const std::string& vehicleFile, const std::string& routeFile) {
    rv::TitleChoice c;
    c.VehicleFileName = vehicleFile;
    c.RouteFileName = routeFile;
    load(c, Output::Scripted);
}

void HeadlessDrive::load(const rv::TitleChoice& choice, Output output) {
    loopback_ = output == Output::Loopback;
    if (loopback_) {
        // On the loopback output script_ stays null and sound goes to OpenAL's loopback device at
        // 22050 Hz mono.
        rv::ds::setDeviceFactory({});
        rv::ds::openal::useLoopback(22050, 1);
    } else {
        script_ = std::make_unique<rv::ds::ScriptedSound>();
    }
    if (output == Output::NoDevice) {
        script_->fail(rv::ds::ScriptedSound::Op::CreateDevice, rv::ds::kErrNoDevice);
        clock_ = std::make_unique<rv::ScopedManualTime>(0);
    }
    sound_ = std::make_unique<rv::TDDSD>();
    rv::DriveSessionPorts ports;
    ports.Pictures = &pictures_;
    ports.Video = &video_;
    ports.Sound = sound_.get();
    ports.Progress = [this](const std::string& t) { progress_.push_back(t); };
    ports.ShowMessage = [this](rv::DriveMessageKind, const std::string& t) { messages_.push_back(t); };
    ports.StopTicks = [this] { running_ = false; };
    // Main-thread calls and posted keys are only queued here; drainMain runs them after the tick
    // or input that queued them.
    ports.CallOnMain = [this](std::function<void()> f) { queued_.push_back(std::move(f)); };
    ports.PostKey = [this](std::uint16_t key, std::uint8_t shift) {
        queued_.push_back([this, key, shift] { session_->pressKey(key, shift); });
    };
    session_ = std::make_unique<rv::DriveSession>(std::move(ports));
    rv::titleChoice() = choice;
    try {
        session_->load(choice);
    } catch (const rv::DriveLoadFailed&) {
        std::string all;
        for (const auto& m : messages_) all += m + "\n";
        // The load's failure is rethrown as runtime_error carrying every message shown, one per
        // line.
        throw std::runtime_error("the load failed: " + all);
    }
}

HeadlessDrive::~HeadlessDrive() {
    // The session is destroyed before the sound component it was given, and the clock and the
    // default output are restored last.
    if (session_ && !session_->ended()) session_->end();
    session_.reset();
    sound_.reset();
    clock_.reset();
    if (loopback_) rv::ds::openal::useDefaultOutput();
}

std::vector<float> HeadlessDrive::advanceHeard(std::int64_t ms) {
    std::vector<float> heard;
    // Renders outputRate()/10 samples for each 100 ms slice; a 250 ms request runs three slices,
    // so 300 ms pass.
    for (std::int64_t t = 0; t < ms; t += 100) {
        advance(100);
        const std::vector<float> part = rv::ds::openal::renderLoopback(rv::ds::openal::outputRate() / 10);
        heard.insert(heard.end(), part.begin(), part.end());
    }
    return heard;
}

void HeadlessDrive::start() {
    {
        std::lock_guard g(rv::driveMutex());
        rv::drive().NotStarted = false;
    }
    running_ = true;
    // The first physics tick falls 33 ms after now and the first display tick 100 ms after.
    nextPhysics_ = now_ + kPhysicsMs;
    nextDisplay_ = now_ + kDisplayMs;
}

void HeadlessDrive::pause() {
    {
        std::lock_guard g(rv::driveMutex());
        rv::drive().NotStarted = false;
    }
    running_ = false;
}

void HeadlessDrive::tickOnce() {
    // Equal times go to physics first; starting from 0, ticks run physics at 33, 66 and 99, then
    // display at 100.
    if (nextPhysics_ <= nextDisplay_) {
        setNow(nextPhysics_);
        nextPhysics_ += kPhysicsMs;
        rv::physicsTimerTick();
        ++physicsTicks_;
    } else {
        setNow(nextDisplay_);
        nextDisplay_ += kDisplayMs;
        const int failed = session_->displayTick();
        if (failed >= 0) failedSteps_.push_back(failed);
        ++displayTicks_;
    }
    drainMain();
}

void HeadlessDrive::drainMain() {
    while (!queued_.empty()) {
        // Calls run from a moved-out batch, so any they queue land in a fresh batch; the loop
        // repeats until none remain.
        auto calls = std::move(queued_);
        queued_.clear();
        for (auto& f : calls) f();
    }
}

void HeadlessDrive::setNow(std::int64_t ms) {
    now_ = ms;
    if (clock_) clock_->set(static_cast<std::uint32_t>(ms));
}

void HeadlessDrive::advance(std::int64_t ms) {
    const std::int64_t until = now_ + ms;
    while (running_ && std::min(nextPhysics_, nextDisplay_) <= until) tickOnce();
    setNow(until);
}

bool HeadlessDrive::advanceUntil(const std::function<bool()>& done, std::int64_t maxMs) {
    const std::int64_t until = now_ + maxMs;
    // done is checked once before any tick, so a condition that already holds returns without
    // advancing time.
    if (done()) return true;
    while (running_ && std::min(nextPhysics_, nextDisplay_) <= until) {
        tickOnce();
        if (done()) return true;
    }
    setNow(until);
    return false;
}

void HeadlessDrive::typeKey(char key) {
    session_->typeKey(key);
    drainMain();
}

void HeadlessDrive::pressKey(std::uint16_t virtualKey, std::uint8_t shift) {
    session_->pressKey(virtualKey, shift);
    drainMain();
}

void HeadlessDrive::wheel(int notchesTowardBrake) {
    for (int i = 0; i < notchesTowardBrake; ++i) session_->wheelStep(true);
    // Positive counts step toward brake, negative counts toward power, and zero steps neither way.
    for (int i = 0; i > notchesTowardBrake; --i) session_->wheelStep(false);
    drainMain();
}

void HeadlessDrive::stationJump(std::int32_t station) {
    session_->stationJump(station);
    drainMain();
}

bool HeadlessDrive::end() {
    // Stopping the ticks first means later advances only move the clock.
    running_ = false;
    return session_->end();
}

rv::DriveState& HeadlessDrive::state() { return rv::drive(); }
rv::CabPanel& HeadlessDrive::panel() { return rv::cabPanel(); }
rv::DisplayValues& HeadlessDrive::display() { return rv::displayValues(); }
const rv::VehicleData& HeadlessDrive::vehicle() const { return rv::vehicleData(); }
const rv::RouteData& HeadlessDrive::route() const { return rv::routeData(); }

rv::TDDSDChannel* HeadlessDrive::channel(std::int32_t n) {
    if (n < 0 || static_cast<std::size_t>(n) >= sound_->Channels.size()) return nullptr;
    return sound_->Channels[static_cast<std::size_t>(n)].get();
}

bool HeadlessDrive::playing(std::int32_t n) {
    rv::TDDSDChannel* ch = channel(n);
    return ch && ch->GetStatus() != 0;
}

void HeadlessDrive::endSound(std::int32_t n) {
    rv::TDDSDChannel* ch = channel(n);
    if (!ch || !ch->SoundBuffer) return;
    // Without a scripted device nothing is ended, and a buffer the script gives id 0 is skipped
    // too.
    if (!script_) return;
    if (const int id = script_->idOf(ch->SoundBuffer.get())) script_->endSound(id);
}

}  // namespace rvtest
