#pragma once
// AVI streams read through FFmpeg: a stream of an AVI file, its length and format,
// and a frame decoder that delivers frame n as a packed device-independent bitmap.
//
// Frame n is the n-th frame of the stream in display order, after any jump. The
// decoder reads the stream's chunks itself from a frame table: the file's index,
// whose word on each chunk is checked when a decode first reads it (an index found
// lying gives way to a walk over the file's chunks), else that walk. An open reads
// the headers and the index and nothing else that grows with the file, but for a
// file its writer did not finish: its chunks are walked once, at the stream's
// open, which the log says. A jump
// decodes from the key frame at or before n, or from the one before it when n's
// group may refer to it (an open group, a recovery point); a frame after the last
// one delivered is decoded on without a jump. A drop frame (an empty chunk)
// repeats the picture before it. Only plain files are opened, and only as AVI.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/gdi.h"

struct AVFormatContext;

namespace rv {

enum class AviStreamType { Video, Audio };  // "vids", "auds"

// Results: 0 is success, failures have the top bit set.
constexpr int32_t kAviOk = 0;
constexpr int32_t kAviErrFileOpen = int32_t(0x80044001u);    // the file does not open (none of the reasons below)
constexpr int32_t kAviErrNoStream = int32_t(0x80044002u);    // no stream of that type and number
constexpr int32_t kAviErrBufferSmall = int32_t(0x80044003u); // readFormat's buffer is too small
constexpr int32_t kAviErrFileMissing = int32_t(0x80044004u);  // no file of that name
constexpr int32_t kAviErrAccessDenied = int32_t(0x80044005u); // no permission to read it
constexpr int32_t kAviErrNotAFile = int32_t(0x80044006u);     // a folder, a FIFO or a device
constexpr int32_t kAviErrEmptyFile = int32_t(0x80044007u);    // a file of no bytes
constexpr int32_t kAviErrNotAvi = int32_t(0x80044008u);       // bytes that are not an AVI file
constexpr int32_t kAviErrNoCodec = int32_t(0x80044009u);      // FFmpeg has no decoder for the stream's codec
constexpr int32_t kAviErrCodecOpen = int32_t(0x8004400Au);    // the stream's decoder does not start

// What a result means, for messages and the log ("file not found", ...).
const char* aviResultText(int32_t result);

// Formats are the 40-byte bitmap info header of platform/gdi.h.
static_assert(sizeof(BitmapInfoHeader) == 40);

class AviStream {
public:
    ~AviStream();
    AviStream(const AviStream&) = delete;
    AviStream& operator=(const AviStream&) = delete;

    // Opens stream `number` (counting streams of `type` only) of an AVI file, read-only.
    // Null on failure, with the reason in *result when given.
    static std::unique_ptr<AviStream> openFromFile(const std::filesystem::path& file, AviStreamType type,
                                                   int32_t number, int32_t* result = nullptr);
    // Another stream of the same file, as openFromFile gives it. A video stream on
    // which no decoder has been opened yet reads it from the file as it has it
    // open already; otherwise the file is opened again.
    std::unique_ptr<AviStream> openBeside(AviStreamType type, int32_t number, int32_t* result = nullptr) const;

    AviStreamType type() const;
    // Frames of a video stream (samples of an audio stream) as the file's header gives
    // them. A video whose writer died (its lengths unwritten and no index, or a RIFF
    // part left open) has the frames its chunks hold.
    int32_t length() const;
    // Frames (samples) per second as the stream's header gives them; 0 when it gives none.
    double framesPerSecond() const;
    // The stream's format at `pos`: a BitmapInfoHeader for video, an 18-byte wave
    // format record for audio. With `format` null, *size receives the full size;
    // otherwise at most *size bytes are copied and *size is set to the bytes copied.
    int32_t readFormat(int32_t pos, void* format, int32_t* size) const;

private:
    AviStream();
    static std::unique_ptr<AviStream> fromDemuxer(AVFormatContext* fmt, const std::filesystem::path& file,
                                                  AviStreamType type, int32_t number, int32_t* result);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend class AviFrameDecoder;
};

// Pixel layouts a held picture converts to, as bytes in memory.
enum class AviPixels {
    Bgr24,   // blue, green, red
    Bgra32,  // blue, green, red, 255
};

class AviFrameDecoder {
public:
    ~AviFrameDecoder();
    AviFrameDecoder(const AviFrameDecoder&) = delete;
    AviFrameDecoder& operator=(const AviFrameDecoder&) = delete;

