#include "platform/video/timing.h"

#include <algorithm>

#include "platform/video/decoding.h"
#include "platform/video/video_file.h"

namespace rv::avi {

Timing timeFramesAsFFmpeg(Decoding& s) {
    Timing timing;
    const VideoFile& file = s.file;
    s.start(0, 0);
    size_t fed = 0;
    while (!s.inputDone && fed < 16 && avcodec_receive_frame(s.dec, s.scratch.get()) == AVERROR(EAGAIN)) {
        s.feed();
        ++fed;
    }
    av_frame_unref(s.scratch.get());
    s.running = false;
    // A first chunk the decoder refused is no delay: only the one it reports.
    if (fed <= 1 || fed >= 16 || fed - 1 != size_t(std::max(0, s.dec->has_b_frames))) return timing;
    const int32_t delay = int32_t(fed - 1);
    int32_t first = -1, base = -1, pictures = 0;
    for (size_t i = 0; i < file.table.chunks.size() && base < 0; ++i) {
        if (file.drop(i)) continue;
        if (first < 0) first = int32_t(i);
        if (pictures++ == delay) base = int32_t(i);
    }
    // Frames past the table show nothing: a header that claims billions of frames
    // gets no timeline for them.
    const int32_t frames = int32_t(std::min<int64_t>(file.length, int64_t(file.table.chunks.size())));
    if (base < 0 || frames <= 0) return timing;
    int32_t last = int32_t(file.table.chunks.size()) - 1;
    while (file.drop(size_t(last))) --last;
    // The first picture keeps its chunk's frame: a stream that starts later in the
    // file's time (its header's start, or empty chunks before its first picture)
    // shows nothing before it, as every other stream does.
    timing.delay = delay;
    timing.shift = base - first;
    timing.firstPicture = first;
    timing.lastPicture = last;
    timing.timed = true;
    return timing;
}

// FFmpeg's frame of picture i is the chunk number of picture i + delay less that
// of picture delay, plus that of the first picture; the last `delay` pictures
// follow the one before them frame by frame. Frame n thus shows picture i, the
// last whose frame is n or less; frames before the first picture show nothing.
int32_t VideoFile::timelineOf(int32_t n) const {
    if (n < timing.firstPicture) return -1;
    const int64_t t = int64_t(n) + timing.shift;
    int64_t j = timing.lastPicture;
    int back = timing.delay;
    if (t <= timing.lastPicture) {
        j = t;
        while (drop(size_t(j))) --j;
    } else {
        back -= int(std::min<int64_t>(timing.delay, t - timing.lastPicture));
    }
    while (back > 0) {
        --j;
        if (!drop(size_t(j))) --back;
    }
    return int32_t(j);
}

}  // namespace rv::avi
