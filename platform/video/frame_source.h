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
#include <mutex>
#include <vector>

#include "platform/video/avi_file.h"
#include "platform/video/bitstream.h"
#include "platform/video/frame_pool.h"
#include "platform/video/frame_table.h"
#include "platform/video/kept_pictures.h"
#include "platform/video/picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace rv::avi {

// Frame memory for the decoder: from the FramePool that is the decoder's opaque,
// when it has one. A frame too wide or too tall to be taken in is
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
// anchor, in the chunks that hold pictures (drop frames keep their own numbers):
// the pictures before a key frame K are those of the chunks before it, so the
// picture of K is that of the L-th chunk with a picture after K, where L is the
// number of its leading pictures (chunks after K in the file that show before
// it). L is learned in a run that decodes through K from the key before; a jump
// to a frame of a group whose L is not known yet starts there.
//
// A decode that starts at a key frame does not always give every picture after
// it: H.264 withholds the pictures of a recovery point until its recovery frame,
// and MPEG-4 drops some B-frames of interlaced open groups. So every run starts
// with a decoder of its own (nothing a jump leaves behind reaches the next run),
// the frame each chunk's picture showed in a run that decoded through it from
// an earlier key is kept and numbers that picture in any later run, and a frame
// that a run from its own key does not give is decoded again from the key before,
// which from then on is where a decode for that frame starts.
//
// A key whose group needs nothing before it (an H.264 IDR picture, an MPEG-4
// group that says it is closed or whose I-VOP no B-VOP follows) numbers its group
// by itself: a jump there starts at it, with L from its bitstream, and so does a
// long decode from a key, on the decoder's frame threads.
struct FrameSource {
    std::filesystem::path file;
    int fd = -1;
    FrameTable table;
    // The keys of the table are the frames that may be keys: each is checked,
    // where the codec's pictures say it, when a run would start there or its chunk
    // is decoded. The first picture always is one. Key indices count them all.
    std::vector<int16_t> leading;  // per key; -1 while not known
    // Per key: the first frame of its group that a decode started at that key is
    // known to give; frames before it start at the key before.
    std::vector<int32_t> coldFrom;
    // Per chunk: the frame its picture showed in a run that decoded through it
    // from an earlier key; -1 while not known.
    std::vector<int32_t> shownAt;
    // For a stream whose decoder holds pictures back and whose file holds empty
    // chunks: frame n shows FFmpeg's picture of it (timelineOf). FFmpeg times a
    // picture by the chunk it comes out with, so the gaps fall `timedDelay`
    // pictures earlier than the empty chunks; frames before the first picture
    // show nothing.
    bool timed = false;
    int32_t timedDelay = 0;
    // Frame n shows the picture `timedDelay` pictures before the last picture's
    // chunk at or before n + timedShift.
    int32_t timedShift = 0;
    int32_t firstPicture = -1;     // the first chunk with a picture
    int32_t lastPicture = -1;      // the last chunk with a picture
    int32_t length = 0;
    // Every decoder's picture memory; it outlives them, and the pictures out.
    std::unique_ptr<FramePool> picturePool = std::make_unique<FramePool>();
    AVCodecContext* dec = nullptr;
    // What a run's fresh decoder is made from.
    const AVCodec* codec = nullptr;
    AVCodecParameters* params = nullptr;
    AVRational timeBase{0, 1};
    bool decoderFresh = true;      // no chunk was sent to `dec` yet
    AVBufferPool* pool = nullptr;
    size_t poolSize = 0;
    AVPacket* pkt = nullptr;
    std::vector<uint8_t> palette;  // the first chunk's palette, for 8-bit streams
    // The whole palette after each palette change of the table, in the same order.
    std::vector<std::vector<uint8_t>> changedPalettes;
    const std::vector<uint8_t>* sentPalette = nullptr;
    bool intraOnly = false;
    bool noReorder = false;        // the decoder said it never reorders
    // Per chunk of a key: 1 when its group needs nothing before it, 0 when it may,
    // -1 while not read.
    std::vector<int8_t> standsAlone;
    bool frameThreads = false;     // `dec` decodes on frame threads
    bool threadsHelp = false;      // the codec's decoder has frame threads that give the same pictures
    int delaySeen = 0;             // the most pictures a decoder of the stream held back
    std::atomic<int64_t> chunksFed{0};
    // Set by the side that wants `take` to give up between two pictures.
    const std::atomic<bool>* giveUp = nullptr;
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

