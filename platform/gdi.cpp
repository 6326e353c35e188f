/*
 * Implements drawing in software: colour conversion between TColor and DIB byte order, a growable
 * byte stream, little-endian BMP header codecs, a read-only view over an in-memory BMP, 32-bit
 * rasters combined by raster operations, and rectangle-list regions. Bitmap validates a BMP's
 * headers and sizes before it changes any member, keeps rows bottom-up whatever the file's order,
 * and keeps run-length input verbatim so that saving writes it back unchanged; ScanLine discards
 * that copy. bmpDamage and icoDamage walk the same layouts only to describe truncation, and each
 * Bitmap change runs OnChange.
 */
#include "platform/gdi.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/byte_order.h"

namespace rv {


// ---------------------------------------------------------------- colours

std::uint32_t colorToDib(TColor c) {
    // Swaps the low and high bytes and keeps the middle one, so 0x00112233 becomes 0x00332211; the
    // top byte is dropped.
    const auto u = std::uint32_t(c);
    return ((u & 0xFF) << 16) | (u & 0xFF00) | ((u >> 16) & 0xFF);
}
// The swap is its own inverse, so converting back reuses it.
TColor dibToColor(std::uint32_t c) { return TColor(colorToDib(TColor(c))); }

TColor colorToRGB(TColor c) {
    // Non-negative values are already colours. Negative ones name a system colour by the index in
    // their low byte, and an index past the table gives 0.
    if (c >= 0) return c;
    // The classic desktop scheme, as TColors, by system colour index.
    static const TColor scheme[] = {
        0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
        0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
        0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
        0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0};
    const auto index = std::uint32_t(c) & 0xFF;
    return index < std::size(scheme) ? scheme[index] : 0;
}

// ---------------------------------------------------------------- streams

void MemoryStream::SetSize(std::size_t n) {
    // Growing pads with zeros. Shrinking below the position pulls the position back to the new
    // end.
    data_.resize(n, 0);
    pos_ = std::min(pos_, n);
}
void MemoryStream::Clear() {
    data_.clear();
    pos_ = 0;
}
std::size_t MemoryStream::Read(void* dst, std::size_t n) {
    // A position at or past the end gives avail 0 instead of a wrapped subtraction, so Read
    // returns 0 and copies nothing.
    const std::size_t avail = pos_ < data_.size() ? data_.size() - pos_ : 0;
    const std::size_t k = std::min(n, avail);
    if (k) std::memcpy(dst, data_.data() + pos_, k);
    pos_ += k;
    return k;
}
void MemoryStream::Write(const void* src, std::size_t n) {
    // Writing past the end grows the buffer, and any gap between the old end and the position is
    // zero-filled.
    if (pos_ + n > data_.size()) data_.resize(pos_ + n, 0);
    if (n) std::memcpy(data_.data() + pos_, src, n);
    pos_ += n;
}

// ---------------------------------------------------------------- BMP headers

BitmapFileHeader BitmapFileHeader::read(const std::uint8_t* p) {
    // The 14-byte file header, little-endian: type at 0, file size at 2, two reserved words, then
    // the pixel offset at 10.
    BitmapFileHeader h;
    h.bfType = readLE16(p);
    h.bfSize = readLE32(p + 2);
    h.bfReserved1 = readLE16(p + 6);
    h.bfReserved2 = readLE16(p + 8);
    h.bfOffBits = readLE32(p + 10);
    return h;
}
void BitmapFileHeader::write(std::uint8_t* p) const {
    writeLE16(p, bfType);
    writeLE32(p + 2, bfSize);
    writeLE16(p + 6, bfReserved1);
    writeLE16(p + 8, bfReserved2);
    writeLE32(p + 10, bfOffBits);
}

// The 40-byte info header. Signed fields pass through uint32, so a negative height keeps its sign.
BitmapInfoHeader BitmapInfoHeader::read(const std::uint8_t* p) {
    BitmapInfoHeader h;
    h.biSize = readLE32(p);
    h.biWidth = std::int32_t(readLE32(p + 4));
    h.biHeight = std::int32_t(readLE32(p + 8));
    h.biPlanes = readLE16(p + 12);
    h.biBitCount = readLE16(p + 14);
    h.biCompression = readLE32(p + 16);
    h.biSizeImage = readLE32(p + 20);
    h.biXPelsPerMeter = std::int32_t(readLE32(p + 24));
    h.biYPelsPerMeter = std::int32_t(readLE32(p + 28));
    h.biClrUsed = readLE32(p + 32);
    h.biClrImportant = readLE32(p + 36);
    return h;
}
void BitmapInfoHeader::write(std::uint8_t* p) const {
    writeLE32(p, biSize);
    writeLE32(p + 4, std::uint32_t(biWidth));
    writeLE32(p + 8, std::uint32_t(biHeight));
    writeLE16(p + 12, biPlanes);
    writeLE16(p + 14, biBitCount);
    writeLE32(p + 16, biCompression);
    writeLE32(p + 20, biSizeImage);
    writeLE32(p + 24, std::uint32_t(biXPelsPerMeter));
    writeLE32(p + 28, std::uint32_t(biYPelsPerMeter));
    writeLE32(p + 32, biClrUsed);
    writeLE32(p + 36, biClrImportant);
}

std::int64_t dibStride(std::int64_t bits, std::int64_t width) {
    // Rows are padded to whole 32-bit words. For example, 24 bits × 5 pixels = 120 bits, which
    // rounds up to 4 words, or 16 bytes.
    return ((bits * width + 31) / 32) * 4;
}

std::uint32_t dibColorCount(const BitmapInfoHeader& h) {
    // A non-zero biClrUsed gives the entry count, except at 24 bits, which never has a table here.
    // A zero count means the full 256 or 16 entries at 8 or 4 bits.
    if (h.biBitCount == 24) return 0;
    if (h.biClrUsed != 0) return h.biClrUsed;
    if (h.biBitCount == 8) return 256;
    if (h.biBitCount == 4) return 16;
    return 0;
}

DibView::DibView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    // Each early return skips the assignment of valid_ at the end.
    if (!data || size < kFileHeaderSize + kInfoHeaderSize) return;
    file_ = BitmapFileHeader::read(data);
    info_ = BitmapInfoHeader::read(data + kInfoHeaderOffset);
    if (info_.biWidth <= 0 || info_.biHeight <= 0 || info_.biWidth > kMaxDibSide ||
        info_.biHeight > kMaxDibSide || info_.biBitCount < 1 || info_.biBitCount > 32 ||
        info_.biClrUsed > 256)
        return;
    colors_ = dibColorCount(info_);
    stride_ = dibStride(info_.biBitCount, info_.biWidth);
    // The table is taken to start at byte 54 (14 + 40). For example, 256 colours end at 54 + 1024
    // = 1078, which must not pass bfOffBits.
    const std::int64_t tableEnd = 54 + 4 * std::int64_t(colors_);
    // Signed 64-bit keeps stride × height exact; both sides are already capped by kMaxDibSide.
    const std::int64_t rowsEnd = std::int64_t(file_.bfOffBits) + stride_ * info_.biHeight;
    valid_ = tableEnd <= std::int64_t(file_.bfOffBits) && rowsEnd <= std::int64_t(size);
}

