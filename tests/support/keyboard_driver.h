#pragma once
// A driver for headless journeys who works the train with the keyboard only:
// 8 and 2 step the handle toward power and brake, 5 releases, 0 is the
// emergency brake, d opens and closes the doors on one-man routes, space
// acknowledges the ATS bell, r resets the protection. It runs a headless
// drive in steps of one display tick, lets every one-shot sound end a
// moment after it started (the scripted device never ends one by itself),
// and writes down every call-out that starts on the call-out channel.
//
//   rvtest::KeyboardDriver driver(d);
//   driver.leaveStation();                     // waits for the doors, then powers away
//   driver.runToNextStop();                    // brakes into the next stop area
//   driver.runTo(frame, 5);                    // on to a frame, the last stretch at 5 km/h
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "simulator/core/drive_state.h"
#include "simulator/core/line/signals.h"
#include "simulator/core/sound/callouts.h"
#include "simulator/core/sound/sound_loading.h"
#include "tests/support/headless_drive.h"

namespace rvtest {

class KeyboardDriver {
public:
    struct Heard {
        std::int64_t at;   // ms of drive time
        int entry;         // call-out clip, or 200 + board picture
        std::int32_t frame;
    };

    explicit KeyboardDriver(HeadlessDrive& d) : d_(d) {
        const rv::DriveWaveSlots& w = rv::driveWaves();
        for (std::size_t n = 0; n < w.KankoWaves.size(); ++n)
            if (w.KankoWaves[n] && w.KankoWaves[n]->SoundBuffer)
                entryOfBuffer_[d_.script().idOf(w.KankoWaves[n]->SoundBuffer.get())] = static_cast<int>(n);
        for (std::size_t p = 0; p < w.OtherWaves.size(); ++p)
            if (w.OtherWaves[p] && w.OtherWaves[p]->SoundBuffer)
                entryOfBuffer_[d_.script().idOf(w.OtherWaves[p]->SoundBuffer.get())] = rv::boardCallout(static_cast<int>(p));
    }

    rv::DriveState& s() { return d_.state(); }
    const std::vector<Heard>& heard() const { return heard_; }
    std::vector<int> heardEntries() const {
        std::vector<int> out;
        for (const auto& h : heard_) out.push_back(h.entry);
        return out;
    }
    // Keys typed so far, in order.
    const std::string& typed() const { return typed_; }

    // One display tick of drive time, then the sounds' bookkeeping.
    void step() {
        d_.advance(100);
        listen();
        if (leaving_ && rv::atStandstill(s().Speed)) {
            standing_ += 100;
            longestHold_ = std::max(longestHold_, standing_);
        } else {
            standing_ = 0;
        }
    }
    // The longest the train stood between leaving a station and arriving at
    // the next stop (held by a red signal, or getting under way), in ms.
    std::int64_t longestHold() const { return longestHold_; }
    // Steps until `done` holds or `maxMs` of drive time have passed.
    bool stepUntil(const std::function<bool()>& done, std::int64_t maxMs) {
        for (std::int64_t t = 0; t < maxMs; t += 100) {
            if (done()) return true;
            step();
            protection();
        }
        return done();
    }

    void type(char key) {
        typed_ += key;
        d_.typeKey(key);
    }

    // The handle on one scale: power notches above 0, brake positions below.
    int handle() { return s().PowerHandle > 0 ? s().PowerHandle : s().BrakeHandle; }
    void moveHandleTo(int target) {
        for (int i = 0; i < 20 && handle() < target; ++i) type('8');
        for (int i = 0; i < 20 && handle() > target; ++i) type('2');
    }

