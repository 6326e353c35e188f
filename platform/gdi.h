#pragma once
// Device-independent bitmaps and the small raster layer the rotating image
// draws with: the packed BMP file image and its two headers, a memory stream,
// 32-bit raster surfaces with the four raster operations used for masked
// drawing, rectangle regions and the region data block, and a bitmap object
// (bit counts 1 to 32, colour table, bottom-up rows) that loads and saves BMP
// files and tells its owner when it changes. Pure code, no window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rv {

// ---------------------------------------------------------------- colours

// A colour word in DIB order reads 0x00RRGGBB (byte 0 blue); a TColor reads
// 0x00BBGGRR. System colours are TColors with the top bit set.
using TColor = std::int32_t;
std::uint32_t colorToDib(TColor c);   // swaps red and blue, drops the top byte
TColor dibToColor(std::uint32_t c);
// Resolves a system colour to its RGB value (classic desktop scheme);
// other colours are returned unchanged.
TColor colorToRGB(TColor c);

// ---------------------------------------------------------------- streams

// A growable byte stream with a position, like a memory stream of the VCL.
class MemoryStream {
public:
    std::size_t Size() const { return data_.size(); }
    std::size_t Position() const { return pos_; }
    void SetPosition(std::size_t p) { pos_ = p; }
    void SetSize(std::size_t n);      // new bytes are zero; position kept inside
    void Clear();
    // Reads up to n bytes from the position; returns how many were read.
    std::size_t Read(void* dst, std::size_t n);
    void Write(const void* src, std::size_t n);
    std::uint8_t* Memory() { return data_.data(); }
    const std::uint8_t* Memory() const { return data_.data(); }
    std::vector<std::uint8_t>& Bytes() { return data_; }
    const std::vector<std::uint8_t>& Bytes() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// ---------------------------------------------------------------- BMP headers

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kInfoHeaderOffset = 14;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

struct BitmapFileHeader {
    std::uint16_t bfType = 0x4D42;    // "BM"
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;

    static BitmapFileHeader read(const std::uint8_t* p);
    void write(std::uint8_t* p) const;
};

struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;

    static BitmapInfoHeader read(const std::uint8_t* p);
    void write(std::uint8_t* p) const;
};

// Bytes of one stored row: ((bits x width + 31) div 32) x 4, in 64 bits.
std::int64_t dibStride(std::int64_t bits, std::int64_t width);
// Colours in the table of a DIB: biClrUsed, or 256 (8 bits) / 16 (4 bits)
// when it is 0; a 24-bit DIB has none.
std::uint32_t dibColorCount(const BitmapInfoHeader& h);

// Largest picture the layer takes: each side and the pixel count.
constexpr std::int64_t kMaxDibSide = 32767;
constexpr std::int64_t kMaxDibPixels = std::int64_t{1} << 24;

// A read-only view of a packed DIB stream (file header, info header, colour
// table, rows). valid() holds only when every part of it lies in the bytes:
// the headers, the colour table and all rows; readers never go past it.
class DibView {
public:
    explicit DibView(const MemoryStream& s) : DibView(s.Memory(), s.Size()) {}
    DibView(const std::uint8_t* data, std::size_t size);

    bool valid() const { return valid_; }
    const BitmapFileHeader& file() const { return file_; }
    const BitmapInfoHeader& info() const { return info_; }
    int width() const { return info_.biWidth; }
    int height() const { return info_.biHeight; }
    int bits() const { return info_.biBitCount; }
    std::uint32_t colors() const { return colors_; }
    std::int64_t stride() const { return stride_; }
    // Colour-table entry i in DIB order; 0 (black) for an index past the table.
    std::uint32_t tableEntry(std::uint32_t i) const;
    // Stored row y (0 = bottom row) at bfOffBits.
    const std::uint8_t* row(int y) const;
    // Colour of pixel (x, stored row y) in DIB order (8 and 24 bits read
    // through the table or directly; other depths through their own format).
    std::uint32_t pixelColor(int x, int y) const;

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    BitmapFileHeader file_;
    BitmapInfoHeader info_;
    std::uint32_t colors_ = 0;
    std::int64_t stride_ = 0;
    bool valid_ = false;
};

// ---------------------------------------------------------------- rasters

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect intersect(const Rect& o) const;   // empty rectangles become (0, 0, 0, 0)
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect&) const = default;
};

// A 32-bit surface, rows top first, pixels 0x00RRGGBB (the DIB colour order,
// which is also Qt's RGB32 order). The monochrome bitmaps of masked drawing
// are rasters too, holding only black (0) and white (0x00FFFFFF).
class Raster {
public:
    Raster() = default;
    Raster(int w, int h, std::uint32_t fill = 0);
    int width() const { return w_; }
    int height() const { return h_; }
    std::uint32_t at(int x, int y) const { return px_[std::size_t(y) * w_ + x]; }
    std::uint32_t& at(int x, int y) { return px_[std::size_t(y) * w_ + x]; }
    std::uint32_t* row(int y) { return px_.data() + std::size_t(y) * w_; }
    const std::uint32_t* row(int y) const { return px_.data() + std::size_t(y) * w_; }
    bool operator==(const Raster&) const = default;

private:
    int w_ = 0, h_ = 0;
    std::vector<std::uint32_t> px_;
};

enum class Rop {
    SrcCopy,    // S
    SrcAnd,     // D and S
    SrcPaint,   // D or S
    SrcErase,   // S and not D
};
std::uint32_t applyRop(Rop rop, std::uint32_t dst, std::uint32_t src);

