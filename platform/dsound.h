#pragma once
// The sound device layer: a device, sound buffers and their duplicates, each
// call returning a result code (0 success, failures with the top bit set).
//
// The layer emulates what the sound component relies on, whatever backend
// plays the sound:
// - volume in hundredths of a decibel, 0 full and -10000 silent; other values
//   are refused and the buffer keeps its volume;
// - frequency in Hz within kMinFrequency..kMaxFrequency, 0 meaning the
//   buffer's own rate; other values are refused and the buffer keeps its rate;
// - Stop keeps the play position; Play continues from it;
// - status: kStatusPlaying, plus kStatusLooping for a looping buffer;
// - a duplicate shares the samples of its original, starts at the original's
//   frequency and full volume, and has its own position, volume and rate.
//
// Backends: OpenAL Soft (platform/sound/openal.h, the default), a null device
// where none opens (platform/sound/null.h) and a scripted device for tests
// (platform/fakes/dsound_scripted.h). Every call comes from the main thread.
#include <cstdint>
#include <functional>
#include <memory>

namespace rv::ds {

using Result = std::int32_t;

constexpr Result kOk = 0;
// Our own failure codes; the top bit is set in every one.
constexpr Result kErrGeneric = static_cast<Result>(0x8A5D0001u);
constexpr Result kErrInvalidParam = static_cast<Result>(0x8A5D0002u);
constexpr Result kErrBadFormat = static_cast<Result>(0x8A5D0003u);
constexpr Result kErrOutOfMemory = static_cast<Result>(0x8A5D0004u);
constexpr Result kErrNoDevice = static_cast<Result>(0x8A5D0005u);
constexpr Result kErrUnsupported = static_cast<Result>(0x8A5D0006u);
constexpr Result kErrNotLocked = static_cast<Result>(0x8A5D0007u);

inline bool failed(Result r) { return r < 0; }

// Buffer description flags.
constexpr std::uint32_t kBufferPrimary = 1;
constexpr std::uint32_t kBufferStatic = 2;
constexpr std::uint32_t kBufferCtrl3D = 16;
constexpr std::uint32_t kBufferCtrlFrequency = 32;
constexpr std::uint32_t kBufferCtrlPan = 64;
constexpr std::uint32_t kBufferCtrlVolume = 128;
constexpr std::uint32_t kBufferStickyFocus = 16384;

// Play flags.
constexpr std::uint32_t kPlayLooping = 1;

// Status flags.
constexpr std::uint32_t kStatusPlaying = 1;
constexpr std::uint32_t kStatusBufferLost = 2;
constexpr std::uint32_t kStatusLooping = 4;

// Cooperative levels.
constexpr std::uint32_t kLevelNormal = 1;
constexpr std::uint32_t kLevelPriority = 2;

constexpr std::int32_t kVolumeMax = 0;
constexpr std::int32_t kVolumeMin = -10000;
constexpr std::uint32_t kFrequencyOriginal = 0;
constexpr std::uint32_t kMinFrequency = 100;
constexpr std::uint32_t kMaxFrequency = 100000;

constexpr std::uint16_t kFormatPcm = 1;

// A PCM wave format, the 18-byte record of a WAV file's "fmt " chunk.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
};

// True for what the layer plays: PCM, 1 or 2 channels, 8 or 16 bits, a block
// alignment that matches, a rate within the frequency range.
bool isPlayableFormat(const WaveFormat& f);

// The refusals every backend makes. checkVolume: kOk for -10000..0.
// resolveFrequency: the rate to play at for a requested frequency (0 gives
// the buffer's own rate), or kErrInvalidParam out of range.
Result checkVolume(std::int32_t hundredthsDb);
Result resolveFrequency(std::uint32_t hz, std::uint32_t ownRate, std::uint32_t& out);

struct BufferDesc {
    std::uint32_t size = 20;
    std::uint32_t flags = 0;
    std::uint32_t bufferBytes = 0;
    const WaveFormat* format = nullptr;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

// 3-D parameters of one buffer (64 bytes on the wire).
struct Buffer3DParams {
    std::uint32_t size = 64;
    Vector3 position;
    Vector3 velocity;
    std::uint32_t insideConeAngle = 360;
    std::uint32_t outsideConeAngle = 360;
    Vector3 coneOrientation{0, 0, 1.0f};
    std::int32_t coneOutsideVolume = 0;
    float minDistance = 5.0f;
    float maxDistance = 100.0f;
    std::uint32_t mode = 0;
};

// 3-D parameters of the listener (64 bytes on the wire).
struct ListenerParams {
    std::uint32_t size = 64;
    Vector3 position;
    Vector3 velocity;
    Vector3 front{0, 0, 1.0f};
    Vector3 top{0, 1.0f, 0};
    float distanceFactor = 1.0f;
    float rolloffFactor = 1.0f;
    float dopplerFactor = 1.0f;
};

class Sound3DBuffer {
public:
    virtual ~Sound3DBuffer() = default;
    virtual Result getAllParameters(Buffer3DParams& out) = 0;
    virtual Result setAllParameters(const Buffer3DParams& p) = 0;
};

class Sound3DListener {
public:
    virtual ~Sound3DListener() = default;
    virtual Result setAllParameters(const ListenerParams& p) = 0;
};

class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    // Primary buffer only: the output format.
    virtual Result setFormat(const WaveFormat& f) = 0;
    virtual Result setCurrentPosition(std::uint32_t byteOffset) = 0;
    virtual Result play(std::uint32_t flags) = 0;
    virtual Result stop() = 0;
    virtual Result setFrequency(std::uint32_t hz) = 0;
    virtual Result setVolume(std::int32_t hundredthsDb) = 0;
    virtual Result getStatus(std::uint32_t& status) = 0;
    // Static buffers: the whole range comes back as the first region; the
    // second region is always empty.
    virtual Result lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* n1,
                        void** p2, std::uint32_t* n2) = 0;
    virtual Result unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2) = 0;
    virtual Result query3DBuffer(std::unique_ptr<Sound3DBuffer>& out) = 0;
    virtual Result queryListener(std::unique_ptr<Sound3DListener>& out) = 0;
};

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    virtual Result setCooperativeLevel(const void* window, std::uint32_t level) = 0;
    virtual Result createSoundBuffer(const BufferDesc& desc, std::unique_ptr<SoundBuffer>& out) = 0;
    // `original` may be null (an empty wave): the duplicate then fails.
    virtual Result duplicateSoundBuffer(SoundBuffer* original,
                                        std::unique_ptr<SoundBuffer>& out) = 0;
};

// Gives up an interface. Every interface of this layer has one owner, so no
// reference remains: the count handed back is 0.
template <class T>
std::uint32_t release(std::unique_ptr<T>& p) {
    p.reset();
    return 0;
}

// Creates the default sound device of the current backend.
Result createDevice(std::unique_ptr<SoundDevice>& out);

// Replaces the backend that createDevice uses; an empty factory restores the
// OpenAL backend. For tests.
using DeviceFactory = std::function<Result(std::unique_ptr<SoundDevice>&)>;
void setDeviceFactory(DeviceFactory factory);

}  // namespace rv::ds
