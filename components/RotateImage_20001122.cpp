/*
 * Renders a packed 8- or 24-bit DIB, turned and scaled by an inverse matrix, and keeps the painted
 * pixels, a rotated DIB and a transparency mask to paint onto raster canvases. Intake converts
 * other uncompressed BMP depths to 8 or 24 bits and can build a grey sketch. Every property change
 * ends in UpdateImage, which calls Render. Render finds, for each output row, the run of columns
 * whose samples fall inside the source, prepares the source as words and paints them. Its
 * parameters stay in pending_, so RotatedDIB and MaskDIB build their DIBs only when first asked.
 * Runs are found in double arithmetic and redone in extended precision wherever rounding could
 * differ, so both paths give identical runs.
 */
#include "components/RotateImage_20001122.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/byte_order.h"
#include "platform/rounding.h"

namespace rv {

namespace {

constexpr std::size_t kHeaders = kFileHeaderSize + kInfoHeaderSize;   // 54

// A stream shorter than the header yields a default-constructed header rather than a read past its
// end.
BitmapFileHeader fileHeaderOf(const MemoryStream& s) {
    return s.Size() >= kFileHeaderSize ? BitmapFileHeader::read(s.Memory()) : BitmapFileHeader{};
}
BitmapInfoHeader infoHeaderOf(const MemoryStream& s) {
    return s.Size() >= kHeaders ? BitmapInfoHeader::read(s.Memory() + kInfoHeaderOffset)
                                : BitmapInfoHeader{};
}

// Colour count of the 4- and 8-bit table rules of filtering and palettes.
std::uint32_t paletteCount(const BitmapInfoHeader& h) {
    // A biClrUsed of 0 or beyond the depth's maximum counts as the full table (16 for 4-bit, 256
    // for 8-bit). Other depths have no table here.
    if (h.biBitCount == 4) return (h.biClrUsed >= 1 && h.biClrUsed <= 16) ? h.biClrUsed : 16;
    if (h.biBitCount == 8) return (h.biClrUsed >= 1 && h.biClrUsed <= 256) ? h.biClrUsed : 256;
    return 0;
}

// Shifts one channel by the signed tint t. A positive t lifts 0 to t/8 and keeps 255. A negative t
// keeps 0 and lowers 255 by -t/8. The (255 - v) * v term bends the midtones. Example: v = 128, t =
// 64 gives 8 + 123 + 31 = 162.
int tint(int v, int t) {
    if (t == 0) return v;
    const int m = t / 8;
    if (t > 0) return m + (255 - m) * v / 255 + ((255 - v) * v * t) / 32768;
    return (255 + m) * v / 255 + ((255 - v) * v * t) / 32768;
}

// A 24-bit colour in DIB order at p.
std::uint32_t read24(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
void write24(std::uint8_t* p, std::uint32_t c) {
    p[0] = std::uint8_t(c);
    p[1] = std::uint8_t(c >> 8);
    p[2] = std::uint8_t(c >> 16);
}

// Bounds of a span in floating point as indices, limited to -1..count first.
template <class Real>
int toIndex(Real v, int count) {
    if (!(v > -1)) return -1;   // NaN too
    if (v > count) return count;
    return int(v);
}

// The fast row arithmetic computes in double what the definition computes in
// extended precision and then rounds again (to a float, or to an integer).
// With q the double nearest to a real x, x and its nearest extended value lie
// strictly on q's side of every other double; so both round alike unless q
// itself sits on a rounding boundary (a midpoint between two floats, a
// half-integer), and those few cases go to the extended arithmetic.

// The float that x rounds to, given q = x rounded to double and whether that
// rounding was exact; false when an inexact q is a float midpoint, or q is out
// of range.
bool floatOf(double q, bool exact, float& out) {
    // NaN and values at or beyond 2^127 are refused, since rounding them to float could overflow.
    if (!(std::fabs(q) < 0x1p127)) return false;
    const float f = float(q);
    const double r = f;
    // An exact q rounds to f by definition. An inexact one is ambiguous only when it sits exactly
    // halfway between f and the next float toward q.
    if (!exact && q != r) {
        // The neighbour of f on q's side; f is finite, and q != f means f != 0
        // or q is beyond it, where the step is the smallest float.
        std::uint32_t b = std::bit_cast<std::uint32_t>(f);
        if ((b & 0x7FFFFFFF) == 0)
            b = q > r ? 1u : 0x80000001u;
        else if ((f > 0) == (q > r))
            ++b;
        else
            --b;
        const double g = std::bit_cast<float>(b);
        // The midpoint of two floats is exact in double, so this comparison is exact.
        if (q == (r + g) / 2) return false;
    }
    out = f;
    return true;
}

// Whether s = a + b rounded to double is the exact sum.
bool sumExact(double a, double b, double s) {
    // Two-sum error term: (a - aa) + (b - bb) is the rounding error of a + b, so zero means the
    // sum is exact.
    const double bb = s - a;
    const double aa = s - bb;
    return (a - aa) + (b - bb) == 0;
}

// The 16.16 fixed-point value nearest to x (ties to even), given q = x
// rounded to double and whether that rounding was exact.
bool fixedOf(double q, bool exact, std::int64_t& out) {
    // Scaling by 65536 is exact. At or beyond 2^62 the result is refused rather than taken to
    // int64.
    const double v = q * 65536;
    if (!(std::fabs(v) < 0x1p62)) return false;
    // An inexact half-integer may come from an x just above or just below it, so the tie is left
    // to the extended path. Otherwise llrint rounds to nearest, ties to even in the default
    // rounding mode.
    if (!exact && v - std::floor(v) == 0.5) return false;
    out = std::llrint(v);
    return true;
}

// Headers of an 8-bit mask with a two-entry table, index 0 black and index 1 white, so pixels
// start at 62. bfSize is taken from the stream, so its size must be set before this call.
void writeMaskHeader(MemoryStream& mask, int ow, int oh) {
    std::uint8_t* p = mask.Memory();
    BitmapFileHeader fh;
    fh.bfSize = std::uint32_t(mask.Size());
    fh.bfOffBits = 62;
    fh.write(p);
    BitmapInfoHeader ih;
    ih.biWidth = ow;
    ih.biHeight = oh;
    ih.biBitCount = 8;
    ih.biClrUsed = 2;
    ih.write(p + kInfoHeaderOffset);
    writeLE32(p + 54, 0);
    writeLE32(p + 58, 0x00FFFFFF);
}

}  // namespace

// ---------------------------------------------------------------- row arithmetic

AxisSpanner::AxisSpanner(float limit, int count, float step)
    : limit_(limit), step_(step), count_(count) {
    // A step of at most 1e-4 per column counts as flat: the coordinate is taken as constant along
    // the row, so the row is wholly inside or wholly outside.
    flat_ = std::fabs(static_cast<long double>(step)) <= 1e-4L;
    // lastInside_ becomes the largest float below limit - 0.1 taken as an extended value. So for a
    // float a, Fast's a <= lastInside_ matches Exact's a < limit - 0.1L.
    const long double edge = limit - 0.1L;
    float e = float(edge);
    if (static_cast<long double>(e) >= edge) e = std::nextafter(e, -HUGE_VALF);
    lastInside_ = e;
}

// t0 and t1 are the column numbers at which a + t * step reaches 0 and limit. The columns between
// them, pulled in by a tenth at each end, sample inside. Example: a = 0.5, step = 1, limit = 10
// give t0 = -0.5 and t1 = 9.5, so columns ceil(-0.4) = 0 to floor(9.4) = 9. toIndex limits the
// bounds to -1..count.
AxisRange AxisSpanner::Exact(float a) const {
    if (flat_) {
        if (0 <= a && a < limit_ - 0.1L) return {0, count_ - 1};
        return {};
    }
    const float t0 = float(-static_cast<long double>(a) / step_);
    const float t1 = float((static_cast<long double>(limit_) - a) / step_);
    return {toIndex(std::ceil(std::min(t0, t1) + 0.1L), count_),
            toIndex(std::floor(std::max(t0, t1) - 0.1L), count_)};
}

// The tenth-pixel margins: t + 0.1 and t - 0.1 of a float t never come
// closer to an integer than a tenth of t's float spacing, far more than the
// difference between double and extended rounding, so ceil and floor agree.
bool AxisSpanner::Fast(float a, AxisRange& out) const {
    if (flat_) {
        out = (0 <= a && a <= lastInside_) ? AxisRange{0, count_ - 1} : AxisRange{};
        return true;
    }
    float t0, t1;
    // The quotient is rounded into double and its exactness is not known, so floatOf is told it is
    // inexact and refuses a float midpoint.
    if (!floatOf(-double(a) / step_, false, t0)) return false;
    const double d = double(limit_) - double(a);
    // limit - a must be exact in double, or d / step would round twice and could part from the
    // extended quotient.
    if (!sumExact(limit_, -double(a), d) || !floatOf(d / step_, false, t1)) return false;
    out = {toIndex(std::ceil(double(std::min(t0, t1)) + 0.1), count_),
           toIndex(std::floor(double(std::max(t0, t1)) - 0.1), count_)};
    return true;
}

// M maps output pixels to source pixels, so the output is the source's bounding box under M's
// inverse. Example: a quarter turn, M = (0, 1, -1, 0), gives D = 1 and swaps the sides. Zoom 200
// at angle 0, M = (0.5, 0, 0, 0.5), gives D = 0.25 and doubles both sides.
bool RotatedSize(const RotateMatrix& m, int sw, int sh, int& ow, int& oh) {
    const long double D = static_cast<long double>(m.M11) * m.M22 -
                          static_cast<long double>(m.M12) * m.M21;
    const long double owr = std::fabs(sw * static_cast<long double>(m.M22) / D) +
                            std::fabs(sh * static_cast<long double>(m.M21) / D);
    const long double ohr = std::fabs(sw * static_cast<long double>(m.M12) / D) +
                            std::fabs(sh * static_cast<long double>(m.M11) / D);
    // NaN and infinite sizes fail the < tests; sizes over the limits refuse the render.
    if (!(owr < kMaxDibSide) || !(ohr < kMaxDibSide) || owr * ohr > kMaxDibPixels) return false;
    ow = int(roundHalfEven(owr));
    oh = int(roundHalfEven(ohr));
    return true;
}

// x_ and y_ find, along a row of ow columns, where the source x and y stay within sw and sh.
RowSampler::RowSampler(const RotateMatrix& m, int sw, int sh, int ow, int oh)
    : m_(m), ow_(ow), x_(float(sw), ow, m.M11), y_(float(sh), ow, m.M12) {
    // Output pixel (i, j) samples (X0_ + i * M11 + j * M21, Y0_ + i * M12 + j * M22). The output
    // centre, ow/2 - 0.5 columns and oh/2 - 0.5 rows in, lands on the source centre.
    X0_ = float(sw / 2.0L - (ow / 2.0L - 0.5L) * m.M11 - (oh / 2.0L - 0.5L) * m.M21);
    Y0_ = float(sh / 2.0L - (ow / 2.0L - 0.5L) * m.M12 - (oh / 2.0L - 0.5L) * m.M22);
    // Per-column steps in 16.16 fixed point, used by the painting loops.
    SX = roundHalfEven(static_cast<long double>(m.M11) * 65536);
    SY = roundHalfEven(static_cast<long double>(m.M12) * 65536);
}

// A run is the intersection of the x and y column ranges, limited to the output's columns; an
// empty range on either axis leaves it empty. Its start position at column lo is kept in 16.16.
// The result is false only on the fast path, when that position is a rounding tie.
bool RowSampler::Join(float xs0, float ys0, AxisRange xr, AxisRange yr, bool exact,
                      RowRun& r) const {
    AxisRange s;
    if (!xr.empty() && !yr.empty()) s = {std::max(xr.lo, yr.lo), std::min(xr.hi, yr.hi)};
    r = {std::max(s.lo, 0), std::min(s.hi, ow_ - 1)};
    if (r.empty()) return true;
    if (exact) {
        r.X = roundHalfEven((xs0 + static_cast<long double>(r.lo) * m_.M11) * 65536);
        r.Y = roundHalfEven((ys0 + static_cast<long double>(r.lo) * m_.M12) * 65536);
        return true;
    }
    // Products of a float and a column number are exact in double.
    const double px = double(r.lo) * m_.M11, py = double(r.lo) * m_.M12;
    const double qx = xs0 + px, qy = ys0 + py;
    // The start position is exact in double when both the product and the sum were; fixedOf
    // refuses an inexact tie.
    return fixedOf(qx, sumExact(xs0, px, qx), r.X) && fixedOf(qy, sumExact(ys0, py, qy), r.Y);
}

// The definition: the row's start position is rounded to float, then each axis is worked in
// extended precision. j counts stored DIB rows, bottom first, as the source words do.
RowRun RowSampler::Exact(int j) const {
    const float xs0 = float(X0_ + static_cast<long double>(j) * m_.M21);
    const float ys0 = float(Y0_ + static_cast<long double>(j) * m_.M22);
    RowRun r;
    Join(xs0, ys0, x_.Exact(xs0), y_.Exact(ys0), true, r);
    return r;
}

// Gives Exact's result in double. Whenever any rounding step could differ, the whole row is redone
// by Exact, so Render always gets the defined runs.
RowRun RowSampler::Fast(int j) const {
    // Products of a float and a row number are exact in double.
    const double px = double(j) * m_.M21, py = double(j) * m_.M22;
    const double qx = X0_ + px, qy = Y0_ + py;
    float xs0, ys0;
    AxisRange xr, yr;
    if (!floatOf(qx, sumExact(X0_, px, qx), xs0) || !floatOf(qy, sumExact(Y0_, py, qy), ys0) ||
        !x_.Fast(xs0, xr) || !y_.Fast(ys0, yr))
        return Exact(j);
    RowRun r;
    return Join(xs0, ys0, xr, yr, false, r) ? r : Exact(j);
}

// ---------------------------------------------------------------- colour filters

std::uint32_t ApplyColorFilter(std::uint32_t c, std::uint32_t f) {
    // f packs a grey weight W in its top byte and signed tint bytes for red (low byte), green and
    // blue; c has blue in its low byte. Each channel moves toward the mean of the other two by
    // W/255. W = 0 leaves it, and W = 170 gives the plain average before the tints: R 90, G 60, B
    // 30 become 60 each.
    const int B = c & 0xFF, G = (c >> 8) & 0xFF, R = (c >> 16) & 0xFF;
    const int W = int(f >> 24);
    int R1 = (W * (G + B) + (510 - 2 * W) * R) / 510;
    int G1 = (W * (R + B) + (510 - 2 * W) * G) / 510;
    int B1 = (W * (R + G) + (510 - 2 * W) * B) / 510;
    R1 = tint(R1, std::int8_t(f & 0xFF));
    G1 = tint(G1, std::int8_t((f >> 8) & 0xFF));
    B1 = tint(B1, std::int8_t((f >> 16) & 0xFF));
    return std::uint32_t(B1) | (std::uint32_t(G1) << 8) | (std::uint32_t(R1) << 16);
}

// Filters only the table entries the stream holds, in place. A zero filter skips filtering, and
// negative inverts the colour and clears the reserved byte.
void FilterPalette(MemoryStream& dib, std::uint32_t f, bool negative) {
    const std::uint32_t n = paletteCount(infoHeaderOf(dib));
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = kHeaders + 4 * std::size_t(i);
        if (at + 4 > dib.Size()) break;
        std::uint32_t e = readLE32(dib.Memory() + at);
        if (f != 0) e = ApplyColorFilter(e, f);
        if (negative) e = ~e & 0x00FFFFFF;
        writeLE32(dib.Memory() + at, e);
    }
}

// Null for depths without a table. Entries past the end of the stream come out black, and entries
// are stored red, green, blue, flags.
std::optional<LogPalette> CreateDIBPalette(const MemoryStream& dib) {
    const std::uint32_t n = paletteCount(infoHeaderOf(dib));
    if (n == 0) return std::nullopt;
    LogPalette pal;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = kHeaders + 4 * std::size_t(i);
        const std::uint32_t e = at + 4 <= dib.Size() ? readLE32(dib.Memory() + at) : 0;
        pal.entries.push_back({std::uint8_t(e >> 16), std::uint8_t(e >> 8), std::uint8_t(e), 0});
    }
    return pal;
}