// Copies w x h pixels from src at (sx, sy) onto dst at (dx, dy) through rop,
// both clipped to their surfaces and, when given, dst to clip.
void bitBlt(Raster& dst, int dx, int dy, int w, int h, const Raster& src, int sx, int sy,
            Rop rop, const Rect* clip = nullptr);

// Draws a valid packed DIB of 1 to 32 bits unscaled with its top-left corner
// at (x, y) through rop (rows flipped from bottom-up, indices looked up in the
// table). Into a monochrome raster (mono true) a pixel becomes white when its
// index (or colour) is non-zero: a 0/1 mask lands as black/white.
void stretchDIBits(Raster& dst, int x, int y, const DibView& dib, Rop rop,
                   const Rect* clip = nullptr, bool mono = false);

// Monochrome to colour as a device does it: black pixels take the text colour,
// white ones the background colour.
Raster monoToColor(const Raster& mono, std::uint32_t textColor, std::uint32_t bkColor);

// ---------------------------------------------------------------- regions

// A region as a set of rectangles; the rectangles need not be disjoint.
class Region {
public:
    Region() = default;
    explicit Region(std::vector<Rect> rects);
    static Region fromRect(const Rect& r);
    const std::vector<Rect>& rects() const { return rects_; }
    bool empty() const { return rects_.empty(); }
    bool contains(int x, int y) const;
    Region offset(int dx, int dy) const;
    Region unite(const Region& o) const;
    Region intersect(const Rect& r) const;
    Region intersect(const Region& o) const;
    Rect bounds() const;

private:
    std::vector<Rect> rects_;
};

// Region data block: a 32-byte header (dwSize 32, iType 1, nCount, nRgnSize,
// rcBound) followed by nCount rectangles of four 32-bit values.
constexpr std::size_t kRgnHeaderSize = 32;
constexpr std::size_t kRgnRectSize = 16;
// Largest block one creation call takes, as on systems that limit a call to 64 KB.
constexpr std::size_t kMaxRegionDataSize = 65536;

// Builds a region from a region data block of size bytes; none when the block
// is malformed, larger than kMaxRegionDataSize or its rectangles do not fit.
std::optional<Region> extCreateRegion(const std::uint8_t* data, std::size_t size);

// ---------------------------------------------------------------- bitmaps

struct BitmapError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A picture of 1, 4, 8, 16, 24 or 32 bits per pixel with its colour table and
// bottom-up rows padded to 4 bytes. Loading, assigning, clearing and Changed()
// call OnChange. Top-down files are stored bottom-up. A run-length encoded
// file (RLE8, RLE4) is decoded into its rows and keeps its compression and its
// file image, which SaveToStream writes as it was read, until the picture is
// drawn on (ScanLine).
class Bitmap {
public:
    std::function<void()> OnChange;

    bool Empty() const { return width_ == 0 || height_ == 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int PixelFormat() const { return bits_; }   // bits per pixel, 0 when empty
    std::uint32_t Compression() const { return compression_; }
    const std::vector<std::uint32_t>& ColorTable() const { return table_; }
    // The red, green and blue masks of a bit-field picture (Compression() kBiBitfields).
    const std::array<std::uint32_t, 3>& Masks() const { return masks_; }

    // Throws BitmapError when the file cannot be read or is no BMP the layer takes.
    void LoadFromFile(const std::string& path);
    void LoadFromBytes(const std::uint8_t* data, std::size_t size);
    void LoadFromStream(MemoryStream& s);   // from the position to the end
    // Writes a BMP file image: bottom-up rows, biClrUsed = table size; a
    // run-length encoded picture writes the file image it was read from.
    void SaveToStream(MemoryStream& s) const;

    void Assign(const Bitmap& other);
    void Clear();
    // A new picture of the given size and depth; pixels zero; the table is
    // taken as given (padded with black up to 2^bits entries when shorter
    // and bits <= 8). Calls OnChange.
    void SetPicture(int width, int height, int bits, std::vector<std::uint32_t> table = {});
    // Stored row y (0 = bottom) for drawing on the bitmap; call Changed() after.
    // The picture is uncompressed from then on.
    std::uint8_t* ScanLine(int y);
    std::int64_t Stride() const { return dibStride(bits_, width_); }
    void Changed();

private:
    int width_ = 0, height_ = 0, bits_ = 0;
    std::uint32_t compression_ = kBiRgb;
    std::array<std::uint32_t, 3> masks_{};   // bit-field masks when compressed so
    std::vector<std::uint32_t> table_;
    std::vector<std::uint8_t> rows_;
    std::vector<std::uint8_t> encoded_;      // the file image of a run-length encoded picture
};

// Why a BMP file image does not hold the whole picture its headers describe:
// pixel rows that run past the end of the file, or run-length encoded data
// that ends before the picture does. Empty when the picture is whole, and for
// bytes that are no BMP with a header this layer knows (12 bytes, or 40 and
// more), which a reader refuses by itself.
std::string bmpDamage(const std::uint8_t* data, std::size_t size);

// Why an icon file (or cursor file) does not hold every picture its directory
// lists: a directory, a picture, or a picture's pixel rows and mask rows that
// run past the end of the file or of the picture's own bytes (32-bit pictures
// may leave their mask out; their alpha carries it). Empty when every picture
// is whole, and for bytes that are no icon file, which a reader refuses by itself.
std::string icoDamage(const std::uint8_t* data, std::size_t size);

}  // namespace rv
