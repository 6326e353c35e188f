/*
 * Constructing ScriptedSound installs a device factory; every device, buffer and 3-D interface
 * made through it shares one State that logs each call as a text line, answers with the failure a
 * test scripted for that operation, and keeps one record per buffer. Records sit in a vector
 * addressed by id minus one and are never removed, so a test can inspect a buffer after its
 * release. Interfaces hold the State by shared pointer and re-index it on every call.
 */
#include "platform/fakes/dsound_scripted.h"

#include <stdexcept>

namespace rv::ds {

// failures maps an operation to the code its calls return until it is replaced or cleared.
struct ScriptedSound::State {
    std::map<Op, Result> failures;
    std::vector<Buffer> buffers;
    std::vector<std::string> calls;
    int devices = 0;

    // Logs a call and gives the scripted failure for it, kOk when none.
    Result call(Op op, std::string line) {
        // The line is logged even when the call then fails, so a test sees attempts as well as
        // successes.
        calls.push_back(std::move(line));
        auto it = failures.find(op);
        return it == failures.end() ? kOk : it->second;
    }

    Buffer& add(Buffer b) {
        // Ids start at 1 and equal the index plus one, which me() and buffer() rely on: the third
        // record added gets id 3 at index 2.
        b.id = static_cast<int>(buffers.size()) + 1;
        buffers.push_back(std::move(b));
        // The reference is valid only until the next add, since push_back may reallocate; callers
        // take the id at once.
        return buffers.back();
    }
};

namespace {

using State = ScriptedSound::State;
using Op = ScriptedSound::Op;
using Buffer = ScriptedSound::Buffer;

std::string tag(int id) { return "#" + std::to_string(id); }

class Scripted3D final : public Sound3DBuffer {
public:
    Scripted3D(std::shared_ptr<State> s, int id) : s_(std::move(s)), id_(id) {}
    Result getAllParameters(Buffer3DParams& out) override {
        // Reads without logging and without a scripted failure, unlike the setter.
        out = s_->buffers[id_ - 1].params3d;
        return kOk;
    }
    Result setAllParameters(const Buffer3DParams& p) override {
        // A scripted failure leaves the stored parameters unchanged.
        if (Result r = s_->call(Op::Set3D, "Set3D " + tag(id_)); r != kOk) return r;
        s_->buffers[id_ - 1].params3d = p;
        return kOk;
    }

private:
    std::shared_ptr<State> s_;
    int id_;
};

class ScriptedListener final : public Sound3DListener {
public:
    ScriptedListener(std::shared_ptr<State> s, int id) : s_(std::move(s)), id_(id) {}
    Result setAllParameters(const ListenerParams& p) override {
        if (Result r = s_->call(Op::SetListener, "SetListener " + tag(id_)); r != kOk) return r;
        s_->buffers[id_ - 1].listener = p;
        return kOk;
    }

private:
    std::shared_ptr<State> s_;
    int id_;
};

class ScriptedBuffer final : public SoundBuffer {
public:
    ScriptedBuffer(std::shared_ptr<State> s, int id) : s_(std::move(s)), id_(id) {}
    ~ScriptedBuffer() override {
        // The record is marked dead and stopped but stays in the vector, so its id and the log
        // stay valid.
        s_->calls.push_back("Release " + tag(id_));
        me().alive = false;
        me().playing = false;
    }
    int id() const { return id_; }

