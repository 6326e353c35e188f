#pragma once
// What the AVI readers of this layer share: opening a plain file as AVI
// through libavformat, with FFmpeg's own log kept quiet.
#include <cstdint>
#include <filesystem>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace rv::avi {

// Closes the demuxer and the file it reads.
struct FormatCloser {
    void operator()(AVFormatContext* c) const;
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// Opens a plain file as AVI: no other protocol, no other container. Null when
// the file is missing, not a regular file or not an AVI file, with the reason
// (a result of platform/vfw.h) in *result when given. The demuxer reads the
// file through a descriptor of its own, opened once.
FormatPtr openAvi(const std::filesystem::path& file, int32_t* result = nullptr);

// The descriptor of the file a demuxer of openAvi reads; -1 for none.
int fileOf(const AVFormatContext* fmt);

}  // namespace rv::avi
