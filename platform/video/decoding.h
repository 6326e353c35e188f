#pragma once
// The decoder and the current run: decoding from a key frame at a time and
// numbering its pictures.
//
// Threads: touched only by whoever holds it, one side at a time: the read-ahead
// worker while it decodes, else the caller (AviFrameDecoder::Impl says when).
// What it shares with the other side it holds by reference: the file (const,
// see video_file.h), the kept pictures and the picture pool, each with its own
// lock, and the count of chunks fed, an atomic.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/video/frame_pool.h"
#include "platform/video/kept_pictures.h"
#include "platform/video/learnt.h"
#include "platform/video/picture.h"
#include "platform/video/video_file.h"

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

// The decoding side: the decoder and one run of decoding from a key frame at a
// time, which numbers the pictures in display order, on what is known of the
// file and what the runs before it learnt.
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
struct Decoding {
    Decoding(const VideoFile& file, FramePool& pictures, KeptPictures& kept, std::atomic<int64_t>& chunksFed);
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;
    ~Decoding();

    const VideoFile& file;
    FramePool& pictures;           // every decoder's picture memory; it outlives them, and the pictures out
    KeptPictures& kept;
    std::atomic<int64_t>& chunksFed;
    Learnt learnt;

    // Set by the side that wants `take` to give up between two pictures.
    const std::atomic<bool>* giveUp = nullptr;
    // Set by the caller's side: the least frames its last few asks stepped on.
    const std::atomic<int>* pace = nullptr;

    AVCodecContext* dec = nullptr;
    bool decoderFresh = true;      // no chunk was sent to `dec` yet
    bool frameThreads = false;     // `dec` decodes on frame threads
    AVBufferPool* pool = nullptr;
    size_t poolSize = 0;
    AVPacket* pkt = nullptr;
    const std::vector<uint8_t>* sentPalette = nullptr;

    struct Pic {
        FramePtr frame;
        int64_t display;
    };
    // The run.
    bool running = false;
    bool inputDone = false, ended = false, paletteSent = false;
    bool falseStart = false;       // the run ended: the key it started at is none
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
    // The run's drops: of the chunks dropFrom..dropUntil-1, those whose picture no
    // other refers to go to the decoder to be left out (FFmpeg's skip_frame), all
    // of them pictures that show before `exactFrom`. With `countDrops` the run
    // numbers its pictures by counting them: `owed` dropped pictures were fed
    // since the last one numbered, and a picture numbered before `exactFrom`,
    // whose number the drops may have moved, is not given out.
    int64_t dropFrom = 0, dropUntil = 0, exactFrom = 0;
    bool countDrops = false;
    int owed = 0;
    int64_t placedKey = -1;        // the last key whose picture the run has numbered
    std::vector<uint8_t> fedBlock;  // fedBytes of the file from fedPos on, as read for the run
    int64_t fedPos = -1;
    size_t fedBytes = 0;

    // Opens the first decoder; false when it does not open.
    bool openDecoder();

    // Chunk i whole, as a run feeds it: a small chunk comes out of one read of
    // the file from its header on, which the chunks after it come out of too.
    bool readFed(size_t i, uint8_t* buf, uint32_t n);

    int leadingOf(int ki) const {
        return (file.intraOnly || learnt.noReorder || ki == 0) ? 0 : std::max<int>(0, learnt.leading[size_t(ki)]);
    }

    // A decoder as the stream's parameters make it, not opened yet; with
    // `threads` on the decoder's frame threads, as many as FFmpeg picks.
    AVCodecContext* newDecoder(bool threads) const;

    // A fresh decoder for the next run; the old one flushed when none opens. A
    // codec whose every picture stands alone keeps its decoder: nothing carries
    // from one picture to the next, and MJPEG takes the stream's size for two
    // fields' when its first picture is smaller. With `flushDoes` the decoder
    // is emptied instead when it decodes on the threads asked for.
    void freshDecoder(bool threads, bool flushDoes = false);

    // With `toFrame`: the frame the run is for, which tells how far it decodes.
    void start(int startKey, int anchorKey, int64_t toFrame = -1);

    // Key ki's picture and the pictures after it need nothing before it (its
    // leading pictures may): a run may start at it even before a run from an
    // earlier key has numbered its pictures. Read from its bitstream once and
    // kept; sets its L when that is not known yet.
    bool groupStandsAlone(int ki);

    // A paletted picture gets a palette of its own: the decoder's copies itself
    // at each picture while a picture handed out still holds it, and the picture
    // may be let go on another thread at that moment.
    static void ownPalette(AVFrame& f);

    // Hands the next chunk to the decoder, or the end of input after the last one.
    void feed();

