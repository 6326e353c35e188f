#pragma once
// Helpers of the rotating-image tests: pictures from the BMP builder, the
// pixels of a packed DIB read back top row first, and an image whose control
// side records what it invalidates.
#include <cstdint>
#include <vector>

#include "components/RotateImage_20001122.h"
#include "platform/gdi.h"
#include "tests/support/bmp_builder.h"

namespace rv::test {

// A colour in DIB order from its red, green and blue bytes.
inline std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(b | (g << 8) | (r << 16)); }

inline MemoryStream streamOf(const std::vector<std::uint8_t>& bytes) {
    MemoryStream s;
    s.Write(bytes.data(), bytes.size());
    s.SetPosition(0);
    return s;
}

inline Bitmap bitmapOf(const BmpSpec& shape) {
    const auto bytes = buildBmp(shape);
    Bitmap b;
    b.LoadFromBytes(bytes.data(), bytes.size());
    return b;
}

// Colours (DIB order) of a packed DIB, top row first.
inline std::vector<std::uint32_t> topDownColors(const MemoryStream& dib) {
    const DibView v(dib);
    std::vector<std::uint32_t> out;
    if (!v.valid()) return out;
    for (int y = v.height() - 1; y >= 0; --y)
        for (int x = 0; x < v.width(); ++x) out.push_back(v.pixelColor(x, y));
    return out;
}

// Raw bytes of an 8-bit DIB (indices or mask values), top row first.
inline std::vector<int> topDownIndices(const MemoryStream& dib) {
    const DibView v(dib);
    std::vector<int> out;
    if (!v.valid() || v.bits() != 8) return out;
    for (int y = v.height() - 1; y >= 0; --y)
        for (int x = 0; x < v.width(); ++x) out.push_back(v.row(y)[x]);
    return out;
}

inline std::pair<int, int> sizeOf(const MemoryStream& dib) {
    const DibView v(dib);
    return v.valid() ? std::pair{v.width(), v.height()} : std::pair{0, 0};
}

class ProbeImage : public TCustomRotateImage {
public:
    bool parent = true;
    std::vector<Rect> invalidated;
    int renders = 0;
    int controlInvalidations = 0;

    bool HasParent() const override { return parent; }
    void InvalidateParentRect(const Rect& r) override { invalidated.push_back(r); }
    void InvalidateControl() override { ++controlInvalidations; }
    void ImageChanged() override { ++renders; }

    void Load(const BmpSpec& shape) {
        auto s = streamOf(buildBmp(shape));
        LoadFromDIBStream(s);
    }
    using TCustomRotateImage::StoreMatrix;
};

}  // namespace rv::test