// Ranges 0 to 3 * 255^2 = 195075; only the three low bytes count.
int ColorDistanceSq(std::uint32_t a, std::uint32_t b) {
    int s = 0;
    for (int k = 0; k < 3; ++k) {
        const int d = int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF);
        s += d * d;
    }
    return s;
}

// Writes an 8-bit grey edge picture. Each pixel's edge value e = round(sqrt(s / 6)), half to even,
// where s sums its squared colour distances to its 8 neighbours. Below the threshold T the
// darkness v grows linearly up to peak; above it, it grows by e / D with offset O. The output is
// 255 - v/2, clamped. Example: T = 20, O = 0, D = 2 give peak 265; e = 10 gives v = 132 and 189,
// and e = 0 stays white.
void MakeSketch(MemoryStream& dest, const MemoryStream& source, int T, int O, int D) {
    const DibView src(source);
    // Other depths, T < 1 or D < 1 leave dest untouched; T and D are divisors below.
    if (!src.valid() || (src.bits() != 8 && src.bits() != 24) || T < 1 || D < 1) return;
    const int w = src.width(), h = src.height();
    const std::int64_t stride = dibStride(8, w);
    dest.Clear();
    // 1078 bytes of headers and a 256-entry grey ramp come before the pixels.
    dest.SetSize(std::size_t(1078 + stride * h));
    BitmapFileHeader fh;
    fh.bfSize = std::uint32_t(dest.Size());
    fh.bfOffBits = 1078;
    fh.write(dest.Memory());
    BitmapInfoHeader ih;
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biBitCount = 8;
    ih.biClrUsed = 256;
    ih.write(dest.Memory() + kInfoHeaderOffset);
    for (std::uint32_t i = 0; i < 256; ++i)
        writeLE32(dest.Memory() + kHeaders + 4 * i, i | (i << 8) | (i << 16));

    // Row r of the source as w + 2 colours, its end pixels repeated.
    auto readRow = [&](int r, std::vector<std::uint32_t>& buf) {
        // Row numbers past the last are limited to it, so the last row is its own neighbour.
        r = std::min(r, h - 1);
        for (int x = 0; x < w; ++x) buf[std::size_t(x) + 1] = src.pixelColor(x, r);
        buf[0] = buf[1];
        buf[std::size_t(w) + 1] = buf[std::size_t(w)];
    };
    std::vector<std::uint32_t> rows[3];
    for (auto& r : rows) r.resize(std::size_t(w) + 2);
    // The three buffers rotate, so each source row is read once; the first row serves as its own
    // upper neighbour.
    std::vector<std::uint32_t>* above = &rows[0];
    std::vector<std::uint32_t>* centre = &rows[1];
    std::vector<std::uint32_t>* below = &rows[2];
    readRow(0, *above);
    readRow(0, *centre);
    readRow(1, *below);
    // peak is the upper formula at e = T, so the two parts meet there.
    const int peak = 510 - 510 / D + T / D - O;
    for (int y = 0; y < h; ++y) {
        readRow(y + 1, *below);
        std::uint8_t* out = dest.Memory() + 1078 + std::size_t(stride) * y;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = (*centre)[std::size_t(x) + 1];
            int s = 0;
            for (int k = 0; k < 3; ++k) {
                s += ColorDistanceSq(c, (*above)[std::size_t(x + k)]);
                s += ColorDistanceSq(c, (*below)[std::size_t(x + k)]);
            }
            s += ColorDistanceSq(c, (*centre)[std::size_t(x)]);
            s += ColorDistanceSq(c, (*centre)[std::size_t(x) + 2]);
            const int e = int(roundHalfEven(std::sqrt(static_cast<long double>(s) / 3 / 2)));
            const int v = e > T ? 510 - 510 / D + e / D - O : peak * e / T;
            out[x] = std::uint8_t(std::clamp(255 - v / 2, 0, 255));
        }
        std::vector<std::uint32_t>* old = above;
        above = centre;
        centre = below;
        below = old;
    }
}

