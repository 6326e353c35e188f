#include "simulator/core/drive_video.h"

#include "components/QMAvi.h"

namespace rv {

AviVideo::AviVideo() = default;
AviVideo::~AviVideo() = default;

bool AviVideo::open(const std::filesystem::path& file) {
    avi_ = std::make_unique<TQMAvi>();
    return avi_->OpenFile(file);
}

std::int32_t AviVideo::frameCount() const { return avi_ ? avi_->GetFrameCount() : -1; }

bool AviVideo::frame(std::int32_t index, QImage& bitmap, QSize size) {
    return avi_ && avi_->GetFrame(index, bitmap, size);
}

void AviVideo::close() { avi_.reset(); }

}  // namespace rv
