#pragma once
// The runs and their numbering: the frame table, the decoder and one run of
// decoding from a key frame at a time.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/video/avi_file.h"
#include "platform/video/frame_table.h"
#include "platform/video/kept_pictures.h"
#include "platform/video/picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace rv::avi {

// Frame memory for the decoder. A frame too wide or too tall to be taken in is
// refused before its memory is taken: the area limit lets through a picture one
// pixel wide and a million tall, whose rows the decoder pads to as much as 128
// bytes each. Coded sizes round a picture up to whole blocks, hence the margin.
int frameBuffer(AVCodecContext* ctx, AVFrame* frame, int flags);

// The decoding side: the frame table, the decoder and one run of decoding from a
// key frame, which numbers the pictures in display order.
//
// Every chunk carries its frame number into the decoder as its time stamp, and the
// decoder hands it back with the chunk's picture. Without reordering a picture's
// number is its chunk's. With reordering (B-frames) pictures are counted from an
// anchor: the chunks before a key frame K are frames 0..K-1, so the picture of K
// is frame K + L, where L is the number of its leading pictures (chunks after K
// in the file that show before it). L is learned in a run that decodes through K
// from the key before; a jump to a frame of a group whose L is not known yet
// starts there.
//
// A decode that starts at a key frame does not always give every picture after
// it: H.264 withholds the pictures of a recovery point until its recovery frame,
// and MPEG-4 drops some B-frames of interlaced open groups. So every run starts
// with a decoder of its own (nothing a jump leaves behind reaches the next run),
// the frame each chunk's picture showed in a run that decoded through it from
// an earlier key is kept and numbers that picture in any later run, and a frame
// that a run from its own key does not give is decoded again from the key before,
// which from then on is where a decode for that frame starts.
struct FrameSource {
    std::filesystem::path file;
    int fd = -1;
    FrameTable table;
    std::vector<int16_t> leading;  // per key; -1 while not known
    // Per key: the first frame of its group that a decode started at that key is
    // known to give; frames before it start at the key before.
    std::vector<int32_t> coldFrom;
    // Per chunk: the frame its picture showed in a run that decoded through it
    // from an earlier key; -1 while not known.
    std::vector<int32_t> shownAt;
    // For a stream whose decoder holds pictures back and whose file holds empty
    // chunks: per frame, the frame of the table that shows FFmpeg's picture of it.
    // FFmpeg times a picture by the chunk it comes out with, so the gaps fall
    // `delay` pictures earlier than the empty chunks. Empty for every other stream.
    std::vector<int32_t> timeline;
    int32_t length = 0;
    AVCodecContext* dec = nullptr;
    // What a run's fresh decoder is made from.
    const AVCodec* codec = nullptr;
    AVCodecParameters* params = nullptr;
    AVRational timeBase{0, 1};
    bool decoderFresh = true;      // no chunk was sent to `dec` yet
    bool emptyBetween = false;     // an empty chunk lies between two with pictures
    AVBufferPool* pool = nullptr;
    size_t poolSize = 0;
    AVPacket* pkt = nullptr;
    std::vector<uint8_t> palette;  // the first chunk's palette, for 8-bit streams
    // The whole palette after each palette change of the table, in the same order.
    std::vector<std::vector<uint8_t>> changedPalettes;
    const std::vector<uint8_t>* sentPalette = nullptr;
    bool intraOnly = false;
    bool noReorder = false;        // the decoder said it never reorders
    std::atomic<bool> exact{true};

    struct Pic {
        FramePtr frame;
        int64_t display;
    };
    // The run.
    bool running = false;
    bool inputDone = false, ended = false, paletteSent = false;
    int32_t feedNext = 0;
    int32_t anchor = 0;            // key frame whose picture numbers the run
    bool anchored = false, startAtAnchor = true;
    int runKey = 0;                // key index the run started at
    int64_t trustFrom = 0;         // the run's pictures of this chunk on are numbered as a straight play numbers them
    int64_t nextDisplay = 0;
    int64_t served = -1;           // the last frame number handed out or passed
    std::deque<Pic> pending;       // pictures after the anchor's chunk shown before it
    std::deque<Pic> ready;         // numbered pictures in display order
    std::deque<int64_t> recent;    // chunk numbers of the last pictures, newest last
    FramePtr scratch = newFrame();

