#pragma once
// The sound track of an AVI file: its first audio stream decoded through FFmpeg
// into 16-bit PCM that a sound buffer plays as it stands.
//
// The samples keep the stream's rate when the sound layer can play it (else they
// are resampled to 44100 Hz); mono stays mono, anything with more channels
// becomes stereo. Only plain files are opened, and only as AVI.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/dsound.h"

namespace rv {

struct AviSound {
    ds::WaveFormat format;              // PCM, 16 bits, 1 or 2 channels
    std::vector<std::uint8_t> samples;  // whole blocks of `format`
};

enum class AviSoundRead {
    Ok,        // the samples are there (a file cut short gives those before the cut)
    NoFile,    // missing, unreadable or not an AVI file
    NoAudio,   // the file has no audio stream
    Damaged,   // the stream cannot be decoded; the log says why
};

// Decodes at most `maxSeconds` of the first audio stream into `out`. On any
// result but Ok, `out` holds no samples. Nothing is logged for NoFile and
// NoAudio; Damaged logs one line naming the file and the fault.
AviSoundRead readAviSound(const std::filesystem::path& file, double maxSeconds, AviSound& out);

}  // namespace rv