    Result setFormat(const WaveFormat& f) override {
        std::string line = "SetFormat " + tag(id_) + " " + std::to_string(f.samplesPerSec) + "/" +
                           std::to_string(f.bitsPerSample) + "/" + std::to_string(f.channels) +
                           " align " + std::to_string(f.blockAlign) + " avg " +
                           std::to_string(f.avgBytesPerSec);
        if (Result r = s_->call(Op::SetFormat, line); r != kOk) return r;
        // Logging and the scripted failure come before the primary check, so a refused call on a
        // secondary buffer still appears in calls.
        if (!me().primary) return kErrUnsupported;
        if (!isPlayableFormat(f)) return kErrBadFormat;
        me().format = f;
        return kOk;
    }
    Result setCurrentPosition(std::uint32_t offset) override {
        if (Result r = s_->call(Op::SetPosition, "SetPosition " + tag(id_) + " " +
                                                     std::to_string(offset));
            r != kOk)
            return r;
        // An offset equal to the size is accepted as the end of the buffer.
        if (offset > me().bytes) return kErrInvalidParam;
        me().position = offset;
        return kOk;
    }
    Result play(std::uint32_t flags) override {
        bool loop = (flags & kPlayLooping) != 0;
        if (Result r = s_->call(Op::Play, "Play " + tag(id_) + (loop ? " loop" : " once")); r != kOk)
            return r;
        me().playing = true;
        // The position is not reset, so play continues from where stop left it.
        me().looping = loop;
        return kOk;
    }
    Result stop() override {
        if (Result r = s_->call(Op::Stop, "Stop " + tag(id_)); r != kOk) return r;
        me().playing = false;
        return kOk;
    }
    Result setFrequency(std::uint32_t hz) override {
        if (Result r = s_->call(Op::SetFrequency, "SetFrequency " + tag(id_) + " " +
                                                      std::to_string(hz));
            r != kOk)
            return r;
        if (!(me().flags & kBufferCtrlFrequency)) return kErrUnsupported;
        // Frequency 0 resolves to the rate of the buffer's own format.
        return resolveFrequency(hz, me().format.samplesPerSec, me().frequency);
    }
    Result setVolume(std::int32_t v) override {
        if (Result r = s_->call(Op::SetVolume, "SetVolume " + tag(id_) + " " + std::to_string(v));
            r != kOk)
            return r;
        if (!(me().flags & kBufferCtrlVolume)) return kErrUnsupported;
        if (Result r = checkVolume(v); r != kOk) return r;
        me().volume = v;
        return kOk;
    }
    Result getStatus(std::uint32_t& status) override {
        status = 0;
        if (Result r = s_->call(Op::GetStatus, "GetStatus " + tag(id_)); r != kOk) return r;
        // Looping is reported only with playing; a stopped buffer reports 0 even if its last play
        // looped.
        if (me().playing) status = kStatusPlaying | (me().looping ? kStatusLooping : 0);
        return kOk;
    }
    Result lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* n1, void** p2,
                std::uint32_t* n2) override {
        if (Result r = s_->call(Op::Lock, "Lock " + tag(id_) + " " + std::to_string(offset) + " " +
                                              std::to_string(bytes));
            r != kOk)
            return r;
        Buffer& b = me();
        // Primary buffers have no sample data and are refused; comparing bytes with b.bytes -
        // offset avoids overflowing offset + bytes, so a 100-byte buffer accepts offset 60 with 40
        // bytes and refuses 41.
        if (b.primary || !p1 || !n1 || offset > b.bytes || bytes > b.bytes - offset)
            return kErrInvalidParam;
        *p1 = b.data->data() + offset;
        *n1 = bytes;
        // The second region is always empty, as for a static buffer.
        if (p2) *p2 = nullptr;
        if (n2) *n2 = 0;
        return kOk;
    }
    Result unlock(void*, std::uint32_t n1, void*, std::uint32_t n2) override {
        // Only logs and applies the scripted failure; no lock is tracked.
        return s_->call(Op::Unlock, "Unlock " + tag(id_) + " " + std::to_string(n1) + " " +
                                        std::to_string(n2));
    }
    Result query3DBuffer(std::unique_ptr<Sound3DBuffer>& out) override {
        if (Result r = s_->call(Op::Query3DBuffer, "Query3DBuffer " + tag(id_)); r != kOk) return r;
        // The 3-D interface is for secondary buffers created with kBufferCtrl3D; the listener
        // below is for a primary one with that flag.
        if (!(me().flags & kBufferCtrl3D) || me().primary) return kErrUnsupported;
        // The interface addresses the record by id, so it still reaches it after the buffer
        // interface is released.
        out = std::make_unique<Scripted3D>(s_, id_);
        return kOk;
    }
    Result queryListener(std::unique_ptr<Sound3DListener>& out) override {
        if (Result r = s_->call(Op::QueryListener, "QueryListener " + tag(id_)); r != kOk) return r;
        if (!(me().flags & kBufferCtrl3D) || !me().primary) return kErrUnsupported;
        out = std::make_unique<ScriptedListener>(s_, id_);
        return kOk;
    }

private:
    // Indexes anew on every call rather than keeping a reference, since add may move the records.
    Buffer& me() { return s_->buffers[id_ - 1]; }
    std::shared_ptr<State> s_;
    int id_;
};

class ScriptedDevice final : public SoundDevice {
public:
    explicit ScriptedDevice(std::shared_ptr<State> s) : s_(std::move(s)) {}
    ~ScriptedDevice() override { s_->calls.push_back("ReleaseDevice"); }

