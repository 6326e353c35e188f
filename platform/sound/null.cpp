/*
 * Implements the null device: its buffers check their description and arguments, but hold no
 * samples, only a play position that settle advances by timeGetTime at the buffer's frequency.
 * Every call that reads or changes the play state settles first, so position and the playing flag
 * account for the time since the last call before anything changes. Lock hands out zeroed scratch
 * memory that unlock frees. A 3-D buffer keeps its parameters so they can be read back; the
 * listener drops them.
 */
#include "platform/sound/null.h"

#include <cmath>
#include <vector>

#include "platform/mmsystem.h"

namespace rv::ds {
namespace {

class NullBuffer3D final : public Sound3DBuffer {
public:
    Result getAllParameters(Buffer3DParams& out) override {
        out = params_;
        return kOk;
    }
    Result setAllParameters(const Buffer3DParams& p) override {
        params_ = p;
        return kOk;
    }

private:
    // Stored as given with no range check, so getAllParameters returns whatever was last set.
    Buffer3DParams params_;
};

class NullListener final : public Sound3DListener {
public:
    Result setAllParameters(const ListenerParams&) override { return kOk; }
};

class NullBuffer final : public SoundBuffer {
public:
    NullBuffer(std::uint32_t flags, const WaveFormat& format, std::uint32_t bytes)
        : flags_(flags), format_(format), bytes_(bytes), frequency_(format.samplesPerSec) {}

    // The copy keeps flags, format, size and the current frequency, but starts stopped at position
    // 0 with no scratch memory.
    std::unique_ptr<NullBuffer> duplicate() const {
        auto d = std::make_unique<NullBuffer>(flags_, format_, bytes_);
        d->frequency_ = frequency_;
        return d;
    }
    bool primary() const { return (flags_ & kBufferPrimary) != 0; }

    // Accepted and ignored on the primary buffer; refused on any other.
    Result setFormat(const WaveFormat&) override { return primary() ? kOk : kErrInvalidParam; }
    Result setCurrentPosition(std::uint32_t byteOffset) override {
        // An offset equal to the size is allowed and puts the position at the end.
        if (primary() || byteOffset > bytes_) return kErrInvalidParam;
        // Settling first charges the time before the move to the old position and resets since_;
        // without it the next settle would add that old time on top of the new offset.
        settle();
        position_ = byteOffset;
        return kOk;
    }
    Result play(std::uint32_t flags) override {
        if (primary()) return kOk;
        settle();
        // An empty buffer never counts as playing, so getStatus reports it stopped at once.
        playing_ = bytes_ > 0;
        looping_ = (flags & kPlayLooping) != 0;
        since_ = timeGetTime();
        return kOk;
    }
    Result stop() override {
        settle();
        playing_ = false;
        return kOk;
    }
    Result setFrequency(std::uint32_t hz) override {
        std::uint32_t rate = 0;
        if (primary()) return kErrUnsupported;
        // kFrequencyOriginal resolves to the format's own rate; any other value must lie between
        // kMinFrequency and kMaxFrequency.
        if (Result r = resolveFrequency(hz, format_.samplesPerSec, rate); r != kOk) return r;
        settle();
        frequency_ = rate;
        return kOk;
    }
    // Only checked: nothing is output, so the volume is not kept.
    Result setVolume(std::int32_t hundredthsDb) override { return checkVolume(hundredthsDb); }
    Result getStatus(std::uint32_t& status) override {
        settle();
        // A looping buffer reports kStatusPlaying | kStatusLooping, a one-shot kStatusPlaying
        // alone, a stopped one 0.
        status = playing_ ? kStatusPlaying | (looping_ ? kStatusLooping : 0) : 0;
        return kOk;
    }
    Result lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* n1, void** p2,
                std::uint32_t* n2) override {
        // Comparing bytes with bytes_ - offset cannot overflow as offset + bytes could: bytes_
        // 100, offset 90, bytes 20 gives 20 > 10 and is refused.
        if (primary() || !p1 || !n1 || offset > bytes_ || bytes > bytes_ - offset) return kErrInvalidParam;
        // The samples are read into a scratch region and dropped at unlock.
        scratch_.assign(bytes, 0);
        *p1 = scratch_.data();
        *n1 = bytes;
        // The region never wraps, so any second region is empty.
        if (p2) *p2 = nullptr;
        if (n2) *n2 = 0;
        return kOk;
    }
    Result unlock(void*, std::uint32_t, void*, std::uint32_t) override {
        scratch_.clear();
        // Gives the memory back rather than only emptying it.
        scratch_.shrink_to_fit();
        return kOk;
    }
    Result query3DBuffer(std::unique_ptr<Sound3DBuffer>& out) override {
        // 3-D parameters exist only on secondary buffers made with kBufferCtrl3D; the listener
        // only on a primary one.
        if (primary() || !(flags_ & kBufferCtrl3D)) return kErrUnsupported;
        out = std::make_unique<NullBuffer3D>();
        return kOk;
    }
    Result queryListener(std::unique_ptr<Sound3DListener>& out) override {
        if (!primary() || !(flags_ & kBufferCtrl3D)) return kErrUnsupported;
        out = std::make_unique<NullListener>();
        return kOk;
    }

private:
    // Moves the play position on by the time since the last look, at the
    // buffer's frequency; a one-shot sound that has run out stops.
    void settle() {
        const std::uint32_t now = timeGetTime();
        if (playing_) {
            // Unsigned subtraction still yields the right span when the millisecond clock wraps
            // past 2^32.
            const std::uint32_t elapsedMs = now - since_;
            // At 22050 Hz, 16-bit mono (blockAlign 2), 100 ms plays 100 * 22050 / 1000 * 2 = 4410
            // bytes.
            const long double played = static_cast<long double>(elapsedMs) * frequency_ / 1000 * format_.blockAlign;
            const long double at = position_ + played;
            if (at < bytes_) {
                position_ = at;
            } else if (looping_) {
                // A looping buffer wraps: size 1000 with at 2500 lands at 500.
                position_ = std::fmod(at, static_cast<long double>(bytes_));
            } else {
                // A one-shot that ran out rewinds to the start and stops.
                position_ = 0;
                playing_ = false;
            }
        }
        // Stamped even when stopped, so the next settle counts only time after this look.
        since_ = now;
    }

