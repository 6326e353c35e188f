#pragma once
// Picture memory that outlives the decoders. Every run of the reader opens a
// decoder of its own, and each decoder's own frame pool would take fresh,
// zeroed memory for every picture it gives out while the kept pictures hold the
// ones before: a far jump then writes some twenty megabytes of new pages. This
// pool serves every decoder of one video, so a picture's memory comes back for
// the next picture once the kept pictures let it go, and what it holds stays
// within what the kept pictures and the decoders hold at once.
#include <cstddef>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

namespace rv::avi {

class FramePool {
public:
    FramePool() = default;
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;
    ~FramePool();

    // The planes of `frame` from the pool of its shape, for a decoder's
    // get_buffer2. Frames the pool does not take (a codec that allocates
    // itself, a paletted or hardware format) get FFmpeg's own memory.
    int get(AVCodecContext* ctx, AVFrame* frame, int flags);

private:
    int fill(AVCodecContext* ctx, AVFrame* frame);
    void reset();

    std::mutex m_;
    int format_ = -1, width_ = 0, height_ = 0;
    int linesize_[4]{};
    AVBufferPool* planes_[4]{};
};

}  // namespace rv::avi