    // Waits at a station until the doors are shut after the door-close time
    // (working them on a one-man route), then releases the brake and powers
    // away. Returns false when the doors never shut.
    bool leaveStation(std::int64_t maxMs = 180000) {
        const bool oneMan = d_.route().OneMan == 1;
        const std::int32_t at = s().StopStation;
        auto closed = [&] { return !s().DoorsOpen && s().StationDone[static_cast<std::size_t>(at)]; };
        if (oneMan && !s().DoorsOpen && !s().StationDone[static_cast<std::size_t>(at)]) type('d');
        if (!stepUntil([&] { return s().StationDone[static_cast<std::size_t>(at)]; }, maxMs)) return false;
        if (oneMan && s().DoorsOpen) type('d');
        if (!stepUntil(closed, 20000)) return false;
        type('5');
        moveHandleTo(3);
        leaving_ = true;
        return true;
    }

    // Runs to the next stop station and stops inside its stop area with the
    // brake applied; on the way it stops short of the speed-check point of a
    // red signal in view and waits there until the signal clears. Returns
    // false when the train did not stop there.
    bool runToNextStop(std::int64_t maxMs = 600000) {
        const std::int32_t target = nextStop();
        if (target < 0) return false;
        const rv::StationData& st = d_.route().StationTable[static_cast<std::size_t>(target)];
        auto inArea = [&] { return st.StopStart <= s().FramePos && s().FramePos <= st.StopEnd; };
        // An automatic air brake (brake type 0) applies in -3, holds in -2 (lap)
        // and releases in -1 and 0; its pressure takes a while to build.
        const bool automatic = d_.vehicle().BrakeType == 0;
        const int service = -(d_.vehicle().Brake - 1);
        for (std::int64_t t = 0; t < maxMs; t += 100) {
            const long double v = rv::fixedToReal(s().Speed);
            // Against the stop's own position: a late train's departure from the
            // stop moves the drive's next stop on before the driver has let go.
            long double toStop = (st.Distance - s().Distance) / 100.0L;  // m
            // A filmed frame covers FrameSpeed / 108 m.
            const long double perFrame = std::max<std::int32_t>(s().FrameSpeed, 1) / 108.0L;
            if (s().SignalInView != rv::kNone && rv::signalSet(s().SignalShown) == rv::SignalSet::Red) {
                const rv::SignalData& red = d_.route().SignalTable[static_cast<std::size_t>(s().SignalInView)];
                toStop = std::min(toStop, (red.CheckPoint - s().FramePos) * perFrame - 2);
            }
            const long double ms = v / 3.6L;
            const bool stopNow = automatic ? v < 8 && toStop < ms * 1.0L + ms * ms / (2 * 0.45L) + 0.1L
                                           : v < 6 && toStop < 0.4L;
            if (rv::atStandstill(s().Speed) && (handle() < 0 || s().DoorsOpen) &&
                (inArea() || s().FramePos > st.StopEnd)) {
                moveHandleTo(service);
                leaving_ = false;
                return inArea();
            }
            if (stopNow) {
                moveHandleTo(service);
            } else {
                // Brake along a gentle curve to the stop, creep over the last metres.
                const long double curve = std::sqrt(2 * 0.35L * std::max<long double>(toStop, 0)) * 3.6L;
                const long double wanted = std::clamp<long double>(curve, 4, cruise_);
                const long double err = v - wanted;
                int h = handle();
                if (automatic && err >= 0.5L) h = service;
                else if (automatic && h < 0 && err > -1.5L) h = -2;
                else if (err < -3) h = 3;
                else if (err < -1) h = std::max(h, 1);
                else if (err < 0.5L) h = h < 0 && !automatic ? h + 1 : 0;
                else h = -std::clamp(static_cast<int>(err * 1.5L) + 1, 1, d_.vehicle().Brake - 1);
                moveHandleTo(h);
            }
            step();
            protection();
        }
        return false;
    }

