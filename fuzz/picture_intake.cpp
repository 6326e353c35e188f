// Feeds arbitrary bytes to the picture intake of the rotated image, both as a
// BMP stream and through the bitmap object, then paints whatever was accepted,
// turned and with the sketch on; the damage checks of panel pictures (BMP, icon
// and JPEG files) read them too.
#include <cstddef>
#include <cstdint>

#include "components/RotateImage_20001122.h"
#include "fuzz/small_quarantine.h"
#include "platform/gdi.h"
#include "platform/jpeg.h"

namespace {

// The control's area, painted whole: small, as painting copies and blends all of
// it per paint; pictures larger than it still reach the clipping.
constexpr int kSide = 24;

// Everything that shapes the rendered picture, set before the picture comes, so
// that it is rendered once, on intake.
void configure(rv::TCustomRotateImage& img) {
    img.SetTransparent(true);
    img.SetMatrix(0.8f, 0.6f, -0.6f, 0.8f);
    img.SetSketch(true);
    img.SetColorFilter(rv::SepiaFilter);
    img.SetBounds(0, 0, kSide, kSide);
}

// Paints the picture blended and then opaque through its region, and hit-tests it.
// Pictures wider or taller than kPaintSide are taken in but not painted: a thin
// picture of a few bytes can be hundreds of pixels long, and every paint works
// through the whole of it turned, while the paths of the painting (clipping to
// the control's area, the mask, the blend) are all reached by small ones.
constexpr int kPaintSide = 64;

void paint(rv::TCustomRotateImage& img) {
    const rv::DibView source(img.SourceDIB());
    if (source.valid() && (source.width() > kPaintSide || source.height() > kPaintSide)) return;
    rv::Raster surface(kSide, kSide, 0x123456);
    rv::RasterCanvas canvas{&surface, {0, 0}, {0, 0, kSide, kSide}, false};
    img.SetTrnsIndex(3);
    img.Paint(canvas);
    img.SetDispMode(rv::ridmRegion);
    img.SetTrnsIndex(0);
    img.Paint(canvas);
    img.SetTransparentMouse(true);
    (void)img.CMHitTest(kSide / 2, kSide / 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)rv::bmpDamage(data, size);
    (void)rv::icoDamage(data, size);
    (void)rv::jpegDamage(data, size);
    {
        rv::MemoryStream s;
        s.Write(data, size);
        s.SetPosition(0);
        rv::TCustomRotateImage img;
        configure(img);
        img.LoadFromDIBStream(s);
        if (s.Position() > s.Size()) __builtin_trap();
        paint(img);
    }
    {
        rv::Bitmap bmp;
        try {
            bmp.LoadFromBytes(data, size);
        } catch (const rv::BitmapError&) {
            return 0;
        }
        rv::TCustomRotateImage img;
        configure(img);
        img.SetSourceBitmap(bmp);
        paint(img);
    }
    return 0;
}
