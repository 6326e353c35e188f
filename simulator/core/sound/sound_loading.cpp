/*
 * Creates the wave data a drive names and binds it to the sound component's channels.
 * loadDriveSounds clamps each count to its file list, creates every table's waves, then binds
 * drive, route and motor waves to channels 0 to d - 1, d to d + s - 1 and kMotorSoundChannel + n.
 * It then resets the gains and stops the channels it covers. Call-out and other waves are created
 * but not bound here. The slot tables and gains live in function-local statics reached through
 * driveWaves() and motorSoundGains().
 */
#include "simulator/core/sound/sound_loading.h"

#include <QtGlobal>
#include <algorithm>
#include <set>
#include <string>

#include "platform/paths.h"
#include "platform/text.h"
#include "simulator/core/files/keyed_file.h"
#include "simulator/core/files/text_file.h"

namespace rv {
namespace {

using Slots = std::vector<std::unique_ptr<TDDSDWaveData>>;

// A count from a data file, kept within its table.
std::int32_t within(std::int32_t count, std::size_t table) {
    return std::clamp<std::int32_t>(count, 0, static_cast<std::int32_t>(table));
}

// The names of the sounds that did not load, each said once in the log.
using Unloaded = std::set<std::string>;

void create(TDDSD& ddsd, Slots& waves, std::size_t slot, const std::string& file, Unloaded& unloaded) {
    // The slot is made to exist before the empty-name test, so an unnamed file leaves a null slot
    // and binding it attaches no wave.
    if (waves.size() <= slot) waves.resize(slot + 1);
    if (file.empty()) return;
    waves[slot] = std::make_unique<TDDSDWaveData>(&ddsd, file);
    if (waves[slot]->SoundBuffer || unloaded.contains(file)) return;
    // The drive stays silent about it (the component reports nothing): the log says why.
    std::string why = missingOrUnreadableReason(resolveDataPath(file));
    // When the file checks give no reason but a sound device exists, the file is there yet gave no
    // buffer. Without a device, only a missing or unreadable file is logged.
    if (why.empty() && ddsd.SoundDevice) why = "not a WAV file that loads";
    if (why.empty()) return;
    unloaded.insert(file);
    qWarning("sound %s: not loaded: %s", cp932ToUtf8(file).c_str(), why.c_str());
}

TDDSDWaveData* at(const Slots& waves, std::size_t slot) {
    return slot < waves.size() ? waves[slot].get() : nullptr;
}

void bind(TDDSD& ddsd, std::int32_t channel, TDDSDWaveData* wave, std::int32_t d, std::int32_t s, std::int32_t m) {
    TDDSDChannel* ch = ddsd.GetChannel(channel);
    // GetChannel gives null for a channel beyond the list. The load is then ended by
    // DataCheckError after the counts are logged.
    if (!ch) {
        qWarning("sounds: %d drive sounds ([DriveSound] of the vehicle file) and %d route sounds ([SoundData] of the "
                 "route file) take channels 0 to %d, %d motor sounds ([MotorSound]) channels %d to %d: channel %d "
                 "is beyond the %zu channels",
                 d, s, d + s - 1, m, kMotorSoundChannel, kMotorSoundChannel + m - 1, channel, ddsd.Channels.size());
        throw DataCheckError(utf8ToCp932(kTooManySoundsMessage));
    }
    ch->SetWaveData(wave);
}

// Stops channels first..last-1 that the component has.
void stopRange(TDDSD& ddsd, std::int64_t first, std::int64_t last) {
    // The range is clamped to 0 and to the component's channel count, so counts from data files
    // never index past the list.
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(ddsd.Channels.size()));
    for (std::int64_t n = std::max<std::int64_t>(first, 0); n < last; ++n)
        ddsd.Channels[static_cast<std::size_t>(n)]->Stop();
}

}  // namespace