std::uint32_t DibView::tableEntry(std::uint32_t i) const {
    // Indices past the table, and any lookup in an invalid view, give 0 instead of reading outside
    // the table.
    if (!valid_ || i >= colors_) return 0;
    return readLE32(data_ + 54 + 4 * std::size_t(i));
}

const std::uint8_t* DibView::row(int y) const {
    // Callers must keep y within [0, height) of a valid view. y counts stored rows, so 0 is the
    // first row in the file.
    return data_ + file_.bfOffBits + std::size_t(stride_) * std::size_t(y);
}

std::uint32_t DibView::pixelColor(int x, int y) const {
    const std::uint8_t* r = row(y);
    switch (info_.biBitCount) {
        // At 1 bit the leftmost pixel is the top bit, so x = 9 reads byte 1, bit 6.
        case 1: return tableEntry((r[x / 8] >> (7 - x % 8)) & 1) & 0xFFFFFF;
        // At 4 bits an even x takes the high nibble.
        case 4: return tableEntry(x % 2 == 0 ? r[x / 2] >> 4 : r[x / 2] & 15) & 0xFFFFFF;
        case 8: return tableEntry(r[x]) & 0xFFFFFF;
        case 16: {
            const unsigned p = readLE16(r + 2 * x);
            // Read as 5-5-5 with blue lowest, each channel scaled from 0..31 to 0..255: 31 gives
            // 255, and 16 gives 131.
            return ((p & 31) * 255 / 31) | (((p >> 5) & 31) * 255 / 31) << 8 |
                   (((p >> 10) & 31) * 255 / 31) << 16;
        }
        // Stored as blue, green, red; the result keeps blue in the low byte, the same order as the
        // table entries.
        case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
        // The top byte is dropped, as for table entries.
        case 32: return readLE32(r + 4 * x) & 0xFFFFFF;
        default: return 0;
    }
}

// ---------------------------------------------------------------- rasters

Rect Rect::intersect(const Rect& o) const {
    // An empty intersection collapses to the default Rect, so callers never see inverted bounds.
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    return r.empty() ? Rect{} : r;
}

