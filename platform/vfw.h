#pragma once
// AVI streams read through FFmpeg: a stream of an AVI file, its length and format,
// and a frame decoder that delivers frame n as a packed device-independent bitmap.
//
// Frame n is exactly the n-th frame of the stream: a jump seeks to the key frame at
// or before n and decodes forward; the frame after the last one delivered is
// decoded on without a seek. A drop frame (an empty chunk) repeats the picture
// before it. Only plain files are opened, and only as AVI.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/gdi.h"

namespace rv {

enum class AviStreamType { Video, Audio };  // "vids", "auds"

// Results: 0 is success, failures have the top bit set.
constexpr int32_t kAviOk = 0;
constexpr int32_t kAviErrFileOpen = int32_t(0x80044001u);    // missing, unreadable or not an AVI file
constexpr int32_t kAviErrNoStream = int32_t(0x80044002u);    // no stream of that type and number
constexpr int32_t kAviErrBufferSmall = int32_t(0x80044003u); // readFormat's buffer is too small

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

    AviStreamType type() const;
    // Frames of a video stream (samples of an audio stream) as the file's header gives them.
    int32_t length() const;
    // The stream's format at `pos`: a BitmapInfoHeader for video, an 18-byte wave
    // format record for audio. With `format` null, *size receives the full size;
    // otherwise at most *size bytes are copied and *size is set to the bytes copied.
    int32_t readFormat(int32_t pos, void* format, int32_t* size) const;

private:
    AviStream();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend class AviFrameDecoder;
};

class AviFrameDecoder {
public:
    ~AviFrameDecoder();
    AviFrameDecoder(const AviFrameDecoder&) = delete;
    AviFrameDecoder& operator=(const AviFrameDecoder&) = delete;

    // A decoder for a video stream, giving 24-bit bottom-up frames. Null when the
    // stream's codec is unknown or the decoder cannot start.
    static std::unique_ptr<AviFrameDecoder> open(const AviStream& stream);

    // Frame n as a packed DIB (BitmapInfoHeader, then bottom-up BGR rows padded to
    // 4 bytes), valid until the next call or the decoder's end. Null when n is
    // outside the stream or its frame does not decode.
    const uint8_t* getFrame(int32_t n);
    // Bytes of the DIB the last successful getFrame returned.
    size_t frameBytes() const;

private:
    AviFrameDecoder();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rv
