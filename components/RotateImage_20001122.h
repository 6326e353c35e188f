#pragma once
// The rotated-image core: a picture kept as a packed DIB stream and rendered
// through a 2x2 matrix (turned, scaled, sheared) with one colour transparent,
// its mask, the colour filters and the sketch image, the intake of BMP
// pictures of every usual depth, translucent painting onto a raster, regions
// from the mask, and the mouse hit test. No window code: the control that
// shows it (TRotateImage) supplies its bounds and invalidation.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gdi.h"

namespace rv {

// ---------------------------------------------------------------- colour filters

// Filter word 0xWWBBGGRR: W the desaturation weight, then signed tints of
// blue, green and red.
constexpr std::uint32_t NoFilter = 0;
constexpr std::uint32_t MonochromeFilter = 0xAA000000;
constexpr std::uint32_t SepiaFilter = 0x649C0A64;

// Filters one colour in DIB order; byte 3 of the result is 0.
std::uint32_t ApplyColorFilter(std::uint32_t c, std::uint32_t f);
// Filters (then, with negative, inverts) the colour table of the 4- or 8-bit
// DIB in a packed stream, in place; other depths are left alone. Entries past
// the stream's end are not touched.
void FilterPalette(MemoryStream& dib, std::uint32_t f, bool negative);

struct PaletteEntry {
    std::uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
    bool operator==(const PaletteEntry&) const = default;
};
struct LogPalette {
    std::uint16_t palVersion = 0x300;
    std::vector<PaletteEntry> entries;   // palNumEntries = entries.size()
};
// The logical palette of a 4- or 8-bit DIB's colour table; none for others.
std::optional<LogPalette> CreateDIBPalette(const MemoryStream& dib);
inline std::optional<LogPalette> CreateStreamPalette(const MemoryStream& dib) {
    return CreateDIBPalette(dib);
}

int ColorDistanceSq(std::uint32_t a, std::uint32_t b);
// Writes the grey edge drawing of an 8- or 24-bit source into dest; other
// sources, and a threshold or divisor under 1, leave dest alone.
void MakeSketch(MemoryStream& dest, const MemoryStream& source, int threshold, int offset,
                int divisor);
inline void BuildSketch(MemoryStream& dest, const MemoryStream& source) {
    MakeSketch(dest, source, 120, 128, 5);
}

// ---------------------------------------------------------------- packed DIBs

// The validity test every drawing and hit test asks of its streams: the
// header rules of an uncompressed bottom-up DIB, and its table and rows lie
// inside the stream.
bool IsValidDIB(const MemoryStream& s);

// ---------------------------------------------------------------- intake rows

void ExpandIndexedRow(std::uint8_t* row, const BitmapInfoHeader& h);
void ExpandRGBRow(std::uint8_t* row, const BitmapInfoHeader& h);
std::uint32_t RGB555ToColor(std::uint16_t p);

// ---------------------------------------------------------------- painting helpers

// One byte of the translucent blend: fg over bg at level eighths (low three
// bits of level count; 0 gives fg).
std::uint8_t BlendEighths(std::uint8_t fg, std::uint8_t bg, int level);
std::uint32_t BlendColor(std::uint32_t fg, std::uint32_t bg, int level);
// The bands a blend of rectangle r (already grown by one) is done in: at most
// 65536 pixels each unless one row is wider. An empty r gives none.
std::vector<Rect> MixBands(const Rect& r);

// The region of the opaque (0) pixels of an 8-bit mask DIB, one rectangle
// per run per row, rows counted from the top. With a device offset the
// rectangles are moved into device coordinates, and on a printer narrowed by
// one unit at both sides.
Region MaskToRegion(const MemoryStream& mask, const Point* deviceOffset = nullptr,
                    bool printer = false);
// Builds a region from region data too large for one creation call, in
// chunks of at most 4094 rectangles; none when a chunk is refused.
std::optional<Region> ExtCreateRegionChunked(std::size_t size, const std::uint8_t* data);

// A raster device to paint on: the control's (0, 0) lies at origin, and
// nothing outside clip (device coordinates) is written.
struct RasterCanvas {
    Raster* surface = nullptr;
    Point origin;
    Rect clip;
    bool printer = false;
};

// ---------------------------------------------------------------- the image

enum TTransparentMode { tmAuto, tmFixed };
enum TRotateImageDispMode { ridmMask, ridmRegion };

struct RotateMatrix {
    float M11 = 1, M12 = 0, M21 = 0, M22 = 1;
    bool operator==(const RotateMatrix&) const = default;
};

// ---------------------------------------------------------------- row arithmetic

// A range lo..hi of output columns; empty when hi < lo.
struct AxisRange {
    int lo = 0, hi = -1;
    bool empty() const { return hi < lo; }
    bool operator==(const AxisRange&) const = default;
};

// The columns i of an output row for which a + i x step stays inside
// 0..limit, a tenth of a pixel clear of both edges, for one axis of one
// matrix. Exact is the defining arithmetic in extended precision; Fast gives
// the same integers from double arithmetic, and says false (leaving out
// alone) for the rare start values where it cannot be sure of that.
class AxisSpanner {
public:
    AxisSpanner(float limit, int count, float step);
    AxisRange Exact(float a) const;
    bool Fast(float a, AxisRange& out) const;

private:
    float limit_, step_;
    int count_;
    bool flat_;          // |step| at most 1e-4: the row never leaves its column
    float lastInside_;   // the largest float below limit - 0.1
};

// The size of the image a render gives an sw x sh picture under m: the
// bounding box of the picture mapped by the inverse matrix, each side rounded
// to the nearest integer; false when it is too large to hold.
bool RotatedSize(const RotateMatrix& m, int sw, int sh, int& ow, int& oh);

// Where one output row samples the picture: its span of columns and the
// 16.16 fixed-point picture position of its first column.
struct RowRun {
    int lo = 0, hi = -1;
    std::int64_t X = 0, Y = 0;
    bool empty() const { return hi < lo; }
    bool operator==(const RowRun&) const = default;
};

// The per-row arithmetic of a render of an sw x sh picture into ow x oh.
// Exact is the defining arithmetic; Fast gives the same runs from double
// arithmetic and falls back to Exact for a row it cannot be sure of.
class RowSampler {
public:
    RowSampler(const RotateMatrix& m, int sw, int sh, int ow, int oh);
    RowRun Exact(int j) const;
    RowRun Fast(int j) const;
    std::int64_t SX = 0, SY = 0;   // the fixed-point steps from one column to the next

private:
    // The row's run from its start point and axis ranges; false when the
    // double arithmetic cannot be sure of its fixed-point start.
    bool Join(float xs0, float ys0, AxisRange xr, AxisRange yr, bool exact, RowRun& r) const;
    RotateMatrix m_;
    int ow_;
    float X0_ = 0, Y0_ = 0;
    AxisSpanner x_, y_;
};

class TCustomRotateImage {
public:
    TCustomRotateImage();
    virtual ~TCustomRotateImage();
    TCustomRotateImage(const TCustomRotateImage&) = delete;
    TCustomRotateImage& operator=(const TCustomRotateImage&) = delete;