// Negative sizes become 0, and every pixel starts as fill.
Raster::Raster(int w, int h, std::uint32_t fill)
    : w_(std::max(w, 0)), h_(std::max(h, 0)), px_(std::size_t(w_) * h_, fill) {}

std::uint32_t applyRop(Rop rop, std::uint32_t d, std::uint32_t s) {
    switch (rop) {
        case Rop::SrcCopy: return s;
        case Rop::SrcAnd: return d & s;
        case Rop::SrcPaint: return d | s;
        // Source AND NOT destination, masked to 24 bits because ~d sets the top byte.
        case Rop::SrcErase: return s & ~d & 0xFFFFFF;
    }
    // Only a value outside the enum reaches here, and it is treated as a copy.
    return s;
}

namespace {
Rect clipFor(const Raster& dst, const Rect* clip) {
    // The clip is always narrowed to the raster itself, so no pixel outside it is drawn.
    Rect r{0, 0, dst.width(), dst.height()};
    return clip ? r.intersect(*clip) : r;
}

// The run [first, last) of offsets k in [0, n) for which both at + k lies in
// [lo, hi) and from + k in [0, size): where a row or a column of a copy lands
// inside its target and comes from inside its source.
std::pair<int, int> overlap(int n, int at, int lo, int hi, int from, int size) {
    // For example, n = 10, at = -3, lo = 0, hi = 5, from = 2, size = 8: first = max(0, 3, -2) = 3
    // and last = min(10, 8, 6) = 6, so offsets 3 to 5 are used. long long keeps hi - at from
    // overflowing.
    const long long first = std::max({0LL, (long long)lo - at, -(long long)from});
    const long long last = std::min({(long long)n, (long long)hi - at, (long long)size - from});
    // No overlap gives the run (0, 0), so the caller's loops do nothing.
    return first < last ? std::pair{int(first), int(last)} : std::pair{0, 0};
}
}  // namespace

void bitBlt(Raster& dst, int dx, int dy, int w, int h, const Raster& src, int sx, int sy,
            Rop rop, const Rect* clip) {
    const Rect c = clipFor(dst, clip);
    // Rows and columns are trimmed separately against the clip and the source, so every pointer
    // formed below stays inside both rasters.
    const auto [j0, j1] = overlap(h, dy, c.top, c.bottom, sy, src.height());
    const auto [i0, i1] = overlap(w, dx, c.left, c.right, sx, src.width());
    const std::size_t n = std::size_t(i1 - i0);
    // One loop per operation, chosen per row, not per pixel. A copy within one
    // raster goes pixel by pixel from the left, as the other operations do.
    for (int j = j0; j < j1; ++j) {
        // The k loops start at the trimmed column i0, so k = 0 is the first column that is both
        // inside the target and inside the source.
        std::uint32_t* d = dst.row(dy + j) + (dx + i0);
        const std::uint32_t* s = src.row(sy + j) + (sx + i0);
        switch (rop) {
            case Rop::SrcAnd:
                for (std::size_t k = 0; k < n; ++k) d[k] &= s[k];
                break;
            case Rop::SrcPaint:
                for (std::size_t k = 0; k < n; ++k) d[k] |= s[k];
                break;
            case Rop::SrcErase:
                for (std::size_t k = 0; k < n; ++k) d[k] = s[k] & ~d[k] & 0xFFFFFF;
                break;
            default:
                // std::copy_n may not be given a destination that starts inside its source, so a
                // copy within one raster uses a plain forward loop instead.
                if (&dst != &src) std::copy_n(s, n, d);
                else
                    for (std::size_t k = 0; k < n; ++k) d[k] = s[k];
                break;
        }
    }
}

void stretchDIBits(Raster& dst, int x, int y, const DibView& dib, Rop rop, const Rect* clip,
                   bool mono) {
    // An invalid view draws nothing.
    if (!dib.valid()) return;
    const Rect c = clipFor(dst, clip);
    const int w = dib.width(), h = dib.height();
    // The source offset is 0 and the source size is the picture's own, so only the clip trims it.
    const auto [j0, j1] = overlap(h, y, c.top, c.bottom, 0, h);
    const auto [i0, i1] = overlap(w, x, c.left, c.right, 0, w);
    for (int j = j0; j < j1; ++j) {
        // DIB rows are stored bottom-up, so screen row j reads stored row h - 1 - j. With h = 4,
        // row 0 reads stored row 3.
        const int stored = h - 1 - j;
        std::uint32_t* d = dst.row(y + j);
        for (int i = i0; i < i1; ++i) {
            std::uint32_t s;
            if (mono) {
                // The mask's index decides, not its colour: non-zero is white.
                const bool on = dib.bits() == 8 ? dib.row(stored)[i] != 0
                                                : dib.pixelColor(i, stored) != 0;
                s = on ? 0xFFFFFF : 0;
            } else {
                s = dib.pixelColor(i, stored);
            }
            // Writes land at column x + i, which the overlap above keeps inside the clip.
            d[x + i] = applyRop(rop, d[x + i], s);
        }
    }
}

