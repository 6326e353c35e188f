#include "platform/video/decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/gdi.h"

namespace rv {

namespace avi {

SwsContext* SpareScalers::take(const ScalerKey& key) {
    SpareScalers& self = get();
    std::lock_guard g(self.m_);
    for (auto it = self.kept_.begin(); it != self.kept_.end(); ++it) {
        if (it->key != key) continue;
        SwsContext* ctx = it->ctx;
        self.kept_.erase(it);
        return ctx;
    }
    return nullptr;
}

void SpareScalers::give(SwsContext* ctx, const ScalerKey& key) {
    if (!ctx) return;
    SwsContext* dropped = nullptr;
    {
        SpareScalers& self = get();
        std::lock_guard g(self.m_);
        self.kept_.insert(self.kept_.begin(), {ctx, key});
        if (self.kept_.size() > kKept) {
            dropped = self.kept_.back().ctx;
            self.kept_.pop_back();
        }
    }
    sws_freeContext(dropped);
}

SpareScalers& SpareScalers::get() {
    static SpareScalers* self = new SpareScalers;
    return *self;
}

}  // namespace avi

using avi::ScalerKey;
using avi::SpareScalers;

namespace {

// Converts with the YCbCr matrix and range a picture states, as FFmpeg's scale
// filter does: a matrix it has no coefficients for, or none stated, is BT.601; a
// range not stated is the one the pixel format implies.
void setColours(SwsContext* ctx, AVColorSpace matrix, AVColorRange range) {
    int *inverse, *table, srcFull, dstFull, brightness, contrast, saturation;
    if (sws_getColorspaceDetails(ctx, &inverse, &srcFull, &table, &dstFull, &brightness, &contrast, &saturation) < 0)
        return;
    const int stated = int(matrix);
    const int* coefficients =
        sws_getCoefficients(stated < 1 || stated > 10 || stated == AVCOL_SPC_YCGCO ? AVCOL_SPC_BT470BG : stated);
    if (range != AVCOL_RANGE_UNSPECIFIED) srcFull = range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(ctx, coefficients, srcFull, coefficients, dstFull, brightness, contrast, saturation);
}

}  // namespace

// The conversion context for the held picture into `pixels` at width x height;
// null when nothing is held or there is none for its format.
SwsContext* AviFrameDecoder::Impl::scalerFor(AviPixels pixels, int width, int height) {
    const AVFrame* f = shown.get();
    if (!f) return nullptr;
    const ScalerKey key{f->width,      f->height,      AVPixelFormat(f->format),
                        pixels == AviPixels::Bgra32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24,
                        f->colorspace, f->color_range, width, height};
    if (!sws || swsKey != key) {
        // The context of the size before is kept too: pictures that change size
        // mid-stream go back and forth between two.
        SwsContext* next = SpareScalers::take(key);
        if (!next) {
            next = sws_getContext(key.width, key.height, key.from, key.toWidth, key.toHeight, key.to, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
            if (next) setColours(next, key.matrix, key.range);
        }
        SpareScalers::give(sws, swsKey);
        sws = next;
        swsKey = next ? key : ScalerKey{};
    }
    return sws;
}

namespace {

ptrdiff_t rowBytesOf(int width, AviPixels pixels) { return ptrdiff_t(width) * (pixels == AviPixels::Bgra32 ? 4 : 3); }

// swscale's vector code writes whole blocks of pixels, up to 72 bytes past a row's
// last pixel (a straight copy of 24-bit rows; up to 60 for the others).
constexpr ptrdiff_t kConverterSlack = 128;

}  // namespace

ptrdiff_t AviFrameDecoder::paddedStride(int width, AviPixels pixels) {
    return (rowBytesOf(std::max(width, 0), pixels) + kConverterSlack + 63) / 64 * 64;
}

bool AviFrameDecoder::convertToPadded(uint8_t* top, ptrdiff_t stride, AviPixels pixels) {
    const AVFrame* f = impl_->shown.get();
    return f && convertToPadded(top, stride, pixels, f->width, f->height);
}

bool AviFrameDecoder::convertToPadded(uint8_t* top, ptrdiff_t stride, AviPixels pixels, int width, int height) {
    Impl& s = *impl_;
    const AVFrame* f = s.shown.get();
    if (!f || !top || width <= 0 || height <= 0) return false;
    const ptrdiff_t length = stride < 0 ? -stride : stride;
    if (length < paddedStride(width, pixels) || length > INT_MAX) return false;
    // The scaler reads the whole picture and writes the target's rows.
    SwsContext* sws = s.scalerFor(pixels, width, height);
    if (!sws) return false;
    uint8_t* dst[4] = {top, nullptr, nullptr, nullptr};
    int dstStride[4] = {int(stride), 0, 0, 0};
    return sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride) == height;
}

bool AviFrameDecoder::convertTo(uint8_t* top, ptrdiff_t stride, AviPixels pixels) {
    Impl& s = *impl_;
    const AVFrame* f = s.shown.get();
    if (!f || !top) return false;
    const int w = f->width, h = f->height;
    // Rows of unknown length: the picture is converted into padded rows of ours,
    // which are then copied out. Kept from frame to frame, and not cleared: only
    // the converted pixels are read.
    const ptrdiff_t rowBytes = rowBytesOf(w, pixels);
    const ptrdiff_t padded = paddedStride(w, pixels);
    if (padded > INT_MAX) return false;
    const size_t need = size_t(padded) * size_t(h);
    if (s.convertedSize < need) {
        s.converted = std::make_unique_for_overwrite<uint8_t[]>(need);
        s.convertedSize = need;
    }
    if (!convertToPadded(s.converted.get(), padded, pixels)) return false;
    for (int y = 0; y < h; ++y) std::memcpy(top + stride * y, s.converted.get() + padded * y, size_t(rowBytes));
    return true;
}

const uint8_t* AviFrameDecoder::getFrame(int32_t n) {
    Impl& s = *impl_;
    if (s.dibIdx == n && s.shown && !s.dib.empty()) return s.dib.data();
    if (!decode(n)) return nullptr;
    const int w = pictureWidth(), h = pictureHeight();
    const int64_t row = (int64_t(w) * 24 + 31) / 32 * 4;
    const int64_t image = row * h;
    // Row padding stays zero: the conversion writes only the pixels.
    if (s.dib.size() != size_t(40 + image)) s.dib.assign(size_t(40 + image), 0);
    BitmapInfoHeader bih;
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biBitCount = 24;
    bih.biSizeImage = uint32_t(image);
    std::memcpy(s.dib.data(), &bih, sizeof bih);
    // Bottom-up: the first picture row goes to the last DIB row.
    if (!convertTo(s.dib.data() + 40 + (h - 1) * row, -row, AviPixels::Bgr24)) {
        s.dib.clear();
        return nullptr;
    }
    s.dibIdx = n;
    return s.dib.data();
}

size_t AviFrameDecoder::frameBytes() const { return impl_->dibIdx >= 0 ? impl_->dib.size() : 0; }

}  // namespace rv