    // Matrix and rendering.
    void SetMatrix(float m11, float m12, float m21, float m22);
    const RotateMatrix& Matrix() const { return matrix_; }
    void UpdateImage(bool whiteFill);
    bool Render(const MemoryStream& picture, std::int64_t key, bool whiteFill);
    void ClearImage();
    void InvalidateImageRect();
    void PivotOffset(Point& p) const;

    // Picture intake.
    void SetSourceBitmap(const Bitmap& bitmap);
    void LoadFromDIBStream(MemoryStream& stream);

    // Painting onto a raster and the hit test.
    void Paint(RasterCanvas& canvas);
    void MixPaint(RasterCanvas& canvas, int level);
    void PaintImage(RasterCanvas& canvas);
    void DrawRotated(RasterCanvas& canvas, Point p);
    // 1 when the client point takes the mouse, 0 when it lets it through.
    int CMHitTest(int x, int y) const;
    // Where the image's top-left corner is drawn in client coordinates.
    Point ImageTopLeft() const;

    // Properties.
    bool Sketch() const { return sketch_; }
    void SetSketch(bool v);
    int TrnsIndex() const { return trnsIndex_; }
    void SetTrnsIndex(int v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    TColor GetTransparentColor() const;
    void SetTransparentColor(TColor c);
    bool IsTransparentColorStored() const { return transparentMode_ == tmFixed; }
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode m);
    bool TransparentMouse() const { return transparentMouse_; }
    virtual void SetTransparentMouse(bool v) { transparentMouse_ = v; }
    bool Negative() const { return negative_; }
    void SetNegative(bool v);
    std::uint32_t ColorFilter() const { return colorFilter_; }
    void SetColorFilter(std::uint32_t f);
    bool Pivot() const { return pivot_; }
    void SetPivot(bool v);
    int PivotX() const { return pivotX_; }
    int PivotY() const { return pivotY_; }
    void SetPivotX(int v);
    void SetPivotY(int v);
    int PrintQuality() const { return printQuality_; }
    void SetPrintQuality(int v) { printQuality_ = v < 1 ? 1 : v > 16 ? 16 : v; }
    TRotateImageDispMode DispMode() const { return dispMode_; }
    void SetDispMode(TRotateImageDispMode m);