Raster monoToColor(const Raster& mono, std::uint32_t textColor, std::uint32_t bkColor) {
    Raster out(mono.width(), mono.height());
    for (int y = 0; y < mono.height(); ++y) {
        const std::uint32_t* m = mono.row(y);
        std::uint32_t* o = out.row(y);
        // Any non-zero mono pixel, not just white, takes bkColor; only 0 takes textColor.
        for (int x = 0; x < mono.width(); ++x) o[x] = m[x] ? bkColor : textColor;
    }
    return out;
}

// ---------------------------------------------------------------- regions

Region::Region(std::vector<Rect> rects) {
    // Empty rectangles are dropped here, so each stored rect is non-empty and an empty region
    // holds no rects at all.
    for (const Rect& r : rects)
        if (!r.empty()) rects_.push_back(r);
}
Region Region::fromRect(const Rect& r) { return Region(std::vector<Rect>(1, r)); }

bool Region::contains(int x, int y) const {
    // Membership tests every rect; they may overlap, so no order is assumed.
    return std::any_of(rects_.begin(), rects_.end(),
                       [&](const Rect& r) { return r.contains(x, y); });
}
Region Region::offset(int dx, int dy) const {
    std::vector<Rect> out;
    for (const Rect& r : rects_) out.push_back(r.offset(dx, dy));
    return Region(std::move(out));
}
Region Region::unite(const Region& o) const {
    // The union only concatenates the two lists, so overlaps and duplicates stay as they are.
    std::vector<Rect> out = rects_;
    out.insert(out.end(), o.rects_.begin(), o.rects_.end());
    return Region(std::move(out));
}
Region Region::intersect(const Rect& c) const {
    std::vector<Rect> out;
    // Pieces outside c come back empty and the constructor drops them.
    for (const Rect& r : rects_) out.push_back(r.intersect(c));
    return Region(std::move(out));
}
Region Region::intersect(const Region& o) const {
    std::vector<Rect> out;
    for (const Rect& a : rects_)
        for (const Rect& b : o.rects_) out.push_back(a.intersect(b));
    return Region(std::move(out));
}
Rect Region::bounds() const {
    // An empty region reports the default Rect as its bounds.
    if (rects_.empty()) return {};
    Rect b = rects_.front();
    for (const Rect& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

std::optional<Region> extCreateRegion(const std::uint8_t* data, std::size_t size) {
    // The header holds its own size (which must equal kRgnHeaderSize), type 1 and the rect count
    // at byte 8. Each rect follows as four signed 32-bit values: left, top, right, bottom.
    if (!data || size < kRgnHeaderSize || size > kMaxRegionDataSize) return std::nullopt;
    if (readLE32(data) != kRgnHeaderSize || readLE32(data + 4) != 1) return std::nullopt;
    // The count is 64-bit, so count × rect size cannot wrap before the size check; the size cap
    // above also bounds the reserve.
    const std::uint64_t count = readLE32(data + 8);
    if (kRgnHeaderSize + count * kRgnRectSize > size) return std::nullopt;
    std::vector<Rect> rects;
    rects.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + kRgnHeaderSize + i * kRgnRectSize;
        rects.push_back({std::int32_t(readLE32(p)), std::int32_t(readLE32(p + 4)),
                         std::int32_t(readLE32(p + 8)), std::int32_t(readLE32(p + 12))});
    }
    return Region(std::move(rects));
}

// ---------------------------------------------------------------- bitmaps

namespace {

// Decodes run-length encoded pixels (RLE8, or RLE4 with two pixels a byte)
// into zeroed bottom-up rows of `stride` bytes; with no rows it only walks the
// data. Pixels past the right edge are dropped, escapes past the top end the
// picture, and pixels that the data does not reach (a delta jump, an early end
// of line or of the data) stay index 0. Returns whether the data reaches the
// end of the picture: an end-of-bitmap escape, or past the last pixel of the
// top row. Data that runs out before that (a run or an escape cut in two
// included) leaves pixels it never described.
bool decodeRle(const std::uint8_t* p, std::size_t n, int bits, int w, int h, std::int64_t stride,
               std::vector<std::uint8_t>* rows) {
    // y counts stored rows from the bottom, so y = 0 is the first row decoded.
    int x = 0, y = 0;
    // x stays within 0..w: nothing past the right edge is drawn before the next line.
    auto put = [&](int v) {
        if (x >= w) return;
        if (rows) {
            std::uint8_t* row = rows->data() + std::size_t(stride) * std::size_t(y);
            // At 4 bits pixels are OR-ed into bytes the caller zeroed, with an even x in the high
            // nibble.
            if (bits == 8)
                row[x] = std::uint8_t(v);
            else
                row[x / 2] |= std::uint8_t((v & 15) << (x % 2 ? 0 : 4));
        }
        ++x;
    };
    std::size_t i = 0;
    // An escape or run needs two bytes, so a lone trailing byte ends the loop.
    while (i + 2 <= n && y < h) {
        const int count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            // At 4 bits an encoded run alternates the high and low nibble of value. For example,
            // count 3 and value 0x12 give 1, 2, 1.
            for (int k = 0; k < count && x < w; ++k) put(bits == 8 ? value : (k % 2 ? value : value >> 4));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta: move right and up
            if (i + 2 > n) break;
            // A delta moves by unsigned bytes. x is clamped at the right edge; y may pass h, which
            // ends the loop and counts as reaching the end.
            x = std::min(w, x + p[i]);
            y += p[i + 1];
            i += 2;
        } else {  // absolute run of `value` pixels, padded to a word
            // For example, 5 four-bit pixels take 3 bytes, and one pad byte keeps to a 16-bit
            // boundary, so i advances by 4.
            const std::size_t bytes = bits == 8 ? std::size_t(value) : (std::size_t(value) + 1) / 2;
            // An absolute run cut short by the end of the data stops decoding rather than reading
            // past n.
            if (i + bytes > n) break;
            for (int k = 0; k < value; ++k) put(bits == 8 ? p[i + k] : (k % 2 ? p[i + k / 2] : p[i + k / 2] >> 4));
            i += bytes + (bytes & 1);
        }
    }
    // Passing the last pixel of the top row counts as complete even without an end-of-bitmap
    // escape.
    return y >= h || (y == h - 1 && x >= w);
}

}  // namespace

