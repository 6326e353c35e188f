#pragma once
// One open video's decoding: what is known of its file, the decoder and its run,
// and beside them what both sides of a frame decoder share: the picture pool,
// the kept pictures and the count of chunks fed.
//
// Threads: `file` is const once open (video_file.h); `pictures` and `kept` lock
// themselves and `chunksFed` is an atomic, so either side may use them; `run`
// is touched only by whoever holds it (decoding.h).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/video/decoding.h"
#include "platform/video/frame_pool.h"
#include "platform/video/kept_pictures.h"
#include "platform/video/video_file.h"

namespace rv::avi {

struct Source {
    std::unique_ptr<VideoFile> file;
    // Every decoder's picture memory; it outlives them, and the pictures out.
    FramePool pictures;
    KeptPictures kept;
    std::atomic<int64_t> chunksFed{0};
    std::unique_ptr<Decoding> run;  // made last, gone first
};

// Opens the decoding side of a video stream: what is known of its file, then its
// first decoder; null when it cannot decode, with the reason in *result when
// given. A file that holds fewer frames than `length`, the header's count, says
// so in the log. `fmt`, `chunks`, `walk` and `walked` as for openVideoFile; an
// index found lying on the way gives way to the walk.
std::unique_ptr<Source> openSource(const std::filesystem::path& file, FormatPtr fmt, Descriptor chunks,
                                   int streamIndex, int32_t length, bool walk = false, int32_t* result = nullptr,
                                   std::unique_ptr<FrameTable> walked = nullptr);

}  // namespace rv::avi