    const MemoryStream& SourceDIB() const { return sourceDIB_; }
    // The rendered image and its mask, built from the last render when first
    // asked for (the widget's plain painting needs neither: it draws
    // PaintedPixels).
    const MemoryStream& RotatedDIB() const;
    const MemoryStream& MaskDIB() const;
    // The image as it is painted: premultiplied ARGB words, rows top first,
    // alpha 0 where the mask is transparent; 0 x 0 when nothing is drawable.
    const std::uint32_t* PaintedPixels() const { return painted_.data(); }
    int PaintedWidth() const { return paintedWidth_; }
    int PaintedHeight() const { return paintedHeight_; }
    const MemoryStream& SketchDIB() const { return sketchDIB_; }
    const std::optional<Region>& MaskRegion() const { return maskRegion_; }
    void DeleteMaskRegion() { maskRegion_.reset(); }

    // The control's side: bounds in the parent (Left, Top, Width, Height),
    // whether it has a parent, and invalidation. The defaults serve a control
    // without a window.
    virtual Rect BoundsRect() const { return bounds_; }
    void SetBounds(int left, int top, int width, int height) {
        bounds_ = {left, top, left + width, top + height};
    }
    virtual bool HasParent() const { return false; }
    virtual void InvalidateParentRect(const Rect& r) { (void)r; }
    virtual void InvalidateControl() {}
    // Called after every render (and clear) so the control can refresh what
    // it derives from the image.
    virtual void ImageChanged() {}

protected:
    // The matrix without the checks of SetMatrix (the printing path scales it).
    void StoreMatrix(const RotateMatrix& m) { matrix_ = m; }

private:
    std::int64_t RenderKey() const;
    void DrawMaskBlit(RasterCanvas& canvas, Point topLeft);
    void DrawRegion(RasterCanvas& canvas, Point topLeft);
    void PrepareSource(const MemoryStream& picture, std::int64_t key);
    void PaintRows(int ow, int oh);
    void BuildRotated() const;
    void BuildMask() const;
    // Whether the last render waits to be built and has a drawable size: its
    // DIBs will be valid, ow x oh.
    bool PendingDrawable() const { return pending_.active && pending_.ow > 0 && pending_.oh > 0; }

    RotateMatrix matrix_;
    mutable MemoryStream rotatedDIB_, maskDIB_;
    MemoryStream sourceDIB_, sketchDIB_;

    // The last render, from which RotatedDIB and MaskDIB are built on demand
    // (active while either of them waits).
    struct PendingImage {
        bool active = false;
        bool imageWaiting = false, maskWaiting = false;
        const MemoryStream* picture = nullptr;
        std::int64_t key = -1;
        bool whiteFill = false;
        std::uint32_t filter = 0;
        bool negative = false;
        int ow = 0, oh = 0;
        std::int64_t SX = 0, SY = 0;
        std::vector<RowRun> rows;
    };
    mutable PendingImage pending_;
    // The picture as painted words (colour with full alpha, 0 for the key),
    // stored rows bottom first; rebuilt when the picture, key, filter or
    // negative flag changes.
    struct PreparedSource {
        bool valid = false;
        const MemoryStream* picture = nullptr;
        std::int64_t key = -1;
        std::uint32_t filter = 0;
        bool negative = false;
        int width = 0, height = 0;
        std::vector<std::uint32_t> words;
    };
    PreparedSource prepared_;
    std::vector<std::uint32_t> painted_;   // grows, never shrinks
    int paintedWidth_ = 0, paintedHeight_ = 0;
    std::optional<Region> maskRegion_;
    bool transparent_ = false;
    TColor transparentColor_ = 0;
    TTransparentMode transparentMode_ = tmAuto;
    bool transparentMouse_ = false;
    std::uint32_t colorFilter_ = 0;
    bool negative_ = false;
    bool pivot_ = false;
    int pivotX_ = 0, pivotY_ = 0;
    int printQuality_ = 4;
    TRotateImageDispMode dispMode_ = ridmMask;
    int trnsIndex_ = 0;
    bool sketch_ = false;
    Rect bounds_;
};

}  // namespace rv