// ---------------------------------------------------------------- packed DIBs

bool IsValidDIB(const MemoryStream& s) {
    // Needs the signature BM, a 40-byte info header and positive width and height, so no top-down
    // DIB. It also needs one plane, at most 256 table entries and no compression. bfSize must lie
    // between bfOffBits (at least 54) and the stream size, and DibView's own check must pass.
    if (s.Size() <= kHeaders) return false;
    const auto fh = fileHeaderOf(s);
    const auto ih = infoHeaderOf(s);
    return fh.bfType == 0x4D42 && s.Size() >= fh.bfSize && fh.bfSize > fh.bfOffBits &&
           fh.bfReserved1 == 0 && fh.bfReserved2 == 0 && fh.bfOffBits >= kHeaders &&
           ih.biSize == kInfoHeaderSize && ih.biWidth > 0 && ih.biHeight > 0 &&
           ih.biPlanes == 1 && ih.biBitCount >= 1 && ih.biBitCount <= 32 &&
           ih.biXPelsPerMeter >= 0 && ih.biYPelsPerMeter >= 0 && ih.biClrUsed <= 256 &&
           ih.biCompression == kBiRgb && DibView(s).valid();
}

// ---------------------------------------------------------------- intake rows

void ExpandIndexedRow(std::uint8_t* row, const BitmapInfoHeader& h) {
    // Unpacks 1- or 4-bit indices in place to one byte each. It walks back from the last pixel:
    // pixel x reads byte x/8 or x/2, never past x, so no packed byte is overwritten before it is
    // read. The row must hold biWidth bytes. The most significant bits come first.
    const int w = h.biWidth < 0 ? -h.biWidth : h.biWidth;
    if (h.biBitCount == 1) {
        for (int x = w - 1; x >= 0; --x) row[x] = (row[x / 8] >> (7 - x % 8)) & 1;
    } else if (h.biBitCount == 4) {
        for (int x = w - 1; x >= 0; --x)
            row[x] = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
    }
}

// Each 5-bit channel is scaled to 0..255, so 31 gives 255 and 16 gives 131. The top bit is
// ignored, and blue lands in the low byte.
std::uint32_t RGB555ToColor(std::uint16_t p) {
    const std::uint32_t b = (p & 31) * 255 / 31;
    const std::uint32_t g = ((p >> 5) & 31) * 255 / 31;
    const std::uint32_t r = ((p >> 10) & 31) * 255 / 31;
    return b + g * 256 + r * 65536;
}

void ExpandRGBRow(std::uint8_t* row, const BitmapInfoHeader& h) {
    const int w = h.biWidth < 0 ? -h.biWidth : h.biWidth;
    // 16-bit rows grow to 3 bytes a pixel and are walked backwards: writing bytes 3x..3x+2 reaches
    // only pixels already converted. 32-bit rows shrink and are walked forwards, dropping each
    // fourth byte. The row must hold 3 * biWidth bytes.
    if (h.biBitCount == 16) {
        for (int x = w - 1; x >= 0; --x) write24(row + 3 * x, RGB555ToColor(readLE16(row + 2 * x)));
    } else if (h.biBitCount == 32) {
        for (int x = 0; x < w; ++x) std::memmove(row + 3 * x, row + 4 * x, 3);
    }
}

// ---------------------------------------------------------------- painting helpers

std::uint8_t BlendEighths(std::uint8_t fgByte, std::uint8_t bgByte, int level) {
    // Mixes level (mod 8) eighths of the background into the foreground with shifts, so each term
    // truncates. Equal bytes always map to themselves. Example: fg 200, bg 40, level 4 gives 200 -
    // 100 + 20 = 120.
    const int fg = fgByte, bg = bgByte;
    switch (level & 7) {
        case 1: return std::uint8_t(fg - (fg >> 3) + (bg >> 3));
        case 2: return std::uint8_t(fg - (fg >> 2) + (bg >> 2));
        case 3: return std::uint8_t(fg - (fg >> 2) - (fg >> 3) + (bg >> 2) + (bg >> 3));
        case 4: return std::uint8_t(fg - (fg >> 1) + (bg >> 1));
        case 5: return std::uint8_t((fg >> 2) + (fg >> 3) + bg - (bg >> 2) - (bg >> 3));
        case 6: return std::uint8_t((fg >> 2) + bg - (bg >> 2));
        case 7: return std::uint8_t((fg >> 3) + bg - (bg >> 3));
        default: return fgByte;
    }
}

// Blends the three low bytes channel by channel; the top byte of the result is zero.
std::uint32_t BlendColor(std::uint32_t fg, std::uint32_t bg, int level) {
    std::uint32_t out = 0;
    for (int k = 0; k < 3; ++k)
        out |= std::uint32_t(BlendEighths(std::uint8_t(fg >> (8 * k)), std::uint8_t(bg >> (8 * k)),
                                          level))
               << (8 * k);
    return out;
}