    std::uint32_t flags_;
    WaveFormat format_;
    std::uint32_t bytes_;
    std::uint32_t frequency_;
    // Fractional, so many short looks add up to the same position as one long one.
    long double position_ = 0;  // bytes, with the part of a block played so far
    std::uint32_t since_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    std::vector<std::uint8_t> scratch_;
};

class NullDevice final : public SoundDevice {
public:
    Result setCooperativeLevel(const void*, std::uint32_t level) override {
        // Only the normal and priority levels are accepted.
        return level == kLevelNormal || level == kLevelPriority ? kOk : kErrInvalidParam;
    }
    Result createSoundBuffer(const BufferDesc& d, std::unique_ptr<SoundBuffer>& out) override {
        out.reset();
        if (d.size != 20) return kErrInvalidParam;
        if (d.flags & kBufferPrimary) {
            // A primary buffer takes no size and no format; it gets an empty format and size 0,
            // which makes primary() the only path it follows.
            if (d.bufferBytes != 0 || d.format) return kErrInvalidParam;
            out = std::make_unique<NullBuffer>(d.flags, WaveFormat{}, 0);
            return kOk;
        }
        if (!d.format || !isPlayableFormat(*d.format)) return kErrBadFormat;
        // Secondary buffers hold between 4 and 0x0FFFFFFF bytes.
        if (d.bufferBytes < 4 || d.bufferBytes > 0x0FFFFFFFu) return kErrInvalidParam;
        // A 3-D buffer must be mono and may not also ask for pan control.
        if ((d.flags & kBufferCtrl3D) && ((d.flags & kBufferCtrlPan) || d.format->channels != 1))
            return kErrInvalidParam;
        out = std::make_unique<NullBuffer>(d.flags, *d.format, d.bufferBytes);
        return kOk;
    }
    Result duplicateSoundBuffer(SoundBuffer* original, std::unique_ptr<SoundBuffer>& out) override {
        out.reset();
        // Anything that is not a null buffer, including a null pointer, is refused, as is the
        // primary buffer.
        auto* b = dynamic_cast<NullBuffer*>(original);
        if (!b || b->primary()) return kErrInvalidParam;
        out = b->duplicate();
        return kOk;
    }
};

}  // namespace

std::unique_ptr<SoundDevice> makeNullDevice() { return std::make_unique<NullDevice>(); }

}  // namespace rv::ds
