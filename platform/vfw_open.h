#pragma once
// What the AVI readers of this layer share: opening a plain file as AVI
// through libavformat, with FFmpeg's own log kept quiet.
#include <filesystem>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace rv::avi {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// Opens a plain file as AVI: no other protocol, no other container. Null when
// the file is missing, not a regular file or not an AVI file.
FormatPtr openAvi(const std::filesystem::path& file);

}  // namespace rv::avi