// Splits r into full-width horizontal bands of at most 65536 pixels, each at least one row high.
// Example: 1000 x 200 gives bands of 65 rows at tops 0, 65 and 130, and a last band of 5 rows.
std::vector<Rect> MixBands(const Rect& r) {
    const std::int64_t w = r.width(), h = r.height();
    if (w < 1 || h < 1) return {};
    if (w * h <= 65536) return {r};
    const int b = int(std::max<std::int64_t>(65536 / w, 1));
    std::vector<Rect> bands;
    int t = r.top;
    for (; t + b <= r.bottom; t += b) bands.push_back({r.left, t, r.right, t + b});
    if (r.bottom > t) bands.push_back({r.left, t, r.right, r.bottom});
    return bands;
}

// Region of the mask's opaque pixels (bytes equal to 0), one rectangle per run in each row, with y
// counted from the top. The data is a header (size, type 1, count, 0, bounds) followed by 16-byte
// rectangles. dev moves the rectangles into device place, and printer narrows each run by one
// pixel at both ends. A mask that is not a valid 8-bit DIB gives an empty region.
Region MaskToRegion(const MemoryStream& maskStream, const Point* dev, bool printer) {
    const DibView mask(maskStream);
    if (!mask.valid() || mask.bits() != 8) return {};
    const int w = mask.width(), h = mask.height();
    MemoryStream data;
    data.SetSize(kRgnHeaderSize);
    // Rectangles are appended after the room left for the header, which is written last, once the
    // count is known.
    data.SetPosition(kRgnHeaderSize);
    std::uint32_t count = 0;
    auto put = [&](int l, int t, int r, int b) {
        std::uint8_t q[16];
        writeLE32(q, std::uint32_t(l));
        writeLE32(q + 4, std::uint32_t(t));
        writeLE32(q + 8, std::uint32_t(r));
        writeLE32(q + 12, std::uint32_t(b));
        data.Write(q, sizeof q);
        ++count;
    };
    for (int y = 0; y < h; ++y) {
        // Mask rows are stored bottom first.
        const std::uint8_t* row = mask.row(h - 1 - y);
        int x = 0;
        while (x < w) {
            if (row[x] != 0) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < w && row[x] == 0) ++x;
            put(x0, y, x, y + 1);
        }
    }
    Rect bound{0, 0, w, h};
    // The pointer is taken only after the last Write, which may move the memory.
    std::uint8_t* p = data.Memory();
    if (dev) {
        if (!bound.empty()) bound = bound.offset(dev->x, dev->y);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t* q = p + kRgnHeaderSize + kRgnRectSize * i;
            Rect r{std::int32_t(readLE32(q)) + dev->x, std::int32_t(readLE32(q + 4)) + dev->y,
                   std::int32_t(readLE32(q + 8)) + dev->x, std::int32_t(readLE32(q + 12)) + dev->y};
            if (printer) {
                ++r.left;
                --r.right;
            }
            writeLE32(q, std::uint32_t(r.left));
            writeLE32(q + 4, std::uint32_t(r.top));
            writeLE32(q + 8, std::uint32_t(r.right));
            writeLE32(q + 12, std::uint32_t(r.bottom));
        }
    }
    writeLE32(p, kRgnHeaderSize);
    writeLE32(p + 4, 1);
    writeLE32(p + 8, count);
    writeLE32(p + 12, 0);
    writeLE32(p + 16, std::uint32_t(bound.left));
    writeLE32(p + 20, std::uint32_t(bound.top));
    writeLE32(p + 24, std::uint32_t(bound.right));
    writeLE32(p + 28, std::uint32_t(bound.bottom));
    const std::size_t used = kRgnHeaderSize + kRgnRectSize * std::size_t(count);
    // When the whole list does not make a region it is tried in chunks, and failing that the
    // image's rectangle is used.
    if (auto r = extCreateRegion(p, used)) return *r;
    if (auto r = ExtCreateRegionChunked(data.Size(), p)) return *r;
    const Rect whole{0, 0, w, h};
    return Region::fromRect(dev ? whole.offset(dev->x, dev->y) : whole);
}

// Makes a region from groups of at most 4094 rectangles and unites them. Each group gets the
// header, with its own count, copied over the bytes just before it in a copy of the data; those
// bytes belong to the previous group, already used. Example: 10000 rectangles make groups of 4094,
// 4094 and 1812. Null when the data is shorter than its count says or any group fails.
std::optional<Region> ExtCreateRegionChunked(std::size_t size, const std::uint8_t* data) {
    constexpr std::uint32_t kChunk = 4094;
    if (!data || size < kRgnHeaderSize) return std::nullopt;
    std::vector<std::uint8_t> buf(data, data + size);
    std::uint8_t header[kRgnHeaderSize];
    std::memcpy(header, buf.data(), kRgnHeaderSize);
    const std::uint32_t n = readLE32(header + 8);
    // Zero rectangles still make one empty group.
    const std::uint32_t chunks = n == 0 ? 1 : (n - 1) / kChunk + 1;
    std::optional<Region> result;
    for (std::uint32_t k = 0; k < chunks; ++k) {
        const std::uint32_t cnt = std::min(kChunk, n - kChunk * k);
        const std::size_t first = kRgnHeaderSize + std::size_t(kChunk) * k * kRgnRectSize;
        const std::size_t at = first - kRgnHeaderSize;
        const std::size_t len = kRgnHeaderSize + std::size_t(cnt) * kRgnRectSize;
        if (at + len > buf.size()) return std::nullopt;
        std::memcpy(buf.data() + at, header, kRgnHeaderSize);
        writeLE32(buf.data() + at + 8, cnt);
        auto part = extCreateRegion(buf.data() + at, len);
        if (!part) return std::nullopt;
        result = result ? result->unite(*part) : *part;
    }
    return result;
}

// ---------------------------------------------------------------- the image

TCustomRotateImage::TCustomRotateImage() = default;
TCustomRotateImage::~TCustomRotateImage() = default;

// Singular matrices are ignored (the determinant is compared exactly, as both products are exact
// in double), and so is the current matrix. Otherwise the old image area is invalidated before the
// change, and UpdateImage renders and invalidates the new one.
void TCustomRotateImage::SetMatrix(float m11, float m12, float m21, float m22) {
    // Products of two floats are exact in double.
    if (double(m11) * m22 == double(m12) * m21) return;
    if (m11 == 0 && m12 == 0) return;
    if (m21 == 0 && m22 == 0) return;
    if (matrix_ == RotateMatrix{m11, m12, m21, m22}) return;
    InvalidateImageRect();
    matrix_ = {m11, m12, m21, m22};
    UpdateImage(false);
}

// The key for Render, or -1 for none. In auto mode it is the first pixel of the pixel data, the
// bottom-left one since rows are stored bottom first: an index for 8-bit, a colour for 24-bit. In
// fixed mode a 24-bit picture uses the colour itself. An 8-bit one uses the first table index
// whose entry equals it, reserved byte included, or -1 when none does.
std::int64_t TCustomRotateImage::RenderKey() const {
    if (!transparent_) return -1;
    const DibView src(sourceDIB_);
    const std::size_t at = 54 + 4 * std::size_t(src.colors());
    if (transparentMode_ == tmAuto) {
        if (at + 3 > sourceDIB_.Size()) return -1;
        const std::uint8_t* p = sourceDIB_.Memory() + at;
        return src.bits() == 8 ? p[0] : read24(p);
    }
    const std::uint32_t want = colorToDib(colorToRGB(transparentColor_));
    if (src.bits() != 8) return want;
    for (std::uint32_t i = 0; i < src.colors(); ++i)
        if (readLE32(sourceDIB_.Memory() + 54 + 4 * i) == want) return i;
    return -1;
}

// The cached region belongs to the old mask. A sketch renders without a key. Invalidation and
// ImageChanged run even without a valid source.
void TCustomRotateImage::UpdateImage(bool whiteFill) {
    maskRegion_.reset();
    if (IsValidDIB(sourceDIB_)) {
        if (sketch_ && IsValidDIB(sketchDIB_))
            Render(sketchDIB_, -1, whiteFill);
        else
            Render(sourceDIB_, RenderKey(), whiteFill);
    }
    InvalidateImageRect();
    ImageChanged();
}

