#pragma once
// How FFmpeg reads a WAV file: the samples its demuxer hands out and the
// format of its stream, to hold the sound component's reading against.
#include <cstdint>
#include <filesystem>
#include <string>

namespace rvtest {

struct FfmpegWav {
    bool opened = false;        // FFmpeg took the file as WAV with one audio stream
    int rate = 0;
    int channels = 0;
    std::string samples;        // the bytes of every packet, in order
};

FfmpegWav readWavWithFfmpeg(const std::filesystem::path& file);

}  // namespace rvtest