    Result setCooperativeLevel(const void*, std::uint32_t level) override {
        return s_->call(Op::SetCooperativeLevel, "SetCooperativeLevel " + std::to_string(level));
    }
    Result createSoundBuffer(const BufferDesc& d, std::unique_ptr<SoundBuffer>& out) override {
        // Resetting destroys any buffer out held, which logs its Release before this call's line.
        out.reset();
        bool primary = (d.flags & kBufferPrimary) != 0;
        std::string line = std::string(primary ? "CreatePrimary" : "CreateBuffer") + " flags " +
                           std::to_string(d.flags) + " bytes " + std::to_string(d.bufferBytes);
        if (d.format) line += " rate " + std::to_string(d.format->samplesPerSec);
        if (Result r = s_->call(primary ? Op::CreatePrimary : Op::CreateBuffer, line); r != kOk)
            return r;
        // Checked after logging, so a call with a bad size still appears in calls.
        if (d.size != 20) return kErrInvalidParam;
        Buffer b;
        b.primary = primary;
        b.flags = d.flags;
        if (primary) {
            // A primary buffer takes neither a size nor a format; its format comes later through
            // setFormat.
            if (d.bufferBytes != 0 || d.format) return kErrInvalidParam;
        } else {
            if (!d.format || !isPlayableFormat(*d.format)) return kErrBadFormat;
            // Accepted sizes back a vector of that many zero bytes.
            if (d.bufferBytes < 4 || d.bufferBytes > 0x0FFFFFFFu) return kErrInvalidParam;
            b.bytes = d.bufferBytes;
            b.format = *d.format;
            // Frequency starts at the format's own rate.
            b.frequency = d.format->samplesPerSec;
            b.data = std::make_shared<std::vector<std::uint8_t>>(d.bufferBytes);
        }
        int id = s_->add(std::move(b)).id;
        out = std::make_unique<ScriptedBuffer>(s_, id);
        return kOk;
    }
    Result duplicateSoundBuffer(SoundBuffer* original, std::unique_ptr<SoundBuffer>& out) override {
        out.reset();
        // Null or a buffer of another backend logs as Duplicate none and then fails with
        // kErrInvalidParam.
        auto* o = dynamic_cast<ScriptedBuffer*>(original);
        std::string line = "Duplicate " + (o ? tag(o->id()) : std::string("none"));
        if (Result r = s_->call(Op::Duplicate, line); r != kOk) return r;
        if (!o || s_->buffers[o->id() - 1].primary) return kErrInvalidParam;
        // The copy keeps the original's flags, format, frequency and shared sample vector, so
        // writes locked through either buffer are seen by both; position and play state start
        // fresh.
        Buffer d = s_->buffers[o->id() - 1];
        d.duplicateOf = o->id();
        d.alive = true;
        // Volume 0 is full volume, as the layer requires of duplicates.
        d.volume = 0;
        d.position = 0;
        d.playing = false;
        d.looping = false;
        int id = s_->add(std::move(d)).id;
        out = std::make_unique<ScriptedBuffer>(s_, id);
        return kOk;
    }

private:
    std::shared_ptr<State> s_;
};

}  // namespace

ScriptedSound::ScriptedSound() : state_(std::make_shared<State>()) {
    // The factory keeps only a weak pointer, so it never keeps the state alive, and answers
    // kErrNoDevice once the state is gone.
    std::weak_ptr<State> weak = state_;
    setDeviceFactory([weak](std::unique_ptr<SoundDevice>& out) -> Result {
        auto s = weak.lock();
        if (!s) return kErrNoDevice;
        // Counted before the scripted failure, so devicesCreated includes refused creations.
        ++s->devices;
        if (Result r = s->call(Op::CreateDevice, "CreateDevice"); r != kOk) return r;
        out = std::make_unique<ScriptedDevice>(s);
        return kOk;
    });
}

// An empty factory restores the default backend for later createDevice calls.
ScriptedSound::~ScriptedSound() { setDeviceFactory({}); }

// A later fail for the same operation replaces the earlier code.
void ScriptedSound::fail(Op op, Result code) { state_->failures[op] = code; }
void ScriptedSound::clearFailures() { state_->failures.clear(); }

ScriptedSound::Buffer& ScriptedSound::buffer(int id) {
    // Released buffers stay addressable; only ids outside 1 to the record count throw.
    if (id < 1 || id > static_cast<int>(state_->buffers.size()))
        throw std::out_of_range("no scripted buffer " + std::to_string(id));
    return state_->buffers[id - 1];
}

int ScriptedSound::idOf(const SoundBuffer* b) const {
    auto* s = dynamic_cast<const ScriptedBuffer*>(b);
    // 0 for null or a buffer of another backend, never a valid id.
    return s ? s->id() : 0;
}

int ScriptedSound::bufferCount() const { return static_cast<int>(state_->buffers.size()); }

int ScriptedSound::liveBuffers() const {
    int n = 0;
    // Counts records whose interface is not yet destroyed, duplicates included.
    for (const Buffer& b : state_->buffers) n += b.alive ? 1 : 0;
    return n;
}

int ScriptedSound::devicesCreated() const { return state_->devices; }

void ScriptedSound::endSound(int id) {
    Buffer& b = buffer(id);
    // Emulates a one-shot sound reaching its end: stopped or looping buffers are left as they are,
    // and a finished one rewinds to 0, which stop does not do.
    if (!b.playing || b.looping) return;
    b.playing = false;
    b.position = 0;
}

const std::vector<std::string>& ScriptedSound::calls() const { return state_->calls; }
void ScriptedSound::clearCalls() { state_->calls.clear(); }

}  // namespace rv::ds