namespace {

// Calls f(i, column, row) for every column i of a run (column and row in 64
// bits, so indexing with them needs no widening), stepping the 16.16
// position by (SX, SY). Columns and rows are limited to the picture; a run
// that stays inside takes the plain loop.
// The run is taken by value: the writes of f cannot alias its bounds.
// Whether a run of at least one column stays inside the picture from its
// first sample to its last, with steps small enough that stepping past the
// last one cannot overflow.
bool runInside(const RowRun& r, std::int64_t SX, std::int64_t SY, int sw, int sh) {
    // The position moves linearly, so the run stays inside exactly when its first and last samples
    // do. 128-bit arithmetic keeps the last position from overflowing.
    const std::int64_t n = std::int64_t(r.hi) - r.lo + 1;
    const __int128 xl = __int128(r.X) + __int128(SX) * (n - 1);
    const __int128 yl = __int128(r.Y) + __int128(SY) * (n - 1);
    auto inside = [](__int128 a, __int128 b, int size) {
        const __int128 lo = std::min(a, b), hi = std::max(a, b);
        return lo >= 0 && (hi >> 16) <= size - 1;
    };
    // Steps below 2^40 keep the 64-bit positions, stepped one column past the run, from
    // overflowing.
    constexpr std::int64_t kStepLimit = std::int64_t{1} << 40;
    return inside(r.X, xl, sw) && inside(r.Y, yl, sh) && SX < kStepLimit && SX > -kStepLimit &&
           SY < kStepLimit && SY > -kStepLimit;
}

template <class F>
inline void forEachSample(const RowRun r, std::int64_t SX, std::int64_t SY, int sw, int sh, F&& f) {
    if (r.empty()) return;
    if (runInside(r, SX, SY, sw, sh)) {
        std::int64_t X = r.X, Y = r.Y;
        for (int i = r.lo, end = r.hi; i <= end; ++i, X += SX, Y += SY) f(i, X >> 16, Y >> 16);
        return;
    }
    // Shifting floors where dividing truncates, but both limit a negative
    // position to 0.
    __int128 X = r.X, Y = r.Y;
    for (int i = r.lo; i <= r.hi; ++i, X += SX, Y += SY)
        f(i, std::int64_t(std::clamp<__int128>(X >> 16, 0, sw - 1)),
          std::int64_t(std::clamp<__int128>(Y >> 16, 0, sh - 1)));
}

// The painted words of a run that stays inside the picture, into line. With
// SSE2 four columns at a time: positions fit 32 bits inside the picture, and
// column + row x width is one multiply-add of 16-bit halves (both sides are
// below 32768).
void paintInsideRun(std::uint32_t* line, const std::uint32_t* words, const RowRun r,
                    std::int64_t SX, std::int64_t SY, int sw) {
    int i = r.lo;
    std::int64_t X = r.X, Y = r.Y;
#if defined(__SSE2__)
    constexpr std::int64_t kLaneStep = std::int64_t{1} << 28;
    // The vector path needs at least four columns and steps below 2^28, so four steps fit a 32-bit
    // lane.
    if (r.hi - r.lo >= 3 && SX < kLaneStep && SX > -kLaneStep && SY < kLaneStep && SY > -kLaneStep) {
        auto lanes = [](std::int64_t a, std::int64_t d) {
            return _mm_set_epi32(std::int32_t(a + 3 * d), std::int32_t(a + 2 * d),
                                 std::int32_t(a + d), std::int32_t(a));
        };
        __m128i xs = lanes(X, SX), ys = lanes(Y, SY);
        const __m128i dx = _mm_set1_epi32(std::int32_t(4 * SX));
        const __m128i dy = _mm_set1_epi32(std::int32_t(4 * SY));
        // Each lane holds the column in its low and the row in its high 16 bits, so _mm_madd_epi16
        // with weights (1, sw) gives column + row * sw.
        const __m128i weights = _mm_set1_epi32(std::int32_t((std::uint32_t(sw) << 16) | 1));
        alignas(16) std::int32_t at[4];
        for (; i + 3 <= r.hi; i += 4) {
            const __m128i cols = _mm_srai_epi32(xs, 16), rows = _mm_srai_epi32(ys, 16);
            const __m128i pairs = _mm_or_si128(cols, _mm_slli_epi32(rows, 16));
            _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_madd_epi16(pairs, weights));
            line[i] = words[at[0]];
            line[i + 1] = words[at[1]];
            line[i + 2] = words[at[2]];
            line[i + 3] = words[at[3]];
            xs = _mm_add_epi32(xs, dx);
            ys = _mm_add_epi32(ys, dy);
        }
        // Brings the 64-bit positions up to the first column the vector loop left, for the scalar
        // tail.
        X += (i - r.lo) * SX;
        Y += (i - r.lo) * SY;
    }
#endif
    for (; i <= r.hi; ++i, X += SX, Y += SY) line[i] = words[(Y >> 16) * sw + (X >> 16)];
}

}  // namespace

// Refuses, returning false, any depth other than 8 or 24 bits, and pixel data shorter than the
// header implies; the last render is then kept. Otherwise it records the render in pending_,
// prepares the source words and paints every row. The rotated DIB and the mask are left to be
// built on demand.
bool TCustomRotateImage::Render(const MemoryStream& picture, std::int64_t key, bool whiteFill) {
    const DibView src(picture);
    if (!src.valid() || (src.bits() != 8 && src.bits() != 24)) return false;
    const int sw = src.width(), sh = src.height();
    const std::size_t H = 54 + 4 * std::size_t(src.colors());
    if (std::int64_t(H) + src.stride() * sh > std::int64_t(picture.Size())) return false;
    const RotateMatrix M = matrix_;
    // Nothing is pending while the render is set up, and nothing stays pending when the size is
    // refused.
    pending_.active = pending_.imageWaiting = pending_.maskWaiting = false;
    int ow, oh;
    if (!RotatedSize(M, sw, sh, ow, oh)) {
        // A mapping too large to hold leaves nothing to draw.
        rotatedDIB_.Clear();
        maskDIB_.Clear();
        paintedWidth_ = paintedHeight_ = 0;
        return true;
    }

    const RowSampler rows(M, sw, sh, ow, oh);
    pending_.rows.resize(std::size_t(oh));
    // Each run comes from Fast, which falls back to Exact by itself.
    for (int j = 0; j < oh; ++j) pending_.rows[std::size_t(j)] = rows.Fast(j);
    // Only the address is kept: BuildRotated reads the picture later, so it must not change or go
    // away before then.
    pending_.picture = &picture;
    pending_.key = key;
    pending_.whiteFill = whiteFill;
    pending_.filter = colorFilter_;
    pending_.negative = negative_;
    pending_.ow = ow;
    pending_.oh = oh;
    pending_.SX = rows.SX;
    pending_.SY = rows.SY;
    pending_.active = pending_.imageWaiting = pending_.maskWaiting = true;

    PrepareSource(picture, key);
    PaintRows(ow, oh);
    // Only the control's own valid pictures stay put until the next render,
    // and give valid DIBs; any other is built from now.
    if ((&picture != &sourceDIB_ && &picture != &sketchDIB_) || !IsValidDIB(picture)) {
        BuildRotated();
        BuildMask();
        if (!IsValidDIB(rotatedDIB_) || !IsValidDIB(maskDIB_)) paintedWidth_ = paintedHeight_ = 0;
    }
    return true;
}

// Converts the picture to one word per pixel, rows as stored. Opaque pixels become 0xFF000000 with
// the filtered colour and key pixels become 0, so black stays distinct from transparent. The words
// are reused while the same own picture, key, filter and negative flag are asked for; a foreign
// picture is always converted.
void TCustomRotateImage::PrepareSource(const MemoryStream& picture, std::int64_t key) {
    PreparedSource& p = prepared_;
    const bool own = &picture == &sourceDIB_ || &picture == &sketchDIB_;
    if (own && p.valid && p.picture == &picture && p.key == key && p.filter == colorFilter_ &&
        p.negative == negative_)
        return;
    const DibView src(picture);
    const int sw = src.width(), sh = src.height();
    const std::size_t H = 54 + 4 * std::size_t(src.colors());
    const std::uint8_t* pix = picture.Memory() + H;
    const std::size_t sstride = std::size_t(src.stride());
    p.words.resize(std::size_t(sw) * std::size_t(sh));
    std::uint32_t* w = p.words.data();
    if (src.bits() == 8) {
        // The colour table as the rendered image carries it: filtered, and
        // black past its end.
        MemoryStream head;
        head.Write(picture.Memory(), H);
        FilterPalette(head, colorFilter_, negative_);
        std::uint32_t table[256];
        for (std::uint32_t i = 0; i < 256; ++i)
            table[i] = 0xFF000000u |
                       (i < src.colors() ? readLE32(head.Memory() + 54 + 4 * i) & 0xFFFFFF : 0);
        // The key index becomes transparent; -1 or an index past the table changes nothing.
        if (key >= 0 && key < 256) table[key] = 0;
        for (int y = 0; y < sh; ++y, w += sw) {
            const std::uint8_t* row = pix + sstride * std::size_t(y);
            for (int x = 0; x < sw; ++x) w[x] = table[row[x]];
        }
    } else {
        for (int y = 0; y < sh; ++y, w += sw) {
            const std::uint8_t* row = pix + sstride * std::size_t(y);
            for (int x = 0; x < sw; ++x) {
                std::uint32_t c = read24(row + 3 * x);
                // The key is matched against the colour before filtering.
                if (c == key) {
                    w[x] = 0;
                    continue;
                }
                if (colorFilter_ != 0) c = ApplyColorFilter(c, colorFilter_);
                if (negative_) c = ~c & 0xFFFFFF;
                w[x] = 0xFF000000u | c;
            }
        }
    }
    p.valid = own;
    p.picture = &picture;
    p.key = key;
    p.filter = colorFilter_;
    p.negative = negative_;
    p.width = sw;
    p.height = sh;
}

