/*
 * Wraps the AVI frame reader behind VideoPort, holding it in avi_ from open until close. While no
 * reader is held, the frame count is -1, every frame call fails and the open problem reads as a
 * file-open error.
 */
#include "simulator/core/drive_video.h"

#include "components/QMAvi.h"

namespace rv {

AviVideo::AviVideo() = default;
AviVideo::~AviVideo() = default;

bool AviVideo::open(const std::filesystem::path& file) {
    // A new reader replaces any held before, so a second open drops the first video without a
    // close.
    avi_ = std::make_unique<TQMAvi>();
    return avi_->OpenFile(file);
}

std::string AviVideo::openProblem() const {
    const std::int32_t result = avi_ ? avi_->OpenResult() : kAviErrFileOpen;
    if (result == kAviOk) return {};
    std::string why = aviResultText(result);
    // The codec by its four characters, where they are letters and digits.
    const std::uint32_t tag = avi_ ? avi_->CodecTag() : 0;
    std::string code;
    // Takes the tag's bytes low byte first and keeps only letters, digits and spaces, so a tag
    // with any other byte gives fewer than four characters.
    for (int i = 0; i < 4; ++i) {
        const char c = char(tag >> (8 * i));
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ') code += c;
    }
    // The code is added only for the two codec errors, and only when all four bytes were kept.
    if ((result == kAviErrNoCodec || result == kAviErrCodecOpen) && code.size() == 4) why += " (" + code + ")";
    return why;
}

std::int32_t AviVideo::frameCount() const { return avi_ ? avi_->GetFrameCount() : -1; }
std::int32_t AviVideo::framesInFile() const { return avi_ ? avi_->FramesInFile() : -1; }

bool AviVideo::frame(std::int32_t index, QImage& bitmap, QSize size) {
    return avi_ && avi_->GetFrame(index, bitmap, size);
}

void AviVideo::close() { avi_.reset(); }

}  // namespace rv
