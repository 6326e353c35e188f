/*
 * Called on each display tick, these functions set the volume and rate of groups of vehicle
 * channels from the drive state's speed, notches, brake-cylinder pressure, gear and doors. Motor
 * and engine loudness move one fixed step per call through the shared MotorSoundGains. The engine
 * revolutions move the same way through DriveState.EngineRpm, so how fast they change depends on
 * how often the tick runs.
 */
#include "simulator/core/sound/running_sounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "components/ddsd.h"
#include "simulator/core/numeric.h"
#include "simulator/core/sound/channels.h"
#include "simulator/core/sound/sound_loading.h"

namespace rv {
namespace {

constexpr std::int32_t kBandLimit = 120;        // km/h from which the bands keep their state
constexpr std::int32_t kSqueakStop = -5000;

// A recorded volume lowered by `step`, kept to the 32-bit range.
std::int32_t lowered(std::int32_t volume, std::int32_t step) {
    // The subtraction is done in 64 bits and floored at the int32 minimum, so a volume near that
    // limit cannot overflow.
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(static_cast<std::int64_t>(volume) - step, std::numeric_limits<std::int32_t>::min()));
}

}  // namespace

void squeakBrakes(DriveContext& c, DisplayValues&) {
    const DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    TDDSDChannel* ch = soundChannel(c.Sound, v.Sounds.Sound_squeak);
    if (!ch) return;
    const long double speed = std::fabs(fixedToReal(s.Speed));
    const bool braking = s.BrakeNotch < 0;
    // The squeak restarts only when the channel is idle; restarting a running loop on every tick
    // would cut it off.
    if (braking && 3 < speed && speed < v.Lose_elec && channelIdle(ch)) restartLoop(ch);
    auto fade = [&](std::int32_t step) {
        // The fade works from the channel's recorded volume. Example: from 0 with step 100, the
        // volume reaches -5000 after 50 calls, which is not below the limit, and the channel stops
        // on the 51st call at -5100.
        ch->SetVolume(lowered(ch->Volume, step));
        if (ch->Volume < kSqueakStop) ch->Stop();
    };
    if (s.BrakeNotch == 0 || speed >= 45) fade(100);
    // Both fades can apply in one call: below 1 km/h with the brake released, the volume falls by
    // 1100 per call.
    if (speed < 1) fade(1000);
    const long double p = fixedToReal(s.PressBC);
    // This runs after the fades, so while braking between 1 km/h and Lose_elec it overrides them
    // with -250000 / p. Example: pressure 500 gives -500 and 250 gives -1000, so higher pressure
    // is louder.
    if (braking && 1 < speed && speed < v.Lose_elec && p > 0) ch->SetVolume(roundToInt32(500 / p * -500));
}

void playDriveSounds(DriveContext& c, DisplayValues&) {
    // Example: 47 km/h gives n = 47, b = 4 and r = 7. Band 4 plays at volumeOfPercent(30) = -1046
    // and band 5 at volumeOfPercent(70) = -310. With r = 0, band b is at 0 and band b + 1 at 1
    // percent, which is -4000.
    const std::int64_t n = std::llabs(roundHalfEven(fixedToReal(c.State.Speed)));
    if (n >= kBandLimit) return;
    const std::int64_t b = n / 10, r = n % 10;
    // With fewer than 13 drive sounds the higher band numbers would be the
    // route's channels: those are left alone.
    auto band = [&](std::int64_t k) {
        return k < c.Vehicle.DriveSoundCount ? soundChannel(c.Sound, k) : nullptr;
    };
    if (n > 10 && !channelIdle(band(b - 1))) stopChannel(band(b - 1));
    // Because n < 110, b + 2 is at most 12, so at most bands 0 to 12 are ever touched.
    if (n < 110 && !channelIdle(band(b + 2))) stopChannel(band(b + 2));
    if (channelIdle(band(b))) restartLoop(band(b));
    if (channelIdle(band(b + 1))) restartLoop(band(b + 1));
    setVolume(band(b), volumeOfPercent(static_cast<long double>(100 - 10 * r)));
    setVolume(band(b + 1), volumeOfPercent(r == 0 ? 1.0L : static_cast<long double>(10 * r)));
}

