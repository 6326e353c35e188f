#pragma once
// What runs learn of a video's frames as they decode them: how each key's
// group is numbered, where a decode for a frame must start, and what the
// stream's decoders do.
//
// Threads: owned by the decoding side (Decoding) and touched only by whoever
// holds it; it outlives every run, and a run reads what the runs before it learnt.
#include <cstdint>
#include <vector>

namespace rv::avi {

struct VideoFile;

struct Learnt {
    // Nothing learnt yet of the file's keys and chunks.
    explicit Learnt(const VideoFile& file);

    std::vector<int16_t> leading;  // per key; -1 while not known
    // Per key: the first frame of its group that a decode started at that key is
    // known to give; frames before it start at the key before.
    std::vector<int32_t> coldFrom;
    // Per chunk: the frame its picture showed in a run that decoded through it
    // from an earlier key; -1 while not known.
    std::vector<int32_t> shownAt;
    // Per chunk of a key: 1 when its group needs nothing before it, 0 when it may,
    // -1 while not read.
    std::vector<int8_t> standsAlone;
    int8_t firstIdr = -1;          // H.264: the first picture is an IDR picture; -1 while not read
    // Per key, for a codec whose pictures this reader does not read for keys
    // (VideoFile::keysFromDecode): 1 when the picture a decode gave at it said it
    // needs no picture before it, 0 when it needs them, -1 while no decode gave it.
    std::vector<int8_t> keyPicture;
    bool noReorder = false;        // the decoder said it never reorders
    int delaySeen = 0;             // the most pictures a decoder of the stream held back
};

}  // namespace rv::avi