void Bitmap::Changed() {
    if (OnChange) OnChange();
}

void Bitmap::Clear() {
    // Resets size, depth and compression and drops the table, the rows and the encoded copy, then
    // notifies.
    width_ = height_ = bits_ = 0;
    compression_ = kBiRgb;
    table_.clear();
    rows_.clear();
    encoded_.clear();
    Changed();
}

void Bitmap::Assign(const Bitmap& o) {
    // Self-assignment skips the copy but still notifies.
    if (&o != this) {
        width_ = o.width_;
        height_ = o.height_;
        bits_ = o.bits_;
        compression_ = o.compression_;
        masks_ = o.masks_;
        table_ = o.table_;
        rows_ = o.rows_;
        encoded_ = o.encoded_;
    }
    Changed();
}

void Bitmap::SetPicture(int width, int height, int bits, std::vector<std::uint32_t> table) {
    static const int kDepths[] = {1, 4, 8, 16, 24, 32};
    // Width × height is checked in 64 bits. Each failure throws before any member changes.
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide ||
        std::int64_t(width) * height > kMaxDibPixels ||
        std::find(std::begin(kDepths), std::end(kDepths), bits) == std::end(kDepths))
        throw BitmapError("bad bitmap size or depth");
    width_ = width;
    height_ = height;
    bits_ = bits;
    compression_ = kBiRgb;
    if (bits <= 8) {
        // Tables at 8 bits or less are cut to 2^bits entries, and an empty one becomes a full
        // table of zeros, for example 256 at 8 bits. Deeper pictures keep no table.
        const std::size_t full = std::size_t(1) << bits;
        if (table.size() > full) table.resize(full);
        if (table.empty()) table.resize(full, 0);
    } else {
        table.clear();
    }
    table_ = std::move(table);
    // Rows start zeroed, and the encoded copy is dropped because the new picture is not run-length
    // encoded.
    rows_.assign(std::size_t(Stride()) * height_, 0);
    encoded_.clear();
    Changed();
}

std::uint8_t* Bitmap::ScanLine(int y) {
    // A caller may write through the returned row, so a run-length original would no longer match.
    // It is discarded, and the picture becomes uncompressed.
    if (compression_ == kBiRle8 || compression_ == kBiRle4) {
        compression_ = kBiRgb;
        encoded_.clear();
    }
    // y must lie in [0, height); row 0 is the bottom row, since rows are kept bottom-up.
    return rows_.data() + std::size_t(Stride()) * y;
}