    // What the bytes of a chunk say, learnt when a decode first reads them.
    enum : uint8_t { kUnknown, kYes, kNo };
    int number = 0;                // the stream's number in its chunks' tags
    bool checkHeads = false;       // the table is the index's: each chunk's header is checked when read
    // A chunk's header did not match the index: the table is to be made again by
    // a walk over the file's chunks, and nothing more is read with this one.
    mutable std::atomic<bool> lied{false};
    AVCodecID id = AV_CODEC_ID_NONE;
    int nalLength = 0;             // H.264: bytes of each unit's length; 0 for start codes
    Mpeg4Layer layer;
    bool notCodedTest = false;     // MPEG-4 with a layer header: small not-coded chunks are drop frames
    // Without an index, for a codec whose pictures this reader does not read
    // itself: what its parser needs to say whether a chunk is a key.
    AVCodecParameters* parsing = nullptr;
    mutable std::once_flag firstChunkRead;
    mutable std::vector<uint8_t> firstChunk;
    mutable std::vector<std::atomic<uint8_t>> keyState;       // per key
    mutable std::vector<std::atomic<uint8_t>> notCodedState;  // per chunk
    mutable std::atomic<uint8_t> gaps{kUnknown};             // a drop frame lies between two pictures

    ~FrameSource();

    // Reads the first n bytes of chunk i, or n bytes from `offset` on, checking the
    // chunk's header when the read starts at its data; false when the file has
    // them not or the header does not match.
    bool readChunk(size_t i, void* buf, size_t n, size_t offset = 0) const;
    // Chunk i whole, as a run feeds it: a small chunk comes out of one read of
    // the file from its header on, which the chunks after it come out of too.
    bool readFed(size_t i, uint8_t* buf, uint32_t n);
    std::vector<uint8_t> fedBlock;  // fedBytes of the file from fedPos on, as read for the run
    int64_t fedPos = -1;
    size_t fedBytes = 0;
    // The chunk is a drop frame: empty, or a picture that says it is not coded.
    bool drop(size_t i) const;
    // Chunk i's not-coded test, with the first bytes of the chunk before it when
    // they are at hand (`before` non-null), else reading them.
    bool testNotCoded(size_t i, const uint8_t* before, size_t beforeBytes) const;
    // Chunk k's bytes p[0..n), just read, answer the test of a small chunk after it.
    void learnNotCodedAfter(size_t k, const uint8_t* p, size_t n) const;
    // Key ki is one: a decode can start at its picture.
    bool keyAt(int ki) const;
    // What chunk i's first `n` bytes (all of it, or at least 256 KiB) say of it as a key.
    void learnKey(size_t i, const uint8_t* p, size_t n) const;
    // What the codec's parser says of chunk i (its bytes p[0..size)), after the
    // stream's first chunk.
    bool parsedKey(size_t i, const uint8_t* p) const;
    // The key before key ki; ki > 0.
    int keyBefore(int ki) const;
    // The chunk of the key after key ki; -1 when there is none.
    int64_t nextKeyChunk(int ki) const;
    // A drop frame lies between the first picture and the last.
    bool emptyBetween() const;
    // Decides emptyBetween from the table (and the chunks at its two ends) where
    // it can: kUnknown when only the small chunks' not-coded tests can.
    uint8_t gapsFromTable() const;
    int32_t timelineOf(int32_t n) const;

    void inexact(const char* why, const char* effect = "frames after a jump may be off by a few");

    int keyIndexAtOrBefore(int64_t n) const;
    bool isKey(int64_t n) const;
    bool leadingKnown(int ki) const { return intraOnly || noReorder || ki == 0 || leading[size_t(ki)] >= 0; }
    int leadingOf(int ki) const { return (intraOnly || noReorder || ki == 0) ? 0 : std::max<int>(0, leading[size_t(ki)]); }

    // A decoder as the stream's parameters make it, not opened yet; with
    // `threads` on the decoder's frame threads, as many as FFmpeg picks.
    AVCodecContext* newDecoder(bool threads) const;

    // A fresh decoder for the next run; the old one flushed when none opens. A
    // codec whose every picture stands alone keeps its decoder: nothing carries
    // from one picture to the next, and MJPEG takes the stream's size for two
    // fields' when its first picture is smaller.
    void freshDecoder(bool threads);