void playMotorSounds(DriveContext& c, DisplayValues&) {
    const DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    MotorSoundGains& g = motorSoundGains();
    const long double speed = fixedToReal(s.Speed);
    const std::int32_t count = std::clamp<std::int32_t>(v.MotorSoundCount, 0, kMotorSoundRows);
    for (std::int32_t i = 0; i < count; ++i) {
        const MotorSoundData& m = v.MotorSoundTable[static_cast<std::size_t>(i)];
        long double& factor = g.MotorSpeedFactor[static_cast<std::size_t>(i)];
        long double& kind = g.MotorKindGain[static_cast<std::size_t>(i)];
        if (m.SpeedLow < speed && speed < m.SpeedHigh) {
            // Example: with a range of 20 to 60 km/h at 30 km/h, t = 0.25, so the rate is a
            // quarter of the way from RateLow to RateHigh. Outside the range the rate is left as
            // it was and the factor is 1.
            const long double t = (speed - m.SpeedLow) / (m.SpeedHigh - m.SpeedLow);
            setRate(soundChannel(c.Sound, kMotorSoundChannel + i), m.RateLow + (m.RateHigh - m.RateLow) * t);
            factor = m.VolumeLow + (m.VolumeHigh - m.VolumeLow) * t;
        } else {
            factor = 1.0L;
        }
        // Kind 2 is always at 100; kind 0 needs power and kind 1 needs braking. Otherwise the gain
        // drops by 10 per call and stops at 10, since 20 becomes 10 and 10 is not above 16. A gain
        // still at its starting value of 1 stays at 1.
        if (m.Kind == 2 || (m.Kind == 0 && s.PowerNotch > 0) || (m.Kind == 1 && s.BrakeNotch < 0))
            kind = 100;
        else if (kind > 16)
            kind -= 10;
    }
    const bool notch = s.PowerNotch != 0 || s.BrakeNotch != 0;
    // From 1, the master gain goes 21, 41, 61, 81, 101 and holds at 101. Without a notch it falls
    // by 10 until it reaches 11.
    if (notch && g.MotorMasterGain < 85) g.MotorMasterGain += 20;
    if (!notch && g.MotorMasterGain > 15) g.MotorMasterGain -= 10;
    for (std::int32_t i = 0; i < count; ++i) {
        long double& factor = g.MotorSpeedFactor[static_cast<std::size_t>(i)];
        if (factor < 1) factor = 1;
        TDDSDChannel* ch = soundChannel(c.Sound, kMotorSoundChannel + i);
        const long double product = factor * g.MotorKindGain[static_cast<std::size_t>(i)] * g.MotorMasterGain;
        // Example: factor 1, kind gain 100 and master gain 101 give 10100 / 1000000 = 0.0101, so
        // the volume is round(2000 x log10 0.0101) = -3991.
        setVolume(ch, roundToInt32(2000 * std::log10(product / 1000000)));
        if (channelIdle(ch)) restartLoop(ch);
    }
}

void playEngineSound(DriveContext& c, DisplayValues&) {
    DriveState& s = c.State;
    const VehicleData& v = c.Vehicle;
    if (v.Engine_Type != 0) return;
    MotorSoundGains& g = motorSoundGains();
    TDDSDChannel* e1 = soundChannel(c.Sound, v.Sounds.EngineSound[0]);
    TDDSDChannel* e2 = soundChannel(c.Sound, v.Sounds.EngineSound[1]);
    TDDSDChannel* e3 = soundChannel(c.Sound, v.Sounds.EngineSound[2]);
    // When the loop for the current door state is idle, both loops are stopped and that one
    // restarts. Opening or closing the doors therefore swaps the loop once the new one is found
    // idle.
    TDDSDChannel* background = s.DoorsOpen ? e3 : e2;
    if (background && channelIdle(background)) {
        stopChannel(e2);
        stopChannel(e3);
        restartLoop(background);
    }
    if (s.PowerNotch != 0 && !s.GearShifting) {
        // The notch sets the highest revolutions allowed. Example: Power 5 at notch 5 gives 50 / 5
        // x 5 + 50 = 100.
        const long double ceiling = divide(50.0L, v.Power) * s.PowerNotch + 50;
        if (g.EngineVolume < 95) g.EngineVolume += 5;
        // The gear's speed range; a gear the table lacks, or a range of no
        // width, gives no rise with the speed.
        const bool known = s.GearNow >= 0 && s.GearNow < std::min(v.EngineCount, kEngineRows);
        const EngineData row = known ? v.EngineTable[static_cast<std::size_t>(s.GearNow)] : EngineData{};
        const bool ranged = known && row.S2 != row.S0;
        const long double within =
            ranged ? (fixedToReal(s.Speed) - row.S0) / static_cast<long double>(row.S2 - row.S0) : 0;
        if (s.GearNow == 0) {
            // In gear 0 the revolutions can rise twice in one call, by 8 in total. The second rise
            // needs a ranged gear and a value below a target that grows with the speed within the
            // gear.
            if (s.EngineRpm < 96 && s.EngineRpm < ceiling) s.EngineRpm += 4;
            if (ranged && s.EngineRpm < 96 * (0.5L + 0.5L * within) && s.EngineRpm < ceiling) s.EngineRpm += 4;
        } else if (ranged && s.EngineRpm < 96 * (0.7L + 0.3L * within)) {
            s.EngineRpm += 4;
        }
    } else {
        if (g.EngineVolume > 3) g.EngineVolume -= 3;
        // At idle the revolutions fall by 2 per call and settle once they reach 50 or less.
        if (s.EngineRpm > 50) s.EngineRpm -= 2;
    }
    // EngineVolume rises by 5 and falls by 3 only while above 3, so it stays above 0 if it starts
    // above 0, and volumeOfPercent never throws here.
    setVolume(e1, volumeOfPercent(g.EngineVolume));
    if (channelIdle(e1)) restartLoop(e1);
    // Example: 50 revolutions give a rate of 0.75 and 96 give 0.98.
    setRate(e1, s.EngineRpm / 200 + 0.5L);
}

}  // namespace rv
