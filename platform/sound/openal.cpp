/*
 * Drives OpenAL Soft: acquire opens one device and context on first use and gives each sound
 * device a shared_ptr to it, while current keeps only a weak_ptr, so the device closes when the
 * last device, buffer, source or listener holding it is destroyed. A static buffer owns a Samples
 * (the AL buffer) and, once needed, a Voice (the AL source); duplicates share the Samples and get
 * their own Voice. Lock hands out staging memory that unlock uploads with alBufferData. The
 * primary buffer resets the device's output format and sets the listener gain. The loopback choice
 * is read only when the device is next opened.
 */
#include "platform/sound/openal.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace rv::ds::openal {
namespace {

// Defaults mean the system's default output; rate and channels are used only for loopback.
struct OutputChoice {
    bool loopback = false;
    int rate = 22050;
    int channels = 1;
};

OutputChoice& choice() {
    static OutputChoice c;
    return c;
}

// The process-wide device and context.
struct Context {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    // 0 leaves the frequency to OpenAL; attributes names a frequency only when this is positive or
    // the device is loopback.
    int rate = 0;
    int channels = 1;
    // The loopback render sample type: float until the primary buffer sets an 8- or 16-bit format.
    ALCenum type = ALC_FLOAT_SOFT;

    ~Context() {
        // The context is released and destroyed before the device it belongs to is closed.
        alcMakeContextCurrent(nullptr);
        if (context) alcDestroyContext(context);
        if (device) alcCloseDevice(device);
    }

