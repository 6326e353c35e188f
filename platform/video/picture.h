#pragma once
// A decoded picture as the video reader's parts pass it on.
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace rv::avi {

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

inline FramePtr newFrame() { return FramePtr(av_frame_alloc()); }

}  // namespace rv::avi
