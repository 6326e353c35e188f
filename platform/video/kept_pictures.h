#pragma once
// The last pictures runs handed out or passed over, newest last. A frame just
// behind (a train backing up, a jump to a frame just passed) is taken from here
// instead of decoding its group again from the key.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/video/picture.h"

namespace rv::avi {

class KeptPictures {
public:
    void keep(FramePtr f, int64_t display);
    // Keeps a picture that also goes on to the caller: the caller's reference and
    // ours share the pixels, which nobody writes once decoded.
    void keepCopy(const AVFrame& f, int64_t display) { keep(FramePtr(av_frame_clone(&f)), display); }
    // A reference to the kept picture of frame n; null when none is kept.
    FramePtr picture(int64_t n) const;

private:
    struct Kept {
        int64_t display;
        FramePtr frame;
        size_t bytes;
    };
    static constexpr size_t kKeptPictures = 12;
    static constexpr size_t kKeptBytes = size_t(32) << 20;
    std::deque<Kept> kept_;
    size_t keptBytes_ = 0;
};

}  // namespace rv::avi