// Samples each row's run from the prepared words into painted_, flipping rows so that painted_
// runs top first. Columns outside the run are 0, that is transparent. painted_ only grows, so its
// memory is reused between renders.
void TCustomRotateImage::PaintRows(int ow, int oh) {
    paintedWidth_ = paintedHeight_ = 0;
    if (ow <= 0 || oh <= 0) return;
    const std::size_t n = std::size_t(ow) * std::size_t(oh);
    if (painted_.size() < n) painted_.resize(n);
    const int sw = prepared_.width, sh = prepared_.height;
    const std::uint32_t* words = prepared_.words.data();
    const std::int64_t SX = pending_.SX, SY = pending_.SY;
    for (int j = 0; j < oh; ++j) {
        const RowRun& r = pending_.rows[std::size_t(j)];
        std::uint32_t* line = painted_.data() + std::size_t(oh - 1 - j) * std::size_t(ow);
        if (r.empty()) {
            std::fill(line, line + ow, 0u);
            continue;
        }
        std::fill(line, line + r.lo, 0u);
        if (runInside(r, SX, SY, sw, sh))
            paintInsideRun(line, words, r, SX, SY, sw);
        else
            forEachSample(r, SX, SY, sw, sh, [&](int i, std::int64_t col, std::int64_t row) {
                line[i] = words[row * sw + col];
            });
        std::fill(line + r.hi + 1, line + ow, 0u);
    }
    paintedWidth_ = ow;
    paintedHeight_ = oh;
}

// The rotated image of the last render. Inside the spans a 24-bit pixel is
// its painted colour, or the key where the painted pixel is transparent; an
// 8-bit image takes the picture's indices at the samples the render took.
void TCustomRotateImage::BuildRotated() const {
    // Runs once per render; later calls return at once.
    if (!pending_.imageWaiting) return;
    pending_.imageWaiting = false;
    const MemoryStream& picture = *pending_.picture;
    const DibView src(picture);
    const int bits = src.bits();
    const int sw = src.width(), sh = src.height();
    const std::size_t H = 54 + 4 * std::size_t(src.colors());
    const std::int64_t sstride = src.stride();
    const int ow = pending_.ow, oh = pending_.oh;
    const std::int64_t ostride = dibStride(bits, ow);

    rotatedDIB_.Clear();
    rotatedDIB_.SetSize(H + std::size_t(ostride * oh));
    // With whiteFill a 24-bit image starts white outside the spans.
    if (pending_.whiteFill && bits == 24)
        std::memset(rotatedDIB_.Memory() + H, 255, rotatedDIB_.Size() - H);
    // Headers and table are copied from the picture; then size, pixel offset, width, height and
    // biSizeImage are rewritten for the output.
    std::memcpy(rotatedDIB_.Memory(), picture.Memory(), H);
    {
        std::uint8_t* p = rotatedDIB_.Memory();
        writeLE32(p + 2, std::uint32_t(rotatedDIB_.Size()));
        writeLE32(p + 10, std::uint32_t(H));
        writeLE32(p + kInfoHeaderOffset + 4, std::uint32_t(ow));
        writeLE32(p + kInfoHeaderOffset + 8, std::uint32_t(oh));
        writeLE32(p + kInfoHeaderOffset + 20, 0);
    }
    const std::uint8_t* pix = picture.Memory() + H;
    std::uint8_t* out = rotatedDIB_.Memory() + H;
    const std::uint32_t key = std::uint32_t(pending_.key);
    for (int j = 0; j < oh; ++j) {
        std::uint8_t* orow = out + std::size_t(ostride) * j;
        const RowRun& s = pending_.rows[std::size_t(j)];
        if (s.empty()) continue;
        // An 8-bit image samples the indices again, and its copied table is filtered afterwards.
        if (bits == 8) {
            forEachSample(s, pending_.SX, pending_.SY, sw, sh,
                          [&](int i, std::int64_t col, std::int64_t row) {
                              orow[i] = pix[sstride * row + col];
                          });
        } else {
            const std::uint32_t* line = painted_.data() + std::size_t(oh - 1 - j) * std::size_t(ow);
            for (int i = s.lo; i <= s.hi; ++i)
                write24(orow + 3 * i, line[i] != 0 ? line[i] & 0xFFFFFF : key);
        }
    }
    if (bits == 8) FilterPalette(rotatedDIB_, pending_.filter, pending_.negative);
    // pending_ stays active until both the image and the mask are built.
    pending_.active = pending_.maskWaiting;
}

// The mask of the last render: transparent exactly where the painted pixel is.
void TCustomRotateImage::BuildMask() const {
    // Rows go back to bottom-first order, and the size is set before writeMaskHeader, which reads
    // it.
    if (!pending_.maskWaiting) return;
    pending_.maskWaiting = false;
    const int ow = pending_.ow, oh = pending_.oh;
    const std::int64_t mstride = dibStride(8, ow);
    // Every byte is written, the row padding too, so the stream keeps its
    // memory from one render to the next.
    maskDIB_.SetSize(62 + std::size_t(mstride * oh));
    writeMaskHeader(maskDIB_, ow, oh);
    std::uint8_t* msk = maskDIB_.Memory() + 62;
    for (int j = 0; j < oh; ++j) {
        std::uint8_t* __restrict mrow = msk + std::size_t(mstride) * j;
        const std::uint32_t* __restrict line =
            painted_.data() + std::size_t(oh - 1 - j) * std::size_t(ow);
        for (int i = 0; i < ow; ++i) mrow[i] = line[i] == 0;
        for (int i = ow; i < mstride; ++i) mrow[i] = 0;
    }
    pending_.active = pending_.imageWaiting;
}

const MemoryStream& TCustomRotateImage::RotatedDIB() const {
    BuildRotated();
    return rotatedDIB_;
}

const MemoryStream& TCustomRotateImage::MaskDIB() const {
    BuildMask();
    return maskDIB_;
}

TColor TCustomRotateImage::GetTransparentColor() const {
    if (transparentMode_ == tmAuto && IsValidDIB(sourceDIB_)) {
        const DibView src(sourceDIB_);
        return dibToColor(src.pixelColor(0, 0));
    }
    return transparentColor_;
}

// Moves p by the offset from (pivotX_, pivotY_) to the source centre, carried into output pixels
// by the matrix's cofactors over its determinant and rounded half to even. With no valid source
// the centre is (0, 0).
void TCustomRotateImage::PivotOffset(Point& p) const {
    const DibView src(sourceDIB_);
    const long double sw = src.valid() ? src.width() : 0, sh = src.valid() ? src.height() : 0;
    const long double dx = sw / 2 - pivotX_, dy = sh / 2 - pivotY_;
    const RotateMatrix& M = matrix_;
    const float D = float(static_cast<long double>(M.M11) * M.M22 -
                          static_cast<long double>(M.M12) * M.M21);
    p.x += int(roundHalfEven((M.M22 * dx + M.M21 * dy) / D));
    p.y += int(roundHalfEven((M.M12 * dx + M.M11 * dy) / D));
}

