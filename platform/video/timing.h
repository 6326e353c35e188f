#pragma once
// FFmpeg's timing of a stream whose decoder holds pictures back and whose file
// holds empty chunks, learnt once at the open.
#include <cstdint>

namespace rv::avi {

struct Decoding;

// Frame n shows FFmpeg's picture of it (VideoFile::timelineOf). FFmpeg times a
// picture by the chunk it comes out with, so the gaps fall `delay` pictures
// earlier than the empty chunks; frames before the first picture show nothing.
struct Timing {
    bool timed = false;
    int32_t delay = 0;
    // Frame n shows the picture `delay` pictures before the last picture's chunk
    // at or before n + shift.
    int32_t shift = 0;
    int32_t firstPicture = -1;     // the first chunk with a picture
    int32_t lastPicture = -1;      // the last chunk with a picture
};

// Gives an MPEG-4 or H.264 stream with B-frames and empty chunks FFmpeg's timing: the
// decoder's delay is how many chunks with pictures go in before the first picture
// comes out; picture i then comes out with the (i + delay)-th of them, and FFmpeg's
// frame of it is that chunk's number less the delay the first picture came out
// with. The first chunks are decoded once, by a run of `d`, to learn the delay;
// the next run starts with a decoder of its own. Untimed when that does not tell.
Timing timeFramesAsFFmpeg(Decoding& d);

}  // namespace rv::avi