void Bitmap::LoadFromFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw BitmapError("cannot open " + path);
    // Reads the whole file into memory; every check on its contents is left to LoadFromBytes.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                    std::istreambuf_iterator<char>());
    LoadFromBytes(bytes.data(), bytes.size());
}

void Bitmap::LoadFromStream(MemoryStream& s) {
    // Loads from the current position to the end, then moves the position to the end. If loading
    // throws, the position is left where it was.
    const std::size_t p = std::min(s.Position(), s.Size());
    LoadFromBytes(s.Memory() + p, s.Size() - p);
    s.SetPosition(s.Size());
}

void Bitmap::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
    // Every check throws before any member is assigned, so a rejected file leaves the bitmap as it
    // was.
    if (!data || size < kFileHeaderSize + kInfoHeaderSize) throw BitmapError("not a bitmap");
    const auto fh = BitmapFileHeader::read(data);
    const auto ih = BitmapInfoHeader::read(data + kInfoHeaderOffset);
    if (fh.bfType != 0x4D42) throw BitmapError("not a bitmap");
    const int bits = ih.biBitCount;
    if (ih.biSize < kInfoHeaderSize || ih.biPlanes != 1)
        throw BitmapError("unsupported bitmap header");
    // Bit fields are accepted only at 16 and 32 bits, RLE8 only at 8 bits and RLE4 only at 4 bits;
    // any other compression is refused.
    const bool fields = ih.biCompression == kBiBitfields && (bits == 16 || bits == 32);
    const bool rle = (ih.biCompression == kBiRle8 && bits == 8) || (ih.biCompression == kBiRle4 && bits == 4);
    if (ih.biCompression != kBiRgb && !fields && !rle) throw BitmapError("unsupported compression");
    // Run-length encoded rows are stored bottom row first only.
    if (rle && ih.biHeight < 0) throw BitmapError("top-down run-length encoded bitmap");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw BitmapError("unsupported bit count");
    const std::int64_t w = ih.biWidth;
    // A negative height marks a top-down file, and its magnitude is the row count.
    const std::int64_t h = ih.biHeight < 0 ? -std::int64_t(ih.biHeight) : ih.biHeight;
    // The limits are checked in 64 bits, so the later int casts and stride × h products stay in
    // range.
    if (w <= 0 || h <= 0 || w > kMaxDibSide || h > kMaxDibSide || w * h > kMaxDibPixels)
        throw BitmapError("bad bitmap size");
    const std::int64_t stride = dibStride(bits, w);
    // Colour table (or the three bit-field masks) follows the info header.
    std::int64_t tableCount = 0;
    if (bits <= 8) {
        // For example, an 8-bit file may name at most 256 colours, and 0 means all 256.
        if (ih.biClrUsed > (1u << bits)) throw BitmapError("bad colour count");
        tableCount = ih.biClrUsed ? ih.biClrUsed : (1 << bits);
    }
    const std::int64_t tableAt = std::int64_t(kFileHeaderSize) + ih.biSize;
    // The three bit-field masks follow a 40-byte header or lie inside a larger
    // one (its bytes 40 to 51); a header between the two would have them run
    // past its end.
    if (fields && ih.biSize != kInfoHeaderSize && ih.biSize < kInfoHeaderSize + 12)
        throw BitmapError("bit-field masks past the end of the header");
    // The masks add 12 table bytes only after a plain 40-byte header; inside a larger header they
    // add nothing here.
    const std::int64_t masksSize = (fields && ih.biSize == kInfoHeaderSize) ? 12 : 0;
    const std::int64_t tableEnd = tableAt + masksSize + 4 * tableCount;
    // A zero pixel offset means the rows follow the table directly.
    const std::int64_t rowsAt = fh.bfOffBits ? std::int64_t(fh.bfOffBits) : tableEnd;
    // Run-length data has no fixed length, so only its start is checked here; uncompressed rows
    // must fit whole.
    if (tableEnd > std::int64_t(size) || rowsAt < tableAt ||
        rowsAt + (rle ? 0 : stride * h) > std::int64_t(size))
        throw BitmapError("truncated bitmap");

    std::array<std::uint32_t, 3> masks{};
    if (fields) {
        // After a 40-byte header (counted in tableEnd), or inside a larger one.
        const std::uint8_t* m = data + kFileHeaderSize + kInfoHeaderSize;
        for (int i = 0; i < 3; ++i) masks[i] = readLE32(m + 4 * i);
    }
    std::vector<std::uint32_t> table(static_cast<std::size_t>(tableCount));
    for (std::int64_t i = 0; i < tableCount; ++i)
        table[std::size_t(i)] = readLE32(data + tableAt + masksSize + 4 * i) & 0xFFFFFF;
    std::vector<std::uint8_t> rows(std::size_t(stride * h));
    if (rle) {
        // The decoder's completeness result is not used here; pixels the data never reaches stay
        // 0.
        decodeRle(data + rowsAt, std::size_t(std::int64_t(size) - rowsAt), bits, int(w), int(h), stride, &rows);
    } else {
        for (std::int64_t y = 0; y < h; ++y) {
            // A top-down file (negative height) stores its top row first.
            const std::int64_t from = ih.biHeight < 0 ? h - 1 - y : y;
            std::memcpy(rows.data() + y * stride, data + rowsAt + from * stride, std::size_t(stride));
        }
    }
    width_ = int(w);
    height_ = int(h);
    bits_ = bits;
    // Run-length pictures keep their compression code, and the whole file goes into encoded_,
    // which SaveToStream writes back byte for byte.
    compression_ = fields ? kBiBitfields : rle ? ih.biCompression : kBiRgb;
    masks_ = masks;
    table_ = std::move(table);
    rows_ = std::move(rows);
    if (rle)
        encoded_.assign(data, data + size);
    else
        encoded_.clear();
    Changed();
}

