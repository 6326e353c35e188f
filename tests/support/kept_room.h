#pragma once
// The room of the frame decoders' kept pictures, set for as long as a test needs
// it, in pictures of the file under test.
#include <cstddef>
#include <filesystem>

#include "platform/vfw.h"

namespace rvtest {

class KeptRoom {
public:
    explicit KeptRoom(size_t bytes) : before_(rv::setKeptPictureBytes(bytes)) {}
    ~KeptRoom() { rv::setKeptPictureBytes(before_); }
    KeptRoom(const KeptRoom&) = delete;
    KeptRoom& operator=(const KeptRoom&) = delete;

private:
    size_t before_;
};

// The bytes one picture of a video file takes among the kept pictures; 0 when its
// first frame does not decode.
inline size_t keptBytesOfAPicture(const std::filesystem::path& file) {
    auto stream = rv::AviStream::openFromFile(file, rv::AviStreamType::Video, 0);
    auto decoder = stream ? rv::AviFrameDecoder::open(*stream) : nullptr;
    return decoder && decoder->getFrame(0) ? decoder->keptBytes() : 0;
}

}  // namespace rvtest
