// Loads arbitrary bytes as a WAV file on the scripted sound device: nothing
// may read or write out of bounds, and nothing may be allocated from a size
// the file does not back.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "components/ddsd.h"
#include "platform/dsound_scripted.h"

namespace {

struct Setup {
    rv::ds::ScriptedSound script;
    rv::TDDSD ddsd;
    std::string path;
    Setup() {
        ddsd.ChannelCount = 2;
        ddsd.SetDebugOption(0);
        ddsd.Loaded();
        path = (std::filesystem::temp_directory_path() / ("fuzz_wav_" + std::to_string(getpid()) + ".wav"))
                   .string();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup s;
    if (std::FILE* f = std::fopen(s.path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        rv::TDDSDWaveData wave(&s.ddsd, s.path);
        if (wave.SoundBuffer && wave.DataSize > size) __builtin_trap();
        rv::TDDSDChannel* ch = s.ddsd.GetChannel(0);
        ch->SetWaveData(&wave);
        ch->Play();
        ch->SetWaveData(nullptr);
    }
    s.script.clearCalls();
    return 0;
}
