/*
 * Keeps decoded pictures in a map keyed by display frame under the mutex `m_`, with a running byte
 * total. `keep` adds a picture and then calls `fit`, which drops pictures until the total fits the
 * shared room, choosing them by the frame last given to `aim` and the way it moved.
 */
#include "platform/video/kept_pictures.h"

extern "C" {
#include <libavutil/buffer.h>
}

namespace rv::avi {

std::atomic<size_t>& keptPictureRoom() {
    // 96 << 20 is 100663296 bytes; it is read again on each `keep`, so a new value takes effect on
    // the next picture kept.
    static std::atomic<size_t> room{size_t(96) << 20};
    return room;
}

void KeptPictures::keep(FramePtr f, int64_t display) {
    if (!f) return;
    size_t bytes = 0;
    for (const AVBufferRef* b : f->buf)
        if (b) bytes += b->size;
    const size_t room = keptPictureRoom().load();
    std::lock_guard g(m_);
    // Set even when the picture is refused below.
    pictureBytes_ = bytes;
    // A picture kept already stays: it is the same picture.
    if (bytes > room || byFrame_.count(display)) {
        fit(room);
        return;
    }
    byFrame_.emplace(display, Kept{std::move(f), bytes});
    bytes_ += bytes;
    fit(room);
}

void KeptPictures::fit(size_t room) {
    while (bytes_ > room && !byFrame_.empty()) {
        const auto lowest = byFrame_.begin();
        const auto highest = std::prev(byFrame_.end());
        const bool behindLow = lowest->first < aim_, behindHigh = highest->first > aim_;
        // With aim 50 and frames 40..60 kept, a forward play drops 40 first and a backward one
        // drops 60; with nothing below 50, a forward play drops the highest.
        const auto gone = backwards_ ? (behindHigh ? highest : lowest) : (behindLow || !behindHigh ? lowest : highest);
        bytes_ -= gone->second.bytes;
        byFrame_.erase(gone);
    }
}

FramePtr KeptPictures::picture(int64_t n) const {
    std::lock_guard g(m_);
    const auto it = byFrame_.find(n);
    return it == byFrame_.end() ? nullptr : FramePtr(av_frame_clone(it->second.frame.get()));
}

bool KeptPictures::has(int64_t n) const {
    std::lock_guard g(m_);
    return byFrame_.count(n) > 0;
}

void KeptPictures::aim(int64_t n) {
    std::lock_guard g(m_);
    if (n != aim_) {
        backwards_ = n < aim_;
        // The same frame again leaves both flags as they were.
        steppingBack_ = backwards_ && aim_ - n <= kLastSecond;
    }
    aim_ = n;
}

bool KeptPictures::backingUp() const {
    std::lock_guard g(m_);
    return backwards_;
}

bool KeptPictures::steppingBack() const {
    std::lock_guard g(m_);
    return steppingBack_;
}

size_t KeptPictures::bytes() const {
    std::lock_guard g(m_);
    return bytes_;
}

size_t KeptPictures::pictureBytes() const {
    std::lock_guard g(m_);
    return pictureBytes_;
}

}  // namespace rv::avi
