/*
 * Holds the format, volume and frequency checks shared by the sound backends, and chooses what
 * createDevice builds: the factory installed with setDeviceFactory when one is set, otherwise the
 * OpenAL backend.
 */
#include "platform/dsound.h"

#include "platform/sound/openal.h"

#include <utility>

namespace rv::ds {
namespace {

DeviceFactory& factory() {
    static DeviceFactory f;
    return f;
}

}  // namespace

bool isPlayableFormat(const WaveFormat& f) {
    if (f.formatTag != kFormatPcm) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    // A block must be exactly one frame: 16-bit stereo needs 2 * (16 / 8) = 4, so a blockAlign of
    // 2 or 8 is refused.
    if (f.blockAlign != f.channels * (f.bitsPerSample / 8)) return false;
    return f.samplesPerSec >= kMinFrequency && f.samplesPerSec <= kMaxFrequency;
}

Result checkVolume(std::int32_t hundredthsDb) {
    return hundredthsDb < kVolumeMin || hundredthsDb > kVolumeMax ? kErrInvalidParam : kOk;
}

Result resolveFrequency(std::uint32_t hz, std::uint32_t ownRate, std::uint32_t& out) {
    if (hz == kFrequencyOriginal) {
        out = ownRate;
        return kOk;
    }
    if (hz < kMinFrequency || hz > kMaxFrequency) return kErrInvalidParam;
    out = hz;
    return kOk;
}

Result createDevice(std::unique_ptr<SoundDevice>& out) {
    // Emptied first, so a caller never finds an earlier device in out.
    out.reset();
    if (factory()) return factory()(out);
    return openal::createDevice(out);
}

void setDeviceFactory(DeviceFactory f) { factory() = std::move(f); }

}  // namespace rv::ds