void DriveWaveSlots::clear() {
    DriveWaves.clear();
    SoundDataWaves.clear();
    KankoWaves.clear();
    OtherWaves.clear();
    MotorWaves.clear();
}

DriveWaveSlots& driveWaves() {
    static DriveWaveSlots s;
    return s;
}

MotorSoundGains& motorSoundGains() {
    static MotorSoundGains g;
    return g;
}

void loadDriveSounds(TDDSD& ddsd, const VehicleData& vehicle, const RouteData& route,
                     DriveWaveSlots& waves, MotorSoundGains& gains,
                     const std::function<void(std::string_view)>& progress) {
    const std::int32_t d = within(vehicle.DriveSoundCount, vehicle.DriveSoundFiles.size());
    const std::int32_t s = within(route.SoundDataCount, route.SoundDataFiles.size());
    const std::int32_t k = within(route.KankoCount, route.KankoTable.size());
    const std::int32_t others = within(route.OtherImageCount, route.OtherSoundFiles.size());
    const std::int32_t m = within(vehicle.MotorSoundCount, vehicle.MotorSoundTable.size());

    // Clearing first drops every wave of the previous drive before the new ones are created.
    waves.clear();
    Unloaded unloaded;
    if (progress) progress("DirectSoundオブジェクトを作成しています");
    for (std::int32_t i = 0; i < d; ++i) create(ddsd, waves.DriveWaves, i, vehicle.DriveSoundFiles[i], unloaded);
    for (std::int32_t j = 0; j < s; ++j) create(ddsd, waves.SoundDataWaves, j, route.SoundDataFiles[j], unloaded);
    for (std::size_t n = 0; n < route.KankoSound1Files.size(); ++n)
        create(ddsd, waves.KankoWaves, n, route.KankoSound1Files[n], unloaded);
    // Clips from "[KankoSound2]" take waves 18.. (their names replace the
    // fixed list's empty ones there).
    for (std::int32_t n = kFixedKankoClips; n < k; ++n) {
        // The reset comes before create, so a row with no file name leaves the slot null instead
        // of keeping the fixed list's wave; create returns after resizing when the name is empty.
        if (static_cast<std::size_t>(n) < waves.KankoWaves.size()) waves.KankoWaves[n].reset();
        create(ddsd, waves.KankoWaves, n, route.KankoTable[n].WaveFile, unloaded);
    }
    for (std::int32_t n = 0; n < others; ++n) create(ddsd, waves.OtherWaves, n, route.OtherSoundFiles[n], unloaded);
    for (std::int32_t n = 0; n < m; ++n)
        create(ddsd, waves.MotorWaves, n, vehicle.MotorSoundTable[n].WaveFile, unloaded);

    if (progress) progress("サウンドを読み込んでいます");
    // Binding starts only after every wave has been created. A channel error thrown here leaves
    // the waves created but not all bound.
    for (std::int32_t i = 0; i < d; ++i) bind(ddsd, i, at(waves.DriveWaves, i), d, s, m);
    for (std::int32_t j = 0; j < s; ++j) bind(ddsd, d + j, at(waves.SoundDataWaves, j), d, s, m);
    for (std::int32_t n = 0; n < m; ++n) bind(ddsd, kMotorSoundChannel + n, at(waves.MotorWaves, n), d, s, m);

    // The running sounds ramp from these values of 1: the motor gains rise toward 100 and 101, and
    // the engine volume rises from 1 in steps of 5.
    gains.MotorSpeedFactor.fill(1.0L);
    gains.MotorKindGain.fill(1.0L);
    gains.MotorMasterGain = 1.0L;
    gains.EngineVolume = 1.0L;

    // Example: with 5 drive sounds, 3 route sounds and 20 call-out rows, channels 0 to 27 are
    // stopped.
    stopRange(ddsd, 0, std::int64_t{d} + s + k);
    stopRange(ddsd, kMotorSoundChannel, std::int64_t{kMotorSoundChannel} + m);
}

}  // namespace rv
