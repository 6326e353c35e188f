#pragma once
// What is known of a video stream's file: the frame table with its keys, the
// stream's codec and headers, its palettes, its timing, and what the bytes of
// each chunk say of it.
//
// Threads: the open makes it on one thread; from then on it is const and any
// thread may read it, the caller and the read-ahead worker at once. The answers
// its checks learn from the chunks' bytes (the mutable members) are atomics:
// either side may ask, and whoever asks first reads the file.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/video/avi_file.h"
#include "platform/video/bitstream.h"
#include "platform/video/frame_table.h"
#include "platform/video/timing.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace rv::avi {

struct VideoFile {
    VideoFile() = default;
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;
    ~VideoFile();

    std::filesystem::path file;
    int fd = -1;
    int32_t length = 0;            // the header's frame count
    Timing timing;
    FrameTable table;
    // The keys of the table are the frames that may be keys: each is checked,
    // where the codec's pictures say it, when a run would start there or its chunk
    // is decoded. The first picture always is one. Key indices count them all.

    // What a run's decoder is made from.
    AVCodecID id = AV_CODEC_ID_NONE;
    const AVCodec* codec = nullptr;
    AVCodecParameters* params = nullptr;
    AVRational timeBase{0, 1};
    bool intraOnly = false;
    bool threadsHelp = false;      // the codec's decoder has frame threads that give the same pictures
    int nalLength = 0;             // H.264: bytes of each unit's length; 0 for start codes
    Mpeg4Layer layer;
    bool notCodedTest = false;     // MPEG-4 with a layer header: small not-coded chunks are drop frames
    PictureShape shape;            // the coded pictures' size and depth, as the stream's header gives them

    std::vector<uint8_t> palette;  // the first chunk's palette, for 8-bit streams
    // The whole palette after each palette change of the table, in the same order.
    std::vector<std::vector<uint8_t>> changedPalettes;

    // What the bytes of a chunk say, learnt when a decode first reads them.
    enum : uint8_t { kUnknown, kYes, kNo };
    int number = 0;                // the stream's number in its chunks' tags
    bool checkHeads = false;       // the table is the index's: each chunk's header is checked when read
    // A chunk's header did not match the index: the table is to be made again by
    // a walk over the file's chunks, and nothing more is read with this one.
    mutable std::atomic<bool> lied{false};
    // Some frames could not be numbered exactly; the log said so once.
    mutable std::atomic<bool> exact{true};
    // Without an index, for a codec whose pictures this reader does not read
    // itself: what its parser needs to say whether a chunk is a key.
    AVCodecParameters* parsing = nullptr;
    mutable std::once_flag firstChunkRead;
    mutable std::vector<uint8_t> firstChunk;
    mutable std::vector<std::atomic<uint8_t>> keyState;       // per key
    // The index's keys are believed until the picture a run decodes at one says
    // it is none (Learnt::keyPicture): a codec that is not intra-only and whose
    // pictures this reader does not read for keys.
    bool keysFromDecode = false;
    mutable std::vector<std::atomic<uint8_t>> notCodedState;  // per chunk
    mutable std::atomic<uint8_t> gaps{kUnknown};             // a drop frame lies between two pictures

    // Reads the first n bytes of chunk i, or n bytes from `offset` on, checking the
    // chunk's header when the read starts at its data; false when the file has
    // them not or the header does not match.
    bool readChunk(size_t i, void* buf, size_t n, size_t offset = 0) const;
    // The chunk is a drop frame: empty, or a picture that says it is not coded.
    bool drop(size_t i) const;
    // Chunk i's not-coded test, with the first bytes of the chunk before it when
    // they are at hand (`before` non-null), else reading them.
    bool testNotCoded(size_t i, const uint8_t* before, size_t beforeBytes) const;
    // Chunk k's bytes p[0..n), just read, answer the test of a small chunk after it.
    void learnNotCodedAfter(size_t k, const uint8_t* p, size_t n) const;
    // A drop frame lies between the first picture and the last.
    bool emptyBetween() const;
    // Decides emptyBetween from the table (and the chunks at its two ends) where
    // it can: kUnknown when only the small chunks' not-coded tests can.
    uint8_t gapsFromTable() const;

    // The keys: listed at the open from the index or the walk (listKeys), each
    // checked by its own bytes when first needed.
    void listKeys(const AVCodecParameters* par);
    // Key ki is one: a decode can start at its picture.
    bool keyAt(int ki) const;
    // What chunk i's first `n` bytes (all of it, or at least 256 KiB) say of it as a key.
    void learnKey(size_t i, const uint8_t* p, size_t n) const;
    // What the codec's bitstream says of a chunk as a key: p[0..n) of chunk i, as
    // far as the check needs it; accessIn looks at p[0..n) of a chunk of `size`.
    Access accessOf(size_t i, const uint8_t* p, size_t n) const;
    Access accessIn(const uint8_t* p, size_t n, size_t size) const;
    // What the codec's parser says of chunk i (its bytes p[0..size)), after the
    // stream's first chunk.
    bool parsedKey(size_t i, const uint8_t* p) const;
    int keyIndexAtOrBefore(int64_t n) const;
    bool isKey(int64_t n) const;
    // The key before key ki; ki > 0.
    int keyBefore(int ki) const;
    // The chunk of the key after key ki; -1 when there is none.
    int64_t nextKeyChunk(int ki) const;
    // The chunk just past key ki's group: the next key's, or the end of the table.
    int64_t groupEnd(int ki) const;

    // The chunk whose picture frame n shows as FFmpeg times it (timing.timed).
    int32_t timelineOf(int32_t n) const;
    // Frame n of the table has a picture of its own (it is no drop frame).
    bool hasPicture(int32_t n) const { return n >= 0 && size_t(n) < table.chunks.size() && !drop(size_t(n)); }
    // The frame whose picture frame n shows: n itself, or for a drop frame the
    // frame before it; -1 when there is none. Reads no more of the file than the
    // drop-frame test of a small chunk.
    int32_t resolve(int32_t n) const;
    // The chunk of the picture that shows `pictures` pictures after that of
    // `chunk` in a straight play: the chunks with pictures counted from `chunk`
    // (itself, or the first after it, being the 0th), drop frames passed over.
    int64_t pictureAfter(int64_t chunk, int pictures) const;

    const std::vector<uint8_t>* paletteAt(int32_t frame) const;

    // Says once in the log that frames are not numbered exactly, and why.
    void inexact(const char* why, const char* effect = "frames after a jump may be off by a few") const;
};

// MPEG-4 and H.264: this reader finds the keys in the pictures' own bytes, and
// times the pictures as FFmpeg does.
bool ownKeyDetection(AVCodecID id);
// The codecs whose pictures say in their own bytes whether a decode can start at
// them: MPEG-4 and H.264, and the older ones of bitstream.h.
bool keysInPictures(AVCodecID id, const PictureShape& shape);

// Opens what is known of a video stream's file: its table, keys, codec, headers
// and palettes; null when it cannot decode, with the reason in *result when
// given. `fmt` and `chunks`: the file's demuxer and a descriptor opened with it
// when the stream has them still, else null and closed. With `walk` the table is
// made by a walk over the file's chunks, the index unread: the index was found
// pointing at a chunk that is not there, which the log says. `walked`: the table
// of such a walk made already, taken as it stands.
std::unique_ptr<VideoFile> openVideoFile(const std::filesystem::path& file, FormatPtr fmt, Descriptor chunks,
                                         int streamIndex, int32_t length, bool walk, int32_t* result,
                                         std::unique_ptr<FrameTable> walked = nullptr);

}  // namespace rv::avi