    // Key ki is known to be none: a decode gave its picture as one that needs
    // the pictures before it.
    bool notKey(int ki) const { return !learnt.keyPicture.empty() && learnt.keyPicture[size_t(ki)] == 0; }
    // The file's keys as far as the runs know them: the key at or before chunk n,
    // and the key before key ki.
    int keyAtOrBefore(int64_t n) const;
    int keyBefore(int ki) const;
    // The keys the run would pass on its way to frame n, a few chunks on, are
    // none of them known to be one: going on costs less than learning them.
    bool onlyUnknownKeysTo(int ki, int64_t n) const;
    // Learns from picture f of `chunk` whether its key is one, where the file's
    // bytes do not say; false when the run started at a key that is none.
    bool learnKeyPicture(const AVFrame& f, int64_t chunk);

    // A run may start at key ki itself: its pictures are numbered by their chunks,
    // or a run from an earlier key has numbered every picture of its group.
    bool coldKnown(int ki) const;

    bool knownAt(int64_t chunk) const {
        return chunk >= 0 && size_t(chunk) < learnt.shownAt.size() && learnt.shownAt[size_t(chunk)] >= 0;
    }

    // The first frame a run for frame n is to give exactly: n itself, or when
    // the caller backs up the first of those the kept pictures have room for.
    // The run may drop the pictures before it.
    int64_t firstKept(int32_t n) const;
    // Has the run that has just started at key ki drop the pictures that nothing
    // refers to and that show before frame `exact`, where the codec's bitstream
    // says which they are and the numbering of the run allows it.
    void planDrops(int ki, int64_t exact);
    // The same for the chunks a run that goes on to frame `exact` feeds next,
    // within the group it is in.
    void planDropsOnTheWay(int64_t exact);
    // The bitstream of key ki's group says which pictures nothing refers to.
    bool dropsIn(int ki);
    // How a run from key ki numbers the pictures of its group: by what runs
    // learnt, by counting, or (partly learnt) neither, so that it drops nothing.
    enum { kNoDrops, kCounted, kLearntNumbers };
    int ownNumbering(int ki) const;
    // Drops in key ki's group, from chunk `from` on, what shows before `exact`.
    void dropBetween(int ki, int64_t from, int64_t exact, bool counted);
    // H.264: the stream's first picture is an IDR picture.
    bool firstIdr();
    // Chunk i's bytes p[0..n) are a picture that no other picture refers to.
    bool unreferenced(size_t i, const uint8_t* p, size_t n) const;

    // `chunk`: the chunk the picture came from.
    void push(FramePtr f, int64_t display, int64_t chunk);
    // The next picture to be numbered after `display`.
    void passOver(int64_t display);

    // Numbers a picture the decoder gave out.
    void place(FramePtr f);

    // Decodes until a numbered picture is ready; false at the end of the run.
    bool step();

    void keep(FramePtr f, int64_t display) { kept.keep(std::move(f), display); }
    void keepCopy(const AVFrame& f, int64_t display) { kept.keepCopy(f, display); }

    // The picture of frame n (which is no drop frame), or null when it does not
    // decode or `giveUp` was set. A run that starts for it gives the frames from
    // `exact` on exactly (firstKept when negative) and may drop pictures before.
    FramePtr take(int32_t n, int64_t exact = -1);

    // Decodes the frames lo..hi that are not kept into the kept pictures (the
    // window before the frames of a train backing up), dropping what shows before
    // lo and nothing refers to. Calls `each` after each picture; stops when
    // `giveUp` is set.
    template <class Each>
    void fill(int32_t lo, int32_t hi, Each each) {
        for (int32_t n = lo; n <= hi && !(giveUp && giveUp->load()); ++n) {
            if (!file.hasPicture(n) || n < file.table.keys.front() || kept.has(n)) continue;
            take(n, lo);
            each();
        }
    }

    // Frame n (resolved), or null when it does not decode.
    FramePtr picture(int32_t n) { return n < 0 ? nullptr : take(n); }

    // A run on frame threads whose next picture n is a key whose group stands
    // alone goes on from there on one thread, as a jump there would: a straight
    // play needs no more. True when it did.
    bool oneThreadFrom(int64_t n);

    // The next numbered picture of the run, when the run goes on.
    bool next(Pic& out);
    // Frame n of a run that goes on to it (or, to take the frame threads for a
    // fast play, starts afresh at the key of a group further on), dropping the
    // pictures before it that nothing refers to; the next picture when n is no
    // further on.
    bool nextAt(int32_t n, Pic& out);
    bool goesOn() const { return running && (!ended || !ready.empty()); }
};

// Pictures of fewer pixels than this decode on one thread: on the caller's,
// and with no frame threads in a long run either, where handing pictures
// between threads costs more than decoding them (setReadAheadLeastPixels).
std::atomic<int64_t>& readAheadLeastPixels();

}  // namespace rv::avi
