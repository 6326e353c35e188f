#pragma once
// The pictures runs handed out or passed over lately, by frame number, within a
// room of bytes. A frame just behind (a train backing up, a jump to a frame just
// passed) is taken from here instead of decoding its group again from the key.
// The caller reads them while the worker decodes into them: they have a lock of
// their own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/video/picture.h"

namespace rv::avi {

// The room the kept pictures of each decoder may take: 96 MiB, about 71 pictures
// of 1280 x 720 (in 4:2:0, as the decoders give them).
std::atomic<size_t>& keptPictureRoom();

class KeptPictures {
public:
    // A second of the film: a step back by up to this many frames is a train
    // backing up, anything further a jump; a far jump keeps the pictures it
    // passed within this many frames of its target.
    static constexpr int64_t kLastSecond = 30;

    void keep(FramePtr f, int64_t display);
    // Keeps a picture that also goes on to the caller: the caller's reference and
    // ours share the pixels, which nobody writes once decoded.
    void keepCopy(const AVFrame& f, int64_t display) { keep(FramePtr(av_frame_clone(&f)), display); }
    // A reference to the kept picture of frame n; null when none is kept.
    FramePtr picture(int64_t n) const;
    bool has(int64_t n) const;

    // The frame the caller shows now. Which pictures go when the room is full
    // follows from it: those behind the way the caller moves first (the lowest in
    // a play forwards, the highest when it backs up), then those furthest ahead.
    void aim(int64_t n);
    bool backingUp() const;
    // The caller has just stepped back by a few frames, as a train backing up
    // does: the frames before the one it shows come next.
    bool steppingBack() const;

    size_t bytes() const;
    // The bytes of the picture kept last; 0 when none was.
    size_t pictureBytes() const;

private:
    struct Kept {
        FramePtr frame;
        size_t bytes;
    };
    void fit(size_t room);

    mutable std::mutex m_;
    std::map<int64_t, Kept> byFrame_;
    size_t bytes_ = 0;
    size_t pictureBytes_ = 0;
    int64_t aim_ = -1;
    bool backwards_ = false;
    bool steppingBack_ = false;
};

}  // namespace rv::avi