std::string bmpDamage(const std::uint8_t* data, std::size_t size) {
    // Returns a sentence describing truncation, or an empty string when the bytes look whole or
    // are not a layout this check judges. It never throws.
    if (!data || size < kFileHeaderSize + 4 || readLE16(data) != 0x4D42) return {};
    const std::uint8_t* info = data + kInfoHeaderOffset;
    const std::uint32_t headerSize = readLE32(info);
    const bool core = headerSize == 12;  // OS/2: 16-bit sizes, no compression, 3-byte colours
    if (!core && headerSize < kInfoHeaderSize) return {};
    if (size < kFileHeaderSize + (core ? 12 : kInfoHeaderSize)) return "the file ends inside its header";
    std::int64_t w = 0, h = 0, tableBytes = 0;
    int bits = 0;
    std::uint32_t compression = kBiRgb;
    if (core) {
        w = readLE16(info + 4);
        h = readLE16(info + 6);
        bits = readLE16(info + 10);
        // Core tables use 3-byte entries, so 8 bits gives 3 << 8 = 768 bytes.
        if (bits <= 8) tableBytes = std::int64_t{3} << bits;
    } else {
        const auto ih = BitmapInfoHeader::read(info);
        w = ih.biWidth;
        h = ih.biHeight < 0 ? -std::int64_t(ih.biHeight) : ih.biHeight;
        bits = ih.biBitCount;
        compression = ih.biCompression;
        if (bits <= 8 && bits >= 1) {
            // An impossible colour count is left to the loader instead of being reported as
            // damage.
            if (ih.biClrUsed > (1u << bits)) return {};
            tableBytes = 4 * std::int64_t(ih.biClrUsed ? ih.biClrUsed : 1u << bits);
        }
        // The three masks sit after a plain 40-byte header, like a 12-byte table.
        if (compression == kBiBitfields && headerSize == kInfoHeaderSize) tableBytes += 12;
    }
    // Unreadable sizes or depths are not reported as damage.
    if (w <= 0 || h <= 0 || h > INT32_MAX || bits < 1 || bits > 32) return {};
    const std::uint32_t offBits = readLE32(data + 10);
    // With no pixel offset, the rows are taken to follow the header and the table directly.
    const std::int64_t rowsAt = offBits ? std::int64_t(offBits) : std::int64_t(kFileHeaderSize) + headerSize + tableBytes;
    const std::int64_t have = std::int64_t(size) - rowsAt;
    if (compression == kBiRgb || compression == kBiBitfields) {
        const std::int64_t stride = dibStride(bits, w);
        // Counts only whole rows: with a stride of 16 and 50 bytes after rowsAt, 3 rows.
        const std::int64_t rows = have < 0 ? 0 : have / stride;
        if (rows < h)
            return "pixel rows cut short: the file holds " + std::to_string(rows) + " of " + std::to_string(h) + " rows";
        return {};
    }
    const bool rle = (compression == kBiRle8 && bits == 8) || (compression == kBiRle4 && bits == 4);
    // The run-length walk counts in int; sides the readers refuse anyway are not walked.
    if (rle && (w > kMaxDibSide || h > kMaxDibSide)) return {};
    // No row buffer is passed, so the walk only checks that the data reaches the end of the
    // picture.
    if (rle && (have <= 0 || !decodeRle(data + rowsAt, std::size_t(have), bits, int(w), int(h), 0, nullptr)))
        return "run-length data ends before the picture does";
    // Other compressions are not judged.
    return {};
}