    // With `toFrame`: the frame the run is for, which tells how far it decodes.
    void start(int startKey, int anchorKey, int64_t toFrame = -1);

    // Key ki's picture and the pictures after it need nothing before it (its
    // leading pictures may): a run may start at it even before a run from an
    // earlier key has numbered its pictures. Read from its bitstream once and
    // kept; sets its L when that is not known yet.
    bool groupStandsAlone(int ki);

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

    // The chunk of the picture that shows `pictures` pictures after that of
    // `chunk` in a straight play: the chunks with pictures counted from `chunk`
    // (itself, or the first after it, being the 0th), drop frames passed over.
    int64_t pictureAfter(int64_t chunk, int pictures) const;

    // `chunk`: the chunk the picture came from.
    void push(FramePtr f, int64_t display, int64_t chunk);

    // Numbers a picture the decoder gave out.
    void place(FramePtr f);

    // Decodes until a numbered picture is ready; false at the end of the run.
    bool step();

    void keep(FramePtr f, int64_t display) { kept.keep(std::move(f), display); }
    void keepCopy(const AVFrame& f, int64_t display) { kept.keepCopy(f, display); }
    FramePtr keptPicture(int64_t n) const { return kept.picture(n); }

    // The picture of frame n (which is no drop frame), or null when it does not
    // decode or `giveUp` was set.
    FramePtr take(int32_t n);

    // Decodes the frames lo..hi that are not kept into the kept pictures (the
    // window before the frames of a train backing up). Calls `each` after each
    // picture; stops when `giveUp` is set.
    template <class Each>
    void fill(int32_t lo, int32_t hi, Each each) {
        for (int32_t n = lo; n <= hi && !(giveUp && giveUp->load()); ++n) {
            if (!hasPicture(n) || n < table.keys.front() || kept.has(n)) continue;
            take(n);
            each();
        }
    }
    // Frame n of the table has a picture of its own (it is no drop frame).
    bool hasPicture(int32_t n) const { return n >= 0 && size_t(n) < table.chunks.size() && !drop(size_t(n)); }

    // The frame whose picture frame n shows: n itself, or for a drop frame the
    // frame before it; -1 when there is none. Reads no more of the file than the
    // drop-frame test of a small chunk.
    int32_t resolve(int32_t n) const;

    // Frame n (resolved), or null when it does not decode.
    FramePtr picture(int32_t n) { return n < 0 ? nullptr : take(n); }

    // A run on frame threads whose next picture n is a key whose group stands
    // alone goes on from there on one thread, as a jump there would: a straight
    // play needs no more. True when it did.
    bool oneThreadFrom(int64_t n);

    // The next numbered picture of the run, when the run goes on.
    bool next(Pic& out);
    bool goesOn() const { return running && (!ended || !ready.empty()); }
};

// Gives an MPEG-4 or H.264 stream with B-frames and empty chunks FFmpeg's timing: the
// decoder's delay is how many chunks with pictures go in before the first picture
// comes out; picture i then comes out with the (i + delay)-th of them, and FFmpeg's
// frame of it is that chunk's number less the delay the first picture came out
// with. The first chunks are decoded once to learn the delay; the next run starts
// with a decoder of its own.
void timeFramesAsFFmpeg(FrameSource& s);

// Opens the decoding side of a video stream; null when it cannot decode, with
// the reason in *result when given. A file that holds fewer frames than
// `length`, the header's count, says so in the log.
// `fmt` and `chunks`: the file's demuxer and a descriptor opened with it when the
// stream has them still, else null and closed.
// With `walk` the table is made by a walk over the file's chunks, the index unread:
// the index was found pointing at a chunk that is not there, which the log says.
std::unique_ptr<FrameSource> openSource(const std::filesystem::path& file, FormatPtr fmt, Descriptor chunks,
                                        int streamIndex, int32_t length, bool walk = false,
                                        int32_t* result = nullptr);

// Pictures of fewer pixels than this decode on one thread: on the caller's,
// and with no frame threads in a long run either, where handing pictures
// between threads costs more than decoding them (setReadAheadLeastPixels).
std::atomic<int64_t>& readAheadLeastPixels();

}  // namespace rv::avi