    // Runs the reverser's way until the train reaches `frame`, slowing to
    // about `kmh` on the last stretch, then stops with the highest service
    // notch wherever that leaves it. For a train whose brake acts directly
    // (brake type 1 or 2). Returns false when it did not get there or did
    // not come to rest.
    bool runTo(std::int32_t frame, long double kmh, std::int64_t maxMs = 600000) {
        const bool back = s().Reverser < 0;
        auto reached = [&] { return back ? s().FramePos <= frame : s().FramePos >= frame; };
        for (std::int64_t t = 0; t < maxMs && !reached(); t += 100) {
            const long double v = std::fabs(rv::fixedToReal(s().Speed));
            // A filmed frame covers FrameSpeed / 108 m.
            const long double toGo = std::fabs(static_cast<long double>(frame - s().FramePos)) *
                                     std::max<std::int32_t>(s().FrameSpeed, 1) / 108.0L;
            const long double wanted = std::clamp<long double>(std::sqrt(2 * 0.3L * toGo) * 3.6L, kmh, cruise_);
            const long double err = v - wanted;
            if (err < -2) moveHandleTo(3);
            else if (err < -0.5L) moveHandleTo(1);
            else if (err < 0.5L) moveHandleTo(0);
            else moveHandleTo(-std::clamp(static_cast<int>(err * 1.5L) + 1, 1, d_.vehicle().Brake - 1));
            step();
            protection();
        }
        if (!reached()) return false;
        moveHandleTo(-(d_.vehicle().Brake - 1));
        return stepUntil([&] { return rv::atStandstill(s().Speed); }, 30000);
    }

    // The stop station after StopStation, or -1.
    std::int32_t nextStop() {
        const rv::RouteData& r = d_.route();
        for (std::int32_t j = s().StopStation + 1; j < r.StationCount; ++j)
            if (r.StationTable[static_cast<std::size_t>(j)].Kind == 0) return j;
        return -1;
    }

    void setCruise(long double kmh) { cruise_ = kmh; }

private:
    // Acknowledges the ATS bell with the brake applied, releases a forced
    // emergency brake at a stand, and answers the vigilance bell.
    void protection() {
        if (s().AtsAlarm && !s().SafetyEmergency) {
            if (s().BrakeHandle >= 0) moveHandleTo(-2);
            type(' ');
        }
        if (s().SafetyEmergency && rv::atStandstill(s().Speed)) {
            type('0');
            type('r');
        }
        if (d_.panel().PanelLamps[rv::LampEB].Visible) type('Z');
    }

    // Ends the one-shot sounds a while after they started, and notes each
    // call-out as it starts.
    void listen() {
        const std::int64_t now = d_.now();
        for (std::int32_t n = 0; n < 256; ++n) {
            rv::TDDSDChannel* ch = d_.channel(n);
            if (!ch || !ch->SoundBuffer) continue;
            const int id = d_.script().idOf(ch->SoundBuffer.get());
            // A buffer of the null device (no device opened) ends by itself.
            if (id == 0) continue;
            if (ch->GetStatus() != 1) {
                started_.erase(n);
                continue;
            }
            auto it = started_.find(n);
            if (it == started_.end() || it->second.first != id) {
                started_[n] = {id, now};
                if (n == rv::kKankoChannel) {
                    auto e = entryOfBuffer_.find(d_.script().buffer(id).duplicateOf);
                    heard_.push_back({now, e == entryOfBuffer_.end() ? -1 : e->second, s().FramePos});
                }
                continue;
            }
            const std::int64_t length = n == rv::kKankoChannel ? 300 : 1500;
            if (now - it->second.second >= length) {
                d_.endSound(n);
                started_.erase(n);
            }
        }
    }

    HeadlessDrive& d_;
    std::map<int, int> entryOfBuffer_;
    std::map<std::int32_t, std::pair<int, std::int64_t>> started_;
    std::vector<Heard> heard_;
    std::string typed_;
    long double cruise_ = 30;
    bool leaving_ = false;  // on the way from a station to the next stop
    std::int64_t standing_ = 0, longestHold_ = 0;
};

}  // namespace rvtest
