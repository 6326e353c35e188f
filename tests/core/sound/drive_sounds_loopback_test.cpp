// A drive on the demo data heard on OpenAL's loopback device: the tunnel's
// route sound plays over the tunnel and stops after it, the motor's pitch
// follows the speed, and the compressor sounds once the main reservoir has
// fallen.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "components/ddsd.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/sound/sound_loading.h"
#include "tests/support/headless_drive.h"
#include "tests/support/demo_data_set.h"

namespace {

using namespace rvtest::demo;
using rvtest::HeadlessDrive;

constexpr double kRate = 22050;
constexpr double kMotorTone = 300;   // the demo motor sound's lowest tone, Hz
constexpr double kCompressorTone = 60;
constexpr double kTunnelTone = 45;

// Magnitude of one frequency over the last `n` samples, Hann-windowed.
double magnitudeAt(const std::vector<float>& v, std::size_t n, double hz) {
    n = std::min(n, v.size());
    const std::size_t from = v.size() - n;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
        const double a = 2 * M_PI * hz * double(i) / kRate;
        re += w * v[from + i] * std::cos(a);
        im += w * v[from + i] * std::sin(a);
    }
    return std::hypot(re, im) / double(n);
}

// The strongest tone between `lo` and `hi` Hz in the last `n` samples.
double peakBetween(const std::vector<float>& v, std::size_t n, double lo, double hi) {
    double best = lo, bestMag = -1;
    for (double hz = lo; hz <= hi; hz += 1) {
        const double m = magnitudeAt(v, n, hz);
        if (m > bestMag) {
            bestMag = m;
            best = hz;
        }
    }
    return best;
}

class DriveSoundsLoopback : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SET();
        cwd = std::make_unique<rvtest::ScopedCwd>(generated().root());
    }
    std::unique_ptr<rvtest::ScopedCwd> cwd;
};