std::string icoDamage(const std::uint8_t* data, std::size_t size) {
    // Only icon (type 1) and cursor (type 2) directories with a zero first word are judged.
    if (!data || size < 6 || readLE16(data) != 0 || (readLE16(data + 2) != 1 && readLE16(data + 2) != 2)) return {};
    const std::uint32_t count = readLE16(data + 4);
    // Each entry takes 16 bytes after the 6-byte header; 64-bit arithmetic keeps count × 16 exact.
    if (6 + 16 * std::uint64_t(count) > size) return "the icon directory runs past the end of the file";
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = data + 6 + 16 * std::size_t(i);
        // Each entry holds its byte count at offset 8 and its data offset at 12.
        const std::uint64_t bytes = readLE32(entry + 8), at = readLE32(entry + 12);
        const std::string which = "icon picture " + std::to_string(i + 1) + " of " + std::to_string(count);
        // Testing at > size first lets bytes > size - at stand in for at + bytes > size without
        // overflow.
        if (at > size || bytes > size - at)
            return which + " runs past the end of the file: it needs " + std::to_string(bytes) + " bytes from byte " +
                   std::to_string(at) + ", the file holds " + std::to_string(size);
        const std::uint8_t* p = data + at;
        // A PNG picture is whole as far as its bytes go; a bitmap picture is an
        // info header, a colour table, the colour rows and the mask rows.
        if (bytes >= 8 && readLE32(p) == 0x474E5089u) continue;
        if (bytes < kInfoHeaderSize || readLE32(p) < kInfoHeaderSize) return which + " has no bitmap header";
        const auto ih = BitmapInfoHeader::read(p);
        // biHeight covers the colour rows and the mask rows together, so 32 gives 16 rows of each.
        const std::int64_t w = ih.biWidth, h = ih.biHeight / 2;  // the colour rows and the mask rows
        const int bits = ih.biBitCount;
        if (w <= 0 || h <= 0 || w > kMaxDibSide || h > kMaxDibSide || bits < 1 || bits > 32) return {};
        const std::int64_t colours = bits <= 8 ? (ih.biClrUsed ? ih.biClrUsed : std::int64_t{1} << bits) : 0;
        std::int64_t need = std::int64_t(ih.biSize) + 4 * colours + dibStride(bits, w) * h;
        // Pictures under 32 bits also carry a 1-bit mask; at width 16, dibStride(1, 16) = 4 bytes
        // a row.
        if (bits != 32) need += dibStride(1, w) * h;
        if (need > std::int64_t(bytes))
            return which + " is cut short: its rows need " + std::to_string(need) + " bytes, it holds " +
                   std::to_string(bytes);
    }
    return {};
}

void Bitmap::SaveToStream(MemoryStream& s) const {
    // An empty bitmap writes nothing.
    if (Empty()) return;
    // An unchanged run-length load writes its original file bytes instead of re-encoding.
    if (!encoded_.empty()) {
        s.Write(encoded_.data(), encoded_.size());
        return;
    }
    const bool fields = compression_ == kBiBitfields;
    // Bit-field pictures write their three masks instead of a table.
    const std::size_t extra = fields ? 12 : 4 * table_.size();
    BitmapFileHeader fh;
    // Pixels follow the two headers and then the masks or the table. For example, 8 bits with 256
    // entries gives 14 + 40 + 1024 = 1078.
    fh.bfOffBits = std::uint32_t(kFileHeaderSize + kInfoHeaderSize + extra);
    fh.bfSize = std::uint32_t(fh.bfOffBits + rows_.size());
    BitmapInfoHeader ih;
    ih.biWidth = width_;
    // Height is written positive, so the saved file is bottom-up, matching rows_.
    ih.biHeight = height_;
    ih.biBitCount = std::uint16_t(bits_);
    ih.biCompression = compression_;
    ih.biSizeImage = std::uint32_t(rows_.size());
    ih.biClrUsed = fields ? 0 : std::uint32_t(table_.size());
    // head holds exactly the bytes before the pixels, so the rows are written straight after it.
    std::vector<std::uint8_t> head(fh.bfOffBits);
    fh.write(head.data());
    ih.write(head.data() + kInfoHeaderOffset);
    std::uint8_t* p = head.data() + kFileHeaderSize + kInfoHeaderSize;
    if (fields) {
        for (int i = 0; i < 3; ++i) writeLE32(p + 4 * i, masks_[std::size_t(i)]);
    } else {
        for (std::size_t i = 0; i < table_.size(); ++i) writeLE32(p + 4 * i, table_[i]);
    }
    s.Write(head.data(), head.size());
    s.Write(rows_.data(), rows_.size());
}

}  // namespace rv
