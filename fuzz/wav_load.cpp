// Loads arbitrary bytes as a WAV file on the scripted sound device: nothing
// may read or write out of bounds, and nothing may be allocated from a size
// the file does not back.
#include <cstdint>
#include <cstdlib>

#include "components/ddsd.h"
#include "fuzz/memory_file.h"
#include "platform/fakes/dsound_scripted.h"

namespace {

// A sound device of its own for every input: the scripted device keeps every
// buffer it ever made, so one shared by all inputs would grow without end.
struct Device {
    rv::ds::ScriptedSound script;
    rv::TDDSD ddsd;
    Device() {
        ddsd.ChannelCount = 2;
        ddsd.SetDebugOption(0);
        ddsd.Loaded();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const rv::fuzz::MemoryFile file("fuzz.wav");
    if (!file.fill(data, size)) std::abort();
    Device d;
    rv::TDDSDWaveData wave(&d.ddsd, file.path());
    if (wave.SoundBuffer && wave.DataSize > size) __builtin_trap();
    rv::TDDSDChannel* ch = d.ddsd.GetChannel(0);
    ch->SetWaveData(&wave);
    ch->Play();
    ch->SetWaveData(nullptr);
    return 0;
}