TEST_F(DriveSoundsLoopback, MotorCompressorAndTunnelOnTheLocalLine) {
    HeadlessDrive d(1, false, HeadlessDrive::Output::Loopback);  // Train2 on the local line
    ASSERT_EQ(d.vehicle().Engine_Type, 1) << "an electric train with its motor sounds";
    ASSERT_GT(d.vehicle().MotorSoundCount, 0);
    d.start();
    rv::DriveState& s = d.state();
    // Wait for the doors to shut at the departure time, listening all along.
    // Wait for the departure time, listening all along; on this one-man line
    // the driver shuts the doors.
    for (int i = 0; i < 1800 && !s.StationDone[0]; ++i) d.advanceHeard(100);
    if (d.route().OneMan == 1 && s.DoorsOpen) d.typeKey('d');
    for (int i = 0; i < 200 && s.DoorsOpen; ++i) d.advanceHeard(100);
    ASSERT_FALSE(s.DoorsOpen) << "the doors never shut: done " << s.StationDone[0] << " departed " << s.DepartureDone[0]
                              << " opening " << s.DoorOpening << " clock " << s.TickCount << " departure "
                              << d.route().StationTable[0].DepartureTime << " close "
                              << d.route().StationTable[0].DoorCloseTime << " door sound "
                              << d.channel(d.vehicle().Sounds.Sound_DoorClose)->GetStatus() << " ticks " << d.displayTicks();
    d.typeKey('5');

    // Through the tunnel at the filming speed: its rumble plays inside and
    // stops after it.
    const rv::RouteSoundData* rumble = nullptr;
    for (int i = 0; i < d.route().RouteSoundCount; ++i)
        if (d.route().RouteSoundTable[static_cast<std::size_t>(i)].PlayType == 1) rumble = &d.route().RouteSoundTable[static_cast<std::size_t>(i)];
    ASSERT_NE(rumble, nullptr);
    const int channel = d.vehicle().DriveSoundCount + rumble->Sound;
    {
        std::lock_guard g(rv::driveMutex());
        s.VideoSpeedMode = true;
        s.FramePos = rumble->Start - 30;
    }
    std::vector<double> inside, after;
    std::vector<float> heard;
    for (int i = 0; i < 3000 && s.FramePos < rumble->End + 200; ++i) {
        // 0.2 s of sound: the last 6 frames at the filming speed.
        heard = d.advanceHeard(200);
        const std::int32_t f = s.FramePos;
        const double m = magnitudeAt(heard, 4410, kTunnelTone);
        if (f > rumble->Start + 10 && f < rumble->End - 4) {
            inside.push_back(m);
            EXPECT_NE(d.channel(channel)->GetStatus(), 0u) << "frame " << f;
        }
        if (f > rumble->End + 12) {
            after.push_back(m);
            EXPECT_EQ(d.channel(channel)->GetStatus(), 0u) << "frame " << f;
        }
    }
    ASSERT_FALSE(inside.empty());
    ASSERT_FALSE(after.empty());
    double in = 0, out = 0;
    for (double m : inside) in += m / double(inside.size());
    for (double m : after) out += m / double(after.size());
    EXPECT_GT(in, 3 * out) << "45 Hz inside " << in << ", after " << out;

    // Stopped again, then off from a stand under power.
    {
        std::lock_guard g(rv::driveMutex());
        s.VideoSpeedMode = false;
    }
    for (int i = 0; i < 20 && s.BrakeHandle > -(d.vehicle().Brake - 1); ++i) d.typeKey('2');
    for (int i = 0; i < 600 && !rv::atStandstill(s.Speed); ++i) d.advanceHeard(100);
    ASSERT_TRUE(rv::atStandstill(s.Speed));
    // At the filming speed the train may have run past a red signal: the
    // driver resets the emergency brake before starting again.
    if (s.SafetyEmergency) {
        d.typeKey('0');
        d.typeKey('r');
    }
    ASSERT_FALSE(s.SafetyEmergency);
    d.typeKey('5');
    for (int i = 0; i < 20 && s.PowerHandle < 4; ++i) d.typeKey('8');

    // Speeding up: the rendered motor tone follows the speed.
    std::vector<double> heardTones;
    for (double target : {12.0, 24.0, 36.0, 48.0}) {
        for (int i = 0; i < 600 && rv::fixedToReal(s.Speed) < target; ++i) heard = d.advanceHeard(100);
        ASSERT_GE(rv::fixedToReal(s.Speed), target) << "the train did not reach " << target << " km/h";
        heard = d.advanceHeard(200);
        rv::TDDSDChannel* motor = d.channel(rv::kMotorSoundChannel);
        const double rate = double(motor->Frequency) / motor->BaseFrequency;
        // Near the tone the motor's rate gives (the brake motor's tone lies
        // a fifth of it lower, the melodies and voices elsewhere).
        const double tone = peakBetween(heard, 4410, kMotorTone * rate * 0.85, kMotorTone * rate * 1.15);
        SCOPED_TRACE(target);
        EXPECT_NEAR(tone, kMotorTone * rate, kMotorTone * rate * 0.04) << "at " << rv::fixedToReal(s.Speed) << " km/h";
        heardTones.push_back(tone);
    }
    for (std::size_t i = 1; i < heardTones.size(); ++i) EXPECT_GT(heardTones[i], heardTones[i - 1] * 1.1);

    // The reservoir falls below the low pressure: the compressor is heard.
    const double quiet = magnitudeAt(d.advanceHeard(500), 11025, kCompressorTone);
    {
        std::lock_guard g(rv::driveMutex());
        s.PressMR = static_cast<rv::Fixed>(d.vehicle().LowAirPress - 1) * rv::kFixedScale;
    }
    const double running = magnitudeAt(d.advanceHeard(1000), 11025, kCompressorTone);
    EXPECT_TRUE(s.CompressorRunning);
    EXPECT_GT(running, 4 * quiet) << "60 Hz before " << quiet << ", running " << running;

    EXPECT_TRUE(d.failedDisplaySteps().empty());
}

}  // namespace