// Invalidates, in the parent, the image's rectangle centred on the control's bounds and moved by
// the pivot. It uses the pending size when PendingDrawable holds and the mask's size otherwise,
// and does nothing without a parent or a valid mask. Setters call it before a change and
// UpdateImage after, so both the old and the new area repaint.
void TCustomRotateImage::InvalidateImageRect() {
    if (!HasParent()) return;
    int w = pending_.ow, h = pending_.oh;
    if (!PendingDrawable()) {
        if (!IsValidDIB(MaskDIB())) return;
        const DibView mask(maskDIB_);
        w = mask.width();
        h = mask.height();
    }
    const Rect b = BoundsRect();
    Point at{b.left + b.width() / 2 - w / 2, b.top + b.height() / 2 - h / 2};
    if (pivot_) PivotOffset(at);
    const Rect r = Rect{0, 0, w, h}.offset(at.x, at.y).intersect(b);
    InvalidateParentRect(r);
}

// The old area is invalidated first, while its size is still known. The prepared words are dropped
// along with their picture.
void TCustomRotateImage::ClearImage() {
    InvalidateImageRect();
    sourceDIB_.Clear();
    rotatedDIB_.Clear();
    maskDIB_.Clear();
    pending_.active = pending_.imageWaiting = pending_.maskWaiting = false;
    prepared_.valid = false;
    paintedWidth_ = paintedHeight_ = 0;
}

// ---------------------------------------------------------------- intake

void TCustomRotateImage::SetSourceBitmap(const Bitmap& bitmap) {
    // An uncompressed 8- or 24-bit bitmap is stored as it saves. Any other goes through
    // LoadFromDIBStream, which converts it. An empty bitmap still renders, leaving nothing drawn.
    ClearImage();
    if (bitmap.Empty()) {
        UpdateImage(false);
        return;
    }
    if ((bitmap.PixelFormat() == 8 || bitmap.PixelFormat() == 24) &&
        bitmap.Compression() == kBiRgb) {
        bitmap.SaveToStream(sourceDIB_);
        if (sourceDIB_.Size() >= kHeaders) {
            std::uint8_t* p = sourceDIB_.Memory();
            auto ih = BitmapInfoHeader::read(p + kInfoHeaderOffset);
            // A table size of 0 for 8 bits is made explicit (256), and the pixel offset and file
            // size are rewritten, so the pixels sit at 54 + 4 * biClrUsed.
            if (ih.biBitCount == 8 && ih.biClrUsed == 0) ih.biClrUsed = 256;
            ih.write(p + kInfoHeaderOffset);
            writeLE32(p + 10, 54 + 4 * ih.biClrUsed);
            writeLE32(p + 2, std::uint32_t(sourceDIB_.Size()));
        }
        if (sketch_ && IsValidDIB(sourceDIB_)) BuildSketch(sketchDIB_, sourceDIB_);
        UpdateImage(false);
        return;
    }
    MemoryStream temp;
    bitmap.SaveToStream(temp);
    temp.SetPosition(0);
    LoadFromDIBStream(temp);
}

// Reads one BMP file image from the stream's position and stores it as a bottom-up 8-bit DIB (from
// 1, 4 or 8 bits) or 24-bit DIB (from 16, 24 or 32 bits). Refused input restores the position and
// renders nothing. Accepted input moves the position past bfSize, at most to the end.
void TCustomRotateImage::LoadFromDIBStream(MemoryStream& stream) {
    ClearImage();
    const std::size_t P0 = stream.Position();
    const std::int64_t avail = P0 < stream.Size() ? std::int64_t(stream.Size() - P0) : 0;
    const std::uint8_t* base = stream.Memory() + std::min(P0, stream.Size());

    auto refuse = [&] {
        stream.SetPosition(P0);
        UpdateImage(false);
    };
    if (avail < std::int64_t(kHeaders)) return refuse();
    const auto fh = BitmapFileHeader::read(base);
    auto ih = BitmapInfoHeader::read(base + kInfoHeaderOffset);
    const int bits = ih.biBitCount;
    // A table size of 0 means the full table for 4 and 8 bits.
    if (ih.biClrUsed == 0) ih.biClrUsed = bits == 4 ? 16 : bits == 8 ? 256 : 0;
    const std::int64_t w = ih.biWidth, h = ih.biHeight;
    // Sizes in 64 bits; pictures without rows, upside-down or too large to
    // hold are refused along with the header faults.
    const bool depthKnown = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                            bits == 32;
    if (fh.bfType != 0x4D42 || fh.bfReserved1 != 0 || fh.bfReserved2 != 0 ||
        ih.biSize < kInfoHeaderSize || ih.biPlanes != 1 || ih.biCompression != kBiRgb ||
        !depthKnown || ih.biClrUsed > 256 || w <= 0 || h <= 0 || w > kMaxDibSide ||
        h > kMaxDibSide || w * h > kMaxDibPixels)
        return refuse();
    const std::int64_t inStride = dibStride(bits, w);
    // Pixels start at bfOffBits, or after the header and table when that is further on.
    const std::int64_t dataOffset =
        std::max<std::int64_t>(fh.bfOffBits, 14 + std::int64_t(ih.biSize) + 4 * std::int64_t(ih.biClrUsed));
    if (avail < h * inStride + dataOffset) return refuse();

    sourceDIB_.Clear();
    const bool indexed = bits <= 8;
    BitmapInfoHeader oh = ih;
    oh.biSize = kInfoHeaderSize;
    oh.biSizeImage = 0;
    oh.biXPelsPerMeter = 0;
    oh.biYPelsPerMeter = 0;
    oh.biClrImportant = 0;
    std::int64_t s;
    std::vector<std::uint32_t> table;
    if (indexed) {
        oh.biBitCount = 8;
        // 1-bit pictures get a fixed black and white table; the file's own table is not read.
        if (bits == 1) oh.biClrUsed = 2;
        // Output rows are padded to 4 bytes. Example: width 10 gives 12-byte rows at 8 bits and
        // 32-byte rows at 24.
        s = (w + 3) & ~std::int64_t(3);
        if (bits == 1) {
            table = {0x00000000, 0x00FFFFFF};
        } else {
            const std::uint8_t* t = base + 14 + ih.biSize;
            for (std::uint32_t i = 0; i < ih.biClrUsed; ++i) table.push_back(readLE32(t + 4 * i));
        }
    } else {
        oh.biBitCount = 24;
        oh.biClrUsed = 0;
        s = (3 * w + 3) & ~std::int64_t(3);
    }
    BitmapFileHeader ofh;
    ofh.bfOffBits = std::uint32_t(54 + 4 * oh.biClrUsed);
    ofh.bfSize = std::uint32_t(h * s + ofh.bfOffBits);
    std::uint8_t head[kHeaders];
    ofh.write(head);
    oh.write(head + kInfoHeaderOffset);
    sourceDIB_.Write(head, sizeof head);
    for (std::uint32_t e : table) {
        std::uint8_t q[4];
        writeLE32(q, e);
        sourceDIB_.Write(q, 4);
    }
    // Holds the wider of the input and output rows plus slack, since rows are expanded in place.
    std::vector<std::uint8_t> buf(std::size_t(std::max(s, inStride) + 3));
    for (std::int64_t y = 0; y < h; ++y) {
        std::memcpy(buf.data(), base + dataOffset + y * inStride, std::size_t(inStride));
        if (indexed)
            ExpandIndexedRow(buf.data(), ih);
        else
            ExpandRGBRow(buf.data(), ih);
        sourceDIB_.Write(buf.data(), std::size_t(s));
    }
    stream.SetPosition(std::min<std::size_t>(P0 + std::size_t(fh.bfSize), stream.Size()));
    if (IsValidDIB(sourceDIB_) && sketch_) BuildSketch(sketchDIB_, sourceDIB_);
    UpdateImage(false);
}

// ---------------------------------------------------------------- properties

