#pragma once
// The file and its demuxer as the video reader's parts share them: the limits on
// what a picture may take, the decoder's own descriptor of the file, and what an
// opened stream holds.
#include "platform/vfw.h"
#include "platform/vfw_open.h"
#include "platform/video/frame_table.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace rv::avi {

// The largest picture taken in: frames larger than this are refused rather than
// allocated.
constexpr int64_t kLargestPixels = int64_t(4096) * 4096;
// A fuzz build takes in small pictures only. They reach every check and every
// conversion path, and one input then decodes in well under a millisecond, where
// a damaged header that claims a picture of millions of pixels took half a second.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int kMaxSide = 256;
constexpr int64_t kMaxPixels = int64_t(256) * 256;
#else
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = kLargestPixels;
#endif

// A file descriptor that closes itself.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// A descriptor of the file a demuxer reads, for the decoder's own reads.
Descriptor chunksOf(const AVFormatContext* fmt);

}  // namespace rv::avi

namespace rv {

struct AviStream::Impl {
    std::filesystem::path file;
    AviStreamType type = AviStreamType::Video;
    int streamIndex = -1;
    int32_t length = 0;
    double rate = 0;
    std::vector<uint8_t> format;
    // A video stream keeps the demuxer it was read from, and a descriptor of the
    // file opened with it, for the first decoder opened on it; the other streams
    // opened beside it until then read the same demuxer.
    mutable avi::FormatPtr demuxer;
    mutable avi::Descriptor chunks;
    // The frames of a video whose writer died, found by a walk over its chunks when
    // it opened: the first decoder takes them over instead of walking again.
    mutable std::unique_ptr<avi::FrameTable> walked;
};

}  // namespace rv
