#pragma once
// A scripted sound device for tests: it records every call, keeps the state
// of every buffer it made (also after release), fails the operations a test
// names, and lets a test tell a playing buffer that its sound has ended.
// Its refusals of volumes and frequencies are those of every backend.
//
//   rv::ds::ScriptedSound script;          // installs itself as the backend
//   script.fail(ScriptedSound::Op::CreateBuffer, rv::ds::kErrOutOfMemory);
//   ... script.calls(), script.buffer(id).volume, script.endSound(id) ...
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dsound.h"

namespace rv::ds {

class ScriptedSound {
public:
    enum class Op {
        CreateDevice,
        SetCooperativeLevel,
        CreatePrimary,
        CreateBuffer,
        Duplicate,
        SetFormat,
        SetPosition,
        Play,
        Stop,
        SetFrequency,
        SetVolume,
        GetStatus,
        Lock,
        Unlock,
        Query3DBuffer,
        QueryListener,
        Set3D,
        SetListener,
    };

    struct Buffer {
        int id = 0;
        bool primary = false;
        bool alive = true;
        int duplicateOf = 0;  // id of the original, 0 for none
        std::uint32_t flags = 0;
        std::uint32_t bytes = 0;
        WaveFormat format;                               // the buffer's, or the primary's last
        std::shared_ptr<std::vector<std::uint8_t>> data;  // shared with duplicates
        std::uint32_t frequency = 0;
        std::int32_t volume = 0;
        std::uint32_t position = 0;
        bool playing = false;
        bool looping = false;
        Buffer3DParams params3d;
        ListenerParams listener;
    };

    // Installs this script as the backend of createDevice; the destructor
    // restores the default backend.
    ScriptedSound();
    ~ScriptedSound();
    ScriptedSound(const ScriptedSound&) = delete;
    ScriptedSound& operator=(const ScriptedSound&) = delete;

    // Every later call of `op` fails with `code` (until clearFailures).
    void fail(Op op, Result code);
    void clearFailures();

    // The buffer with this id (ids count from 1 in order of creation).
    Buffer& buffer(int id);
    // The id of a buffer this script made, 0 for null or a foreign buffer.
    int idOf(const SoundBuffer* b) const;
    int bufferCount() const;
    int liveBuffers() const;
    int devicesCreated() const;

    // A one-shot buffer that plays reaches its end: it stops, at position 0.
    // A looping buffer never ends; nothing happens.
    void endSound(int id);

    // One line per call, e.g. "Play #3 loop", "SetVolume #3 -300".
    const std::vector<std::string>& calls() const;
    void clearCalls();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace rv::ds