    KeptPictures kept;

    ~FrameSource();

    void inexact(const char* why, const char* effect = "frames after a jump may be off by a few");

    int keyIndexAtOrBefore(int64_t n) const {
        auto it = std::upper_bound(table.keys.begin(), table.keys.end(), n);
        return int(it - table.keys.begin()) - 1;
    }
    bool isKey(int64_t n) const { return std::binary_search(table.keys.begin(), table.keys.end(), n); }
    bool leadingKnown(int ki) const { return intraOnly || noReorder || ki == 0 || leading[size_t(ki)] >= 0; }
    int leadingOf(int ki) const { return (intraOnly || noReorder || ki == 0) ? 0 : std::max<int>(0, leading[size_t(ki)]); }

    // A decoder as the stream's parameters make it, not opened yet.
    AVCodecContext* newDecoder() const;

    // A fresh decoder for the next run; the old one flushed when none opens. A
    // codec whose every picture stands alone keeps its decoder: nothing carries
    // from one picture to the next, and MJPEG takes the stream's size for two
    // fields' when its first picture is smaller.
    void freshDecoder();

    void start(int startKey, int anchorKey);

    const std::vector<uint8_t>* paletteAt(int32_t frame) const;

    // A paletted picture gets a palette of its own: the decoder's copies itself
    // at each picture while a picture handed out still holds it, and the picture
    // may be let go on another thread at that moment.
    static void ownPalette(AVFrame& f);

    // Hands the next chunk to the decoder, or the end of input after the last one.
    void feed();

    // A run may start at key ki itself: its pictures are numbered by their chunks,
    // or a run from an earlier key has numbered every picture of its group.
    bool coldKnown(int ki) const;

    bool knownAt(int64_t chunk) const { return chunk >= 0 && size_t(chunk) < shownAt.size() && shownAt[size_t(chunk)] >= 0; }

    // `chunk`: the chunk the picture came from.
    void push(FramePtr f, int64_t display, int64_t chunk);

    // Numbers a picture the decoder gave out.
    void place(FramePtr f);

    // Decodes until a numbered picture is ready; false at the end of the run.
    bool step();

    void keep(FramePtr f, int64_t display) { kept.keep(std::move(f), display); }
    void keepCopy(const AVFrame& f, int64_t display) { kept.keepCopy(f, display); }
    FramePtr keptPicture(int64_t n) const { return kept.picture(n); }

    // The picture of frame n (which is no drop frame), or null when it does not decode.
    FramePtr take(int32_t n);

    // The frame whose picture frame n shows: n itself, or for a drop frame the
    // frame before it; -1 when there is none. Reads only the table.
    int32_t resolve(int32_t n) const;

    // Frame n (resolved), or null when it does not decode.
    FramePtr picture(int32_t n) { return n < 0 ? nullptr : take(n); }

    // The next numbered picture of the run, when the run goes on.
    bool next(Pic& out);
    bool goesOn() const { return running && (!ended || !ready.empty()); }
};
// Gives an MPEG-4 or H.264 stream with B-frames and empty chunks FFmpeg's timing: the
// decoder's delay is how many chunks with pictures go in before the first picture
// comes out; picture i then comes out with the (i + delay)-th of them, and FFmpeg's
// frame of it is that chunk's number less the first picture's. The first chunks are
// decoded once to learn the delay; the next run starts with a decoder of its own.
void timeFramesAsFFmpeg(FrameSource& s);

// Opens the decoding side of a video stream; null when it cannot decode, with
// the reason in *result when given. A file that holds fewer frames than
// `length`, the header's count, says so in the log.
// `fmt` and `chunks`: the file's demuxer and a descriptor opened with it when the
// stream has them still, else null and closed.
std::unique_ptr<FrameSource> openSource(const std::filesystem::path& file, FormatPtr fmt, Descriptor chunks,
                                        int streamIndex, int32_t length, int32_t* result = nullptr);

}  // namespace rv::avi