void TCustomRotateImage::SetSketch(bool v) {
    if (v == sketch_) return;
    sketch_ = v;
    // The render source switches between picture and sketch, so the prepared words no longer
    // apply.
    prepared_.valid = false;
    if (v && IsValidDIB(sourceDIB_))
        BuildSketch(sketchDIB_, sourceDIB_);
    else
        sketchDIB_.Clear();
    UpdateImage(false);
}
void TCustomRotateImage::SetTrnsIndex(int v) {
    // The eighths of background to blend in (see BlendEighths). A change only repaints; it needs
    // no new render.
    v = std::clamp(v, 0, 7);
    if (v == trnsIndex_) return;
    trnsIndex_ = v;
    InvalidateControl();
}
void TCustomRotateImage::SetTransparent(bool v) {
    if (v == transparent_) return;
    transparent_ = v;
    UpdateImage(false);
}
// Setting a colour switches to fixed mode and always renders again, even for the same colour.
void TCustomRotateImage::SetTransparentColor(TColor c) {
    transparentMode_ = tmFixed;
    transparentColor_ = c;
    UpdateImage(false);
}
void TCustomRotateImage::SetTransparentMode(TTransparentMode m) {
    if (m == transparentMode_) return;
    transparentMode_ = m;
    UpdateImage(false);
}
void TCustomRotateImage::SetNegative(bool v) {
    if (v == negative_) return;
    negative_ = v;
    UpdateImage(false);
}
void TCustomRotateImage::SetColorFilter(std::uint32_t f) {
    if (f == colorFilter_) return;
    colorFilter_ = f;
    UpdateImage(false);
}
void TCustomRotateImage::SetPivot(bool v) {
    if (v == pivot_) return;
    // The old area is invalidated before the image moves.
    InvalidateImageRect();
    pivot_ = v;
    UpdateImage(false);
}
void TCustomRotateImage::SetPivotX(int v) {
    if (v == pivotX_) return;
    if (pivot_) InvalidateImageRect();
    pivotX_ = v;
    if (pivot_) UpdateImage(false);
}
void TCustomRotateImage::SetPivotY(int v) {
    if (v == pivotY_) return;
    if (pivot_) InvalidateImageRect();
    pivotY_ = v;
    if (pivot_) UpdateImage(false);
}
void TCustomRotateImage::SetDispMode(TRotateImageDispMode m) {
    if (m == dispMode_) return;
    dispMode_ = m;
    if (m == ridmMask) maskRegion_.reset();
    InvalidateControl();
}

// ---------------------------------------------------------------- painting

Point TCustomRotateImage::ImageTopLeft() const {
    // Centre of the bounds minus half the image, moved by the pivot, in control coordinates.
    int w = pending_.ow, h = pending_.oh;
    if (!PendingDrawable()) {
        const DibView rot(RotatedDIB());
        w = rot.width();
        h = rot.height();
    }
    const Rect b = BoundsRect();
    Point p{b.width() / 2, b.height() / 2};
    if (pivot_) PivotOffset(p);
    return {p.x - w / 2, p.y - h / 2};
}

// 1 takes the click and 0 lets it through. Without transparent mouse or a valid image every point
// takes it. Otherwise the point is moved into mask coordinates, and points outside the image or on
// transparent mask bytes pass through.
int TCustomRotateImage::CMHitTest(int x, int y) const {
    if (!transparentMouse_ || !IsValidDIB(MaskDIB()) || !IsValidDIB(sourceDIB_)) return 1;
    const DibView mask(maskDIB_);
    const int w = mask.width(), h = mask.height();
    const Rect b = BoundsRect();
    int px = x - b.width() / 2 + w / 2, py = y - b.height() / 2 + h / 2;
    if (pivot_) {
        Point o;
        PivotOffset(o);
        px -= o.x;
        py -= o.y;
    }
    if (px < 0 || px >= w || py < 0 || py >= h) return 0;
    // The point counts from the top; mask rows count from the bottom.
    return mask.row(h - 1 - py)[px] == 0 ? 1 : 0;
}

void TCustomRotateImage::Paint(RasterCanvas& canvas) {
    maskRegion_.reset();
    // The cached region is dropped before and after, so a paint uses only the current mask.
    // Printing blends nothing.
    MixPaint(canvas, canvas.printer ? 0 : trnsIndex_);
    maskRegion_.reset();
}

// Level 0 paints directly. Otherwise, for each band of the damaged client area, it copies the
// canvas beneath, paints the image over a copy, mixes level eighths of the beneath back in, and
// writes the band back inside the area. Where the image is transparent the copy equals the
// background, so those pixels stay unchanged.
void TCustomRotateImage::MixPaint(RasterCanvas& canvas, int level) {
    if (level == 0) {
        PaintImage(canvas);
        return;
    }
    const Rect b = BoundsRect();
    const Rect client{0, 0, b.width(), b.height()};
    // The canvas clip in control coordinates, cut to the client area.
    const Rect area = canvas.clip.offset(-canvas.origin.x, -canvas.origin.y).intersect(client);
    if (area.empty()) return;
    Rect grown = area;
    ++grown.right;
    ++grown.bottom;
    // The grown edge is blended but never written: writes stay inside area.
    const Rect writeClip = canvas.clip.intersect(area.offset(canvas.origin.x, canvas.origin.y));
    for (const Rect& S : MixBands(grown)) {
        const int w = S.width(), h = S.height();
        // MixBands yields no such band for a non-empty area.
        if (w < 1 || h < 1) throw std::runtime_error("abnormal params in DrawMix");
        Raster background(w, h);
        const Rect dev = S.offset(canvas.origin.x, canvas.origin.y);
        bitBlt(background, 0, 0, w, h, *canvas.surface, dev.left, dev.top, Rop::SrcCopy);
        Raster work = background;
        RasterCanvas wc{&work, {-S.left, -S.top}, {0, 0, w, h}, false};
        PaintImage(wc);
        for (int y = 0; y < h; ++y) {
            std::uint32_t* fg = work.row(y);
            const std::uint32_t* bg = background.row(y);
            for (int x = 0; x < w; ++x) fg[x] = BlendColor(fg[x], bg[x], level);
        }
        bitBlt(*canvas.surface, dev.left, dev.top, w, h, work, 0, 0, Rop::SrcCopy, &writeClip);
    }
}

void TCustomRotateImage::PaintImage(RasterCanvas& canvas) {
    if (IsValidDIB(sourceDIB_) && IsValidDIB(RotatedDIB()) && IsValidDIB(MaskDIB())) {
        const Rect b = BoundsRect();
        DrawRotated(canvas, {b.width() / 2, b.height() / 2});
    }
}

// Centres the image on p, moved by the pivot, in surface coordinates. Printing and region mode
// clip to the opaque region; otherwise a mask blit is used.
void TCustomRotateImage::DrawRotated(RasterCanvas& canvas, Point p) {
    if (!IsValidDIB(sourceDIB_) || !IsValidDIB(RotatedDIB()) || !IsValidDIB(MaskDIB())) return;
    const DibView rot(rotatedDIB_);
    if (pivot_) PivotOffset(p);
    const Point topLeft{canvas.origin.x + p.x - rot.width() / 2,
                        canvas.origin.y + p.y - rot.height() / 2};
    if (canvas.printer || dispMode_ == ridmRegion)
        DrawRegion(canvas, topLeft);
    else
        DrawMaskBlit(canvas, topLeft);
}

// A two-pass transparent blit. ANDing the mask as colour clears opaque pixels to black and keeps
// the rest. ORing the picture, black where transparent, then fills the opaque pixels.
void TCustomRotateImage::DrawMaskBlit(RasterCanvas& canvas, Point at) {
    const DibView rot(rotatedDIB_), mask(maskDIB_);
    const int w = rot.width(), h = rot.height();
    // Text colour black, background colour white: how monochrome becomes colour.
    constexpr std::uint32_t text = 0x000000, bk = 0xFFFFFF;
    Raster mono(w, h);
    stretchDIBits(mono, 0, 0, mask, Rop::SrcCopy, nullptr, true);   // opaque 0, transparent 1
    Raster colour = monoToColor(mono, text, bk);                     // black / white
    stretchDIBits(colour, 0, 0, rot, Rop::SrcErase);                 // picture / black
    const Raster monoAsColour = monoToColor(mono, text, bk);
    bitBlt(*canvas.surface, at.x, at.y, w, h, monoAsColour, 0, 0, Rop::SrcAnd, &canvas.clip);
    bitBlt(*canvas.surface, at.x, at.y, w, h, colour, 0, 0, Rop::SrcPaint, &canvas.clip);
}

// Printing builds a region at the device position with each run narrowed by a pixel. The screen
// keeps one region per render in image coordinates and moves it into place.
void TCustomRotateImage::DrawRegion(RasterCanvas& canvas, Point at) {
    Region clip;
    if (canvas.printer) {
        clip = MaskToRegion(maskDIB_, &at, true);
    } else {
        if (!maskRegion_) maskRegion_ = MaskToRegion(maskDIB_);
        clip = maskRegion_->offset(at.x, at.y);
    }
    clip = clip.intersect(canvas.clip);
    const DibView rot(rotatedDIB_);
    // One blit of the whole image for each rectangle of the clipped region, limited to that
    // rectangle.
    for (const Rect& r : clip.rects()) stretchDIBits(*canvas.surface, at.x, at.y, rot, Rop::SrcCopy, &r);
}

}  // namespace rv
