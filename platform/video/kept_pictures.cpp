#include "platform/video/kept_pictures.h"

extern "C" {
#include <libavutil/buffer.h>
}

namespace rv::avi {

void KeptPictures::keep(FramePtr f, int64_t display) {
    if (!f) return;
    size_t bytes = 0;
    for (const AVBufferRef* b : f->buf)
        if (b) bytes += b->size;
    if (bytes > kKeptBytes) return;
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->display != display) continue;
        keptBytes_ -= it->bytes;
        kept_.erase(it);
        break;
    }
    kept_.push_back({display, std::move(f), bytes});
    keptBytes_ += bytes;
    while (kept_.size() > kKeptPictures || keptBytes_ > kKeptBytes) {
        keptBytes_ -= kept_.front().bytes;
        kept_.pop_front();
    }
}

FramePtr KeptPictures::picture(int64_t n) const {
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
        if (it->display == n) return FramePtr(av_frame_clone(it->frame.get()));
    return nullptr;
}

}  // namespace rv::avi