    // A decoder for a video stream. Null when the stream's codec is unknown or the
    // decoder cannot start, with the reason in *result when given. The log says
    // when the file holds fewer frames than the stream's header gives. With `readAhead` a worker thread decodes the frame after
    // the one asked for while the caller shows it, for pictures of at least
    // setReadAheadLeastPixels' pixels; the thread is parked for a short while after
    // the decoder's end and serves the next decoder opened meanwhile.
    static std::unique_ptr<AviFrameDecoder> open(const AviStream& stream, bool readAhead = false,
                                                 int32_t* result = nullptr);

    // Decodes frame n and holds its picture until the next call; false, holding
    // nothing, when n is outside the stream or its frame does not decode.
    bool decode(int32_t n);
    bool holding() const;
    int pictureWidth() const;
    int pictureHeight() const;
    // Writes the held picture's rows: the top row at `top`, each next row `stride`
    // bytes on (negative for bottom-up rows). False when nothing is held. Every
    // conversion is in the colour matrix and range the stream states, as FFmpeg's
    // scale filter converts.
    bool convertTo(uint8_t* top, ptrdiff_t stride, AviPixels pixels);
    // The least row length, in bytes, of a padded picture `width` pixels wide: room
    // for the pixels and for the whole blocks the converter writes past them.
    static ptrdiff_t paddedStride(int width, AviPixels pixels);
    // As convertTo, into padded rows: each row owns the |stride| bytes from its
    // start, and |stride| is at least paddedStride. The conversion writes straight
    // into them and may change the bytes after each row's pixels. False, writing
    // nothing, when the rows are shorter.
    bool convertToPadded(uint8_t* top, ptrdiff_t stride, AviPixels pixels);
    // As convertToPadded, the whole picture stretched to width x height
    // (|stride| at least paddedStride(width)) by the same bilinear scaler, in the
    // one pass: no picture of the full size is written in between. False,
    // writing nothing, for a size of no pixels.
    bool convertToPadded(uint8_t* top, ptrdiff_t stride, AviPixels pixels, int width, int height);

    // Frame n as a packed DIB (BitmapInfoHeader, then bottom-up BGR rows padded to
    // 4 bytes), valid until the next call or the decoder's end. Null when n is
    // outside the stream or its frame does not decode.
    const uint8_t* getFrame(int32_t n);
    // Bytes of the DIB the last successful getFrame returned.
    size_t frameBytes() const;

    // False when some frames of the file could not be numbered exactly (the log
    // says so once); the video still plays.
    bool framesExact() const;
    // The frames the file holds: fewer than the stream's length when the file is
    // cut short.
    int32_t framesInFile() const;

    // Frame chunks handed to the decoder since it opened, over every run: what the
    // frames asked for cost to decode.
    int64_t chunksDecoded() const;
    // True when frame n's picture is kept: it shows again without a decode. The
    // pictures just passed are kept within a room of bytes (setKeptPictureBytes);
    // when the caller backs up, the read-ahead worker decodes the frames before
    // those kept into them while the caller shows the kept ones.
    bool keeps(int32_t n) const;
    // The bytes the kept pictures take now.
    size_t keptBytes() const;

private:
    AviFrameDecoder();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// How long a read-ahead thread stays parked for the next decoder before it
// ends (2 s); the threads parked now wait anew for the new time. Returns the
// time before. Tests hold the threads while they count them.
std::chrono::milliseconds setReadAheadParkTime(std::chrono::milliseconds t);

// Pictures of fewer pixels than this (640 x 480) decode on the caller's thread even
// with read-ahead, and a long run of them from a key on one thread: they decode in
// less time than handing each one over from another thread costs. Returns the
// number before; tests set 0 to read ahead on small videos.
int64_t setReadAheadLeastPixels(int64_t pixels);

// The bytes the kept pictures of each decoder may take (96 MiB: about 71 pictures
// of 1280 x 720). Returns the bytes before.
size_t setKeptPictureBytes(size_t bytes);

}  // namespace rv