    std::vector<ALCint> attributes() const {
        // 1024 - 64 = 960 mono sources plus 64 stereo ones fill kMaxSources.
        std::vector<ALCint> a{ALC_MONO_SOURCES, kMaxSources - 64, ALC_STEREO_SOURCES, 64};
        if (loopback) {
            // A loopback device must be told its frequency, channel layout and sample type; the
            // output limiter is turned off.
            a.insert(a.end(), {ALC_FREQUENCY, rate, ALC_FORMAT_CHANNELS_SOFT,
                               channels == 2 ? ALC_STEREO_SOFT : ALC_MONO_SOFT,
                               ALC_FORMAT_TYPE_SOFT, type, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
        } else if (rate > 0) {
            a.insert(a.end(), {ALC_FREQUENCY, rate});
        }
        // The attribute list ends with a zero.
        a.push_back(0);
        return a;
    }
};

std::weak_ptr<Context>& current() {
    static std::weak_ptr<Context> c;
    return c;
}

std::shared_ptr<Context> acquire() {
    // A device still held anywhere is joined rather than opened again.
    if (auto c = current().lock()) return c;
    auto c = std::make_shared<Context>();
    const OutputChoice& ch = choice();
    c->loopback = ch.loopback;
    if (ch.loopback) {
        c->rate = ch.rate;
        c->channels = ch.channels;
        c->device = alcLoopbackOpenDeviceSOFT(nullptr);
    } else {
        c->device = alcOpenDevice(nullptr);
    }
    // Returning here destroys c, whose destructor closes whatever was opened; current stays
    // expired, so the next call tries again.
    if (!c->device) return nullptr;
    auto attrs = c->attributes();
    c->context = alcCreateContext(c->device, attrs.data());
    if (!c->context || !alcMakeContextCurrent(c->context)) return nullptr;
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    current() = c;
    return c;
}

// Relies on isPlayableFormat having allowed only 1 or 2 channels of 8 or 16 bits.
ALenum alFormat(const WaveFormat& f) {
    if (f.channels == 1) return f.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return f.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

float gainOf(std::int32_t hundredthsDb) {
    if (hundredthsDb <= kVolumeMin) return 0.0f;
    // Hundredths of a decibel over 2000 is decibels over 20: -600 gives 10^-0.3, about 0.5;
    // kVolumeMin and below are silent.
    return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

// One AL buffer holding the samples of a static buffer and its duplicates.
struct Samples {
    std::shared_ptr<Context> ctx;
    ALuint id = 0;
    bool filled = false;  // has had data; an unfilled buffer plays as silence
    ~Samples() {
        // Id 0 marks a buffer that was never generated.
        if (id) alDeleteBuffers(1, &id);
    }
};

// One AL source: the voice of a buffer or duplicate. The buffer's 3-D
// interface shares it.
struct Voice {
    // Keeps the context alive as long as the source exists.
    std::shared_ptr<Context> ctx;
    // The destructor body detaches and deletes the source before members are destroyed, so the AL
    // buffer is never deleted while a source still uses it.
    std::shared_ptr<Samples> samples;  // released after the source
    ALuint id = 0;
    Buffer3DParams params3d;
    ~Voice() {
        if (id) {
            alSourceStop(id);
            // The buffer is detached and the source stopped before the source is deleted.
            alSourcei(id, AL_BUFFER, 0);
            alDeleteSources(1, &id);
        }
    }
    void apply3D() {
        const Buffer3DParams& p = params3d;
        // The listener's convention has +z ahead; OpenAL looks down -z.
        bool relative = p.mode != 0;
        // Any nonzero mode places the source relative to the listener.
        alSourcei(id, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
        if (p.mode == 2) {
            // Mode 2 pins the source at the listener whatever position holds.
            alSource3f(id, AL_POSITION, 0, 0, 0);
        } else {
            alSource3f(id, AL_POSITION, p.position.x, p.position.y, -p.position.z);
        }
        alSource3f(id, AL_VELOCITY, p.velocity.x, p.velocity.y, -p.velocity.z);
        alSource3f(id, AL_DIRECTION, p.coneOrientation.x, p.coneOrientation.y,
                   -p.coneOrientation.z);
        alSourcef(id, AL_CONE_INNER_ANGLE, static_cast<float>(p.insideConeAngle));
        alSourcef(id, AL_CONE_OUTER_ANGLE, static_cast<float>(p.outsideConeAngle));
        // The outside-cone volume converts to gain as buffer volumes do.
        alSourcef(id, AL_CONE_OUTER_GAIN, gainOf(p.coneOutsideVolume));
        alSourcef(id, AL_REFERENCE_DISTANCE, p.minDistance);
        alSourcef(id, AL_MAX_DISTANCE, p.maxDistance);
    }
};

bool valid3D(const Buffer3DParams& p) {
    // Angles must lie in 0..360 with inside no wider than outside (inside 90, outside 60 is
    // refused), distances must be positive and ordered, and mode at most 2.
    return p.size == 64 && p.insideConeAngle <= 360 && p.outsideConeAngle <= 360 &&
           p.insideConeAngle <= p.outsideConeAngle && checkVolume(p.coneOutsideVolume) == kOk &&
           p.minDistance > 0 && p.maxDistance >= p.minDistance && p.mode <= 2;
}

class Al3DBuffer final : public Sound3DBuffer {
public:
    // Shares the voice, so the source outlives the buffer while this interface is held.
    explicit Al3DBuffer(std::shared_ptr<Voice> v) : voice_(std::move(v)) {}
    Result getAllParameters(Buffer3DParams& out) override {
        out = voice_->params3d;
        return kOk;
    }
    Result setAllParameters(const Buffer3DParams& p) override {
        // Refused parameters leave the stored ones and the source unchanged.
        if (!valid3D(p)) return kErrInvalidParam;
        voice_->params3d = p;
        voice_->apply3D();
        return kOk;
    }

private:
    std::shared_ptr<Voice> voice_;
};

class AlListener final : public Sound3DListener {
public:
    explicit AlListener(std::shared_ptr<Context> c) : ctx_(std::move(c)) {}
    Result setAllParameters(const ListenerParams& p) override {
        if (p.size != 64 || p.distanceFactor <= 0 || p.rolloffFactor < 0 || p.dopplerFactor < 0)
            return kErrInvalidParam;
        // Applies to the listener of the current context; front and top become OpenAL's at/up
        // orientation pair, each with z negated.
        alListener3f(AL_POSITION, p.position.x, p.position.y, -p.position.z);
        alListener3f(AL_VELOCITY, p.velocity.x, p.velocity.y, -p.velocity.z);
        ALfloat orientation[6] = {p.front.x, p.front.y, -p.front.z, p.top.x, p.top.y, -p.top.z};
        alListenerfv(AL_ORIENTATION, orientation);
        alDopplerFactor(p.dopplerFactor);
        return kOk;
    }

private:
    std::shared_ptr<Context> ctx_;
};

class AlPrimary final : public SoundBuffer {
public:
    AlPrimary(std::shared_ptr<Context> c, std::uint32_t flags) : ctx_(std::move(c)), flags_(flags) {}

    // For the default output only the rate changes; a loopback device also takes the channel count
    // and an unsigned-byte or short sample type.
    Result setFormat(const WaveFormat& f) override {
        if (!isPlayableFormat(f)) return kErrBadFormat;
        Context& c = *ctx_;
        const int oldRate = c.rate, oldChannels = c.channels;
        const ALCenum oldType = c.type;
        c.rate = static_cast<int>(f.samplesPerSec);
        if (c.loopback) {
            c.channels = f.channels;
            c.type = f.bitsPerSample == 8 ? ALC_UNSIGNED_BYTE_SOFT : ALC_SHORT_SOFT;
        }
        auto attrs = c.attributes();
        // On failure the old values come back, so outputRate, outputChannels and renderLoopback
        // keep matching the device.
        if (!alcResetDeviceSOFT(c.device, attrs.data())) {
            c.rate = oldRate;
            c.channels = oldChannels;
            c.type = oldType;
            return kErrGeneric;
        }
        return kOk;
    }
    Result setCurrentPosition(std::uint32_t) override { return kErrUnsupported; }
    // Only looping play is accepted, and it starts nothing.
    Result play(std::uint32_t flags) override { return flags & kPlayLooping ? kOk : kErrInvalidParam; }
    Result stop() override { return kOk; }
    Result setFrequency(std::uint32_t) override { return kErrUnsupported; }
    Result setVolume(std::int32_t v) override {
        if (Result r = checkVolume(v); r != kOk) return r;
        // The listener gain scales every source in the context.
        alListenerf(AL_GAIN, gainOf(v));
        return kOk;
    }
    Result getStatus(std::uint32_t& status) override {
        status = 0;
        return kOk;
    }
    Result lock(std::uint32_t, std::uint32_t, void**, std::uint32_t*, void**, std::uint32_t*) override {
        return kErrUnsupported;
    }
    Result unlock(void*, std::uint32_t, void*, std::uint32_t) override { return kErrUnsupported; }
    Result query3DBuffer(std::unique_ptr<Sound3DBuffer>&) override { return kErrUnsupported; }
    Result queryListener(std::unique_ptr<Sound3DListener>& out) override {
        if (!(flags_ & kBufferCtrl3D)) return kErrUnsupported;
        out = std::make_unique<AlListener>(ctx_);
        return kOk;
    }

private:
    std::shared_ptr<Context> ctx_;
    std::uint32_t flags_;
};

class AlBuffer final : public SoundBuffer {
public:
    // The frequency starts at the format's own rate and the volume at 0, full gain.
    AlBuffer(std::shared_ptr<Context> c, std::uint32_t flags, const WaveFormat& f, std::uint32_t bytes)
        : ctx_(std::move(c)), flags_(flags), format_(f), bytes_(bytes), frequency_(f.samplesPerSec) {}

    // Allocates the AL buffer and the staging memory that lock hands out.
    Result init() {
        // Staging comes first; if it fails no AL buffer is generated.
        if (Result r = allocateStaging(); r != kOk) return r;
        samples_ = std::make_shared<Samples>();
        samples_->ctx = ctx_;
        // Clears any pending error, so the check below sees only alGenBuffers.
        alGetError();
        alGenBuffers(1, &samples_->id);
        if (alGetError() != AL_NO_ERROR) {
            // Zeroed so the Samples destructor deletes nothing.
            samples_->id = 0;
            return kErrOutOfMemory;
        }
        return kOk;
    }

    // A duplicate: shares the samples, starts at the original's frequency
    // and full volume, and gets its own source at once.
    Result duplicateInto(std::unique_ptr<SoundBuffer>& out) const {
        auto d = std::make_unique<AlBuffer>(ctx_, flags_, format_, bytes_);
        d->samples_ = samples_;
        d->frequency_ = frequency_;
        // The source is made now; if that fails, out stays empty.
        if (Result r = d->ensureVoice(); r != kOk) return r;
        out = std::move(d);
        return kOk;
    }

    Result setFormat(const WaveFormat&) override { return kErrUnsupported; }
    Result setCurrentPosition(std::uint32_t offset) override {
        if (offset > bytes_) return kErrInvalidParam;
        if (Result r = ensureVoice(); r != kOk) return r;
        // Offsets are clipped to whole frames: size 1001 with blockAlign 2 gives 1000 playable
        // bytes, so an offset of 1001 becomes 1000.
        std::uint32_t usable = playableBytes();
        alSourcei(voice_->id, AL_BYTE_OFFSET, static_cast<ALint>(std::min(offset, usable)));
        return kOk;
    }
    Result play(std::uint32_t flags) override {
        if (Result r = ensureVoice(); r != kOk) return r;
        looping_ = (flags & kPlayLooping) != 0;
        // Set on every call, so Play on a playing buffer changes its looping without restarting
        // it.
        alSourcei(voice_->id, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
        // A paused source resumes where it paused; a stopped one starts again from the beginning.
        if (state() != AL_PLAYING) alSourcePlay(voice_->id);
        return kOk;
    }
    Result stop() override {
        // Pausing rather than stopping keeps the position for the next Play.
        if (voice_ && state() == AL_PLAYING) alSourcePause(voice_->id);
        return kOk;
    }
    Result setFrequency(std::uint32_t hz) override {
        if (!(flags_ & kBufferCtrlFrequency)) return kErrUnsupported;
        std::uint32_t rate = 0;
        if (Result r = resolveFrequency(hz, format_.samplesPerSec, rate); r != kOk) return r;
        frequency_ = rate;
        // Without a source the rate is only stored; ensureVoice applies it later.
        if (voice_) applyPitch();
        return kOk;
    }
    Result setVolume(std::int32_t v) override {
        if (!(flags_ & kBufferCtrlVolume)) return kErrUnsupported;
        if (Result r = checkVolume(v); r != kOk) return r;
        volume_ = v;
        // As with the pitch, a volume set before the source exists is applied when ensureVoice
        // makes it.
        if (voice_) alSourcef(voice_->id, AL_GAIN, gainOf(volume_));
        return kOk;
    }
    Result getStatus(std::uint32_t& status) override {
        status = 0;
        // A one-shot that has finished is AL_STOPPED and reports 0.
        if (voice_ && state() == AL_PLAYING) status = kStatusPlaying | (looping_ ? kStatusLooping : 0);
        return kOk;
    }
    Result lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* n1, void** p2,
                std::uint32_t* n2) override {
        if (!p1 || !n1 || offset > bytes_ || bytes > bytes_ - offset) return kErrInvalidParam;
        // Staging is freed at each unlock and never allocated for a duplicate, so it is allocated
        // again here as silence; since unlock uploads the whole buffer, bytes outside the locked
        // range come back as silence.
        if (staging_.size() != bytes_) {
            if (Result r = allocateStaging(); r != kOk) return r;
        }
        *p1 = staging_.data() + offset;
        *n1 = bytes;
        if (p2) *p2 = nullptr;
        if (n2) *n2 = 0;
        locked_ = true;
        return kOk;
    }
    // Hands the locked samples to OpenAL, whole frames only.
    Result unlock(void*, std::uint32_t, void*, std::uint32_t) override {
        // The arguments are ignored; an unlock with no lock before it is refused.
        if (!locked_) return kErrNotLocked;
        locked_ = false;
        std::uint32_t usable = playableBytes();
        alGetError();
        // Uploads whole frames only, at the format's own rate.
        alBufferData(samples_->id, alFormat(format_), staging_.data(), static_cast<ALsizei>(usable),
                     static_cast<ALsizei>(format_.samplesPerSec));
        // Swapping with an empty vector gives the memory back, not just the size.
        std::vector<std::uint8_t>().swap(staging_);
        // On an upload failure filled stays false, so ensureVoice later fills silence.
        if (alGetError() != AL_NO_ERROR) return kErrOutOfMemory;
        samples_->filled = true;
        return kOk;
    }
    Result query3DBuffer(std::unique_ptr<Sound3DBuffer>& out) override {
        if (!(flags_ & kBufferCtrl3D)) return kErrUnsupported;
        if (Result r = ensureVoice(); r != kOk) return r;
        out = std::make_unique<Al3DBuffer>(voice_);
        return kOk;
    }
    Result queryListener(std::unique_ptr<Sound3DListener>&) override { return kErrUnsupported; }

private:
    // Memory that lock hands out, silent until written.
    Result allocateStaging() {
        try {
            // Silence is 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
            staging_.assign(bytes_, format_.bitsPerSample == 8 ? 0x80 : 0);
        } catch (const std::bad_alloc&) {
            return kErrOutOfMemory;
        }
        return kOk;
    }

    // 1001 bytes with blockAlign 4 gives 1001 - 1 = 1000.
    std::uint32_t playableBytes() const { return bytes_ - bytes_ % format_.blockAlign; }

    ALint state() const {
        // AL_INITIAL stands if the query writes nothing.
        ALint s = AL_INITIAL;
        alGetSourcei(voice_->id, AL_SOURCE_STATE, &s);
        return s;
    }

    void applyPitch() {
        // The pitch is the ratio of the set frequency to the format's rate: 44100 Hz on a 22050 Hz
        // format plays at 2.0.
        alSourcef(voice_->id, AL_PITCH,
                  static_cast<float>(static_cast<double>(frequency_) / format_.samplesPerSec));
    }

    Result ensureVoice() {
        if (voice_) return kOk;
        if (!samples_->filled) {
            // Never unlocked (a lock that failed): the buffer holds silence.
            std::vector<std::uint8_t> silence(playableBytes(), format_.bitsPerSample == 8 ? 0x80 : 0);
            alBufferData(samples_->id, alFormat(format_), silence.data(),
                         static_cast<ALsizei>(silence.size()), static_cast<ALsizei>(format_.samplesPerSec));
            samples_->filled = true;
        }
        auto v = std::make_shared<Voice>();
        v->ctx = ctx_;
        v->samples = samples_;
        alGetError();
        alGenSources(1, &v->id);
        if (alGetError() != AL_NO_ERROR) {
            v->id = 0;
            return kErrOutOfMemory;
        }
        // Set only after the source exists, so a failure leaves the buffer without a voice to be
        // retried.
        voice_ = v;
        alSourcei(v->id, AL_BUFFER, static_cast<ALint>(samples_->id));
        // A 3-D buffer takes its stored parameters; any other sits at the listener's own position.
        if (flags_ & kBufferCtrl3D) {
            v->apply3D();
        } else {
            alSourcei(v->id, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(v->id, AL_POSITION, 0, 0, 0);
        }
        alSourcef(v->id, AL_GAIN, gainOf(volume_));
        applyPitch();
        return kOk;
    }

    std::shared_ptr<Context> ctx_;
    std::uint32_t flags_;
    WaveFormat format_;
    std::uint32_t bytes_;
    std::uint32_t frequency_;
    std::int32_t volume_ = 0;
    bool looping_ = false;
    bool locked_ = false;
    std::vector<std::uint8_t> staging_;
    std::shared_ptr<Samples> samples_;
    std::shared_ptr<Voice> voice_;
};

class AlDevice final : public SoundDevice {
public:
    explicit AlDevice(std::shared_ptr<Context> c) : ctx_(std::move(c)) {}

    Result setCooperativeLevel(const void*, std::uint32_t level) override {
        // Accepts levels from kLevelNormal up to 3.
        return level >= kLevelNormal && level <= 3 ? kOk : kErrInvalidParam;
    }
    Result createSoundBuffer(const BufferDesc& d, std::unique_ptr<SoundBuffer>& out) override {
        out.reset();
        if (d.size != 20) return kErrInvalidParam;
        if (d.flags & kBufferPrimary) {
            if (d.bufferBytes != 0 || d.format) return kErrInvalidParam;
            out = std::make_unique<AlPrimary>(ctx_, d.flags);
            return kOk;
        }
        if (!d.format || !isPlayableFormat(*d.format)) return kErrBadFormat;
        // The same checks on the description as the null device makes.
        if (d.bufferBytes < 4 || d.bufferBytes > 0x0FFFFFFFu) return kErrInvalidParam;
        if ((d.flags & kBufferCtrl3D) && ((d.flags & kBufferCtrlPan) || d.format->channels != 1))
            return kErrInvalidParam;
        auto b = std::make_unique<AlBuffer>(ctx_, d.flags, *d.format, d.bufferBytes);
        // If the AL buffer cannot be made, out stays empty.
        if (Result r = b->init(); r != kOk) return r;
        out = std::move(b);
        return kOk;
    }
    Result duplicateSoundBuffer(SoundBuffer* original, std::unique_ptr<SoundBuffer>& out) override {
        out.reset();
        auto* b = dynamic_cast<AlBuffer*>(original);
        // The primary buffer is not an AlBuffer, so it cannot be duplicated.
        if (!b) return kErrInvalidParam;
        return b->duplicateInto(out);
    }

private:
    std::shared_ptr<Context> ctx_;
};

}  // namespace

Result createDevice(std::unique_ptr<SoundDevice>& out) {
    out.reset();
    auto c = acquire();
    if (!c) return kErrNoDevice;
    out = std::make_unique<AlDevice>(std::move(c));
    return kOk;
}

void useLoopback(int rate, int channels) {
    // Any channel count other than 2 becomes 1.
    choice() = OutputChoice{true, rate, channels == 2 ? 2 : 1};
}

void useDefaultOutput() { choice() = OutputChoice{}; }

// Expired once every holder of the process-wide context is gone.
bool deviceOpen() { return !current().expired(); }

int outputRate() {
    auto c = current().lock();
    return c ? c->rate : 0;
}

int outputChannels() {
    auto c = current().lock();
    return c ? c->channels : 0;
}

std::vector<float> renderLoopback(int frames) {
    auto c = current().lock();
    if (!c || !c->loopback || frames <= 0) return {};
    // Interleaved, so 512 stereo frames need 1024 samples.
    std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(c->channels);
    std::vector<float> out(n);
    switch (c->type) {
    case ALC_UNSIGNED_BYTE_SOFT: {
        std::vector<std::uint8_t> raw(n);
        alcRenderSamplesSOFT(c->device, raw.data(), frames);
        // Unsigned bytes centre on 128: 0 maps to -1, 128 to 0, 255 to about 0.992.
        for (std::size_t i = 0; i < n; ++i) out[i] = (raw[i] - 128) / 128.0f;
        break;
    }
    case ALC_SHORT_SOFT: {
        std::vector<std::int16_t> raw(n);
        alcRenderSamplesSOFT(c->device, raw.data(), frames);
        for (std::size_t i = 0; i < n; ++i) out[i] = raw[i] / 32768.0f;
        break;
    }
    default:
        // Float samples are rendered straight into the result.
        alcRenderSamplesSOFT(c->device, out.data(), frames);
        break;
    }
    return out;
}

}  // namespace rv::ds::openal
