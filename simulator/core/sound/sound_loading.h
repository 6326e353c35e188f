#pragma once
// The sounds of a drive: one wave object per WAV file that the vehicle and
// route files name, and the channel plan of the driving form's sound
// component (256 channels):
//   0 .. D-1           drive sounds, in "[DriveSound]" order (the vehicle's
//                      sound keys are channel numbers of this plan)
//   D .. D+S-1         the route's sounds; route sound n plays on D + n
//   240 .. 240+M-1     motor sounds
//   254                the driver's call-outs (clips bound when they play)
//   255                the commentary sound
// Call-out clips and board sounds are loaded but not bound.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "components/ddsd.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/vehicle_data.h"

namespace rv {

constexpr std::int32_t kMotorSoundChannel = 240;
constexpr std::int32_t kKankoChannel = 254;
constexpr std::int32_t kCommentaryChannel = 255;

// The wave objects of the current drive, by slot; an empty slot has none.
// Program-wide; each drive's load starts with every slot empty.
struct DriveWaveSlots {
    std::vector<std::unique_ptr<TDDSDWaveData>> DriveWaves;      // slot i: "[DriveSound]" line i
    std::vector<std::unique_ptr<TDDSDWaveData>> SoundDataWaves;  // slot j: "[SoundData]" line j
    std::vector<std::unique_ptr<TDDSDWaveData>> KankoWaves;      // call-out clip n
    std::vector<std::unique_ptr<TDDSDWaveData>> OtherWaves;      // board sound of picture n
    std::vector<std::unique_ptr<TDDSDWaveData>> MotorWaves;      // "[MotorSound]" row k

    // Frees every wave of every slot.
    void clear();
};

DriveWaveSlots& driveWaves();

// Gains of the running sounds that a load resets to 1.0.
struct MotorSoundGains {
    std::array<long double, kMotorSoundRows> MotorSpeedFactor{};
    std::array<long double, kMotorSoundRows> MotorKindGain{};
    long double MotorMasterGain = 0;
    long double EngineVolume = 0;
};

MotorSoundGains& motorSoundGains();

// The message of a drive with more sounds than channels.
constexpr const char* kTooManySoundsMessage =
    "DirectSoundの割り当てに失敗しました。256チャンネルを超えています。";

// Creates the drive's waves in `ddsd` (a silent component gives empty ones)
// and binds drive, route and motor sounds to their channels, then resets the
// motor gains and stops the drive's channels. `progress` gets the status
// texts (UTF-8). A bound channel number the component does not have throws
// DataCheckError with kTooManySoundsMessage (the log gives the counts). WAV
// files that do not load leave their sounds silent; the log names each once
// and says why (not there, with the path looked for; unreadable; a folder;
// not a WAV file that loads). Frees the previous drive's waves first.
void loadDriveSounds(TDDSD& ddsd, const VehicleData& vehicle, const RouteData& route,
                     DriveWaveSlots& waves, MotorSoundGains& gains,
                     const std::function<void(std::string_view)>& progress = {});

}  // namespace rv
