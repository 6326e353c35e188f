/*
 * Builds a BMP byte image from a BmpSpec: it sizes the buffer from the row stride, the header size
 * and the colour table, writes each header field from its override or from a value derived from
 * the picture, and packs the pixels into rows at the chosen depth. For RLE it then replaces the
 * raw rows with an encoded stream and rewrites the size and compression fields. Header values
 * steer the layout only within bounded ranges, so an overridden field can disagree with where the
 * bytes actually are.
 */
#include "tests/support/bmp_builder.h"

#include <algorithm>

namespace rv::test {

namespace {
// Little-endian writes into an existing buffer; the caller must size it so that the offset and its
// following bytes exist.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
// One row of indices, run-length encoded for `bits` 8 or 4.
void encodeRow(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& row, int bits) {
    const std::size_t n = row.size();
    const std::size_t most = 254;  // pixels in one run, even so that RLE4 pairs stay aligned
    std::size_t x = 0;
    while (x < n) {
        std::size_t run = 1;
        while (x + run < n && run < most && row[x + run] == row[x]) ++run;
        // An encoded run is used for three or more equal pixels, or when fewer than three pixels
        // remain, because absolute mode needs a count of at least three (0 to 2 are escapes); e.g.
        // the tail {5,5} becomes (2,5).
        if (run >= 3 || n - x < 3) {
            out.push_back(std::uint8_t(run));
            // In RLE4 the index fills both nibbles so that every pixel of the run has the same
            // colour.
            out.push_back(bits == 8 ? row[x] : std::uint8_t(row[x] << 4 | row[x]));
            x += run;
            continue;
        }
        // Absolute mode up to the next run of three.
        std::size_t lit = 0;
        while (x + lit < n && lit < most) {
            // The literal stops before a run of three so that run can be encoded.
            if (x + lit + 2 < n && row[x + lit] == row[x + lit + 1] && row[x + lit] == row[x + lit + 2]) break;
            ++lit;
        }
        // For the row {1,2,2,2}, lit stops at 1 and is raised to 3, giving 0,3,1,2,2 plus a pad
        // byte; the last 2 then goes out as an encoded (1,2).
        if (lit < 3) lit = std::min<std::size_t>(3, n - x);
        out.push_back(0);
        out.push_back(std::uint8_t(lit));
        const std::size_t start = out.size();
        if (bits == 8) {
            out.insert(out.end(), row.begin() + std::ptrdiff_t(x), row.begin() + std::ptrdiff_t(x + lit));
        } else {
            for (std::size_t i = 0; i < lit; i += 2)
                out.push_back(std::uint8_t(row[x + i] << 4 | (i + 1 < lit ? row[x + i + 1] : 0)));
        }
        // Absolute data is padded to an even byte count.
        if ((out.size() - start) % 2) out.push_back(0);  // absolute runs end on a word
        x += lit;
    }
}

}  // namespace

std::vector<std::uint8_t> buildBmp(const BmpSpec& s) {
    // The layout follows the header fields only while they are modest; an
    // absurd value is written as given but the bytes stay where they were.
    const std::uint32_t biSize = s.biSize.value_or(40);
    // Rows round up to whole 32-bit words: width 3 at 24 bits gives (72+31)/32 = 3 words, so 12
    // bytes.
    const std::size_t stride = std::size_t((s.bits * s.width + 31) / 32) * 4;
    // A biSize outside 40..1024 is still written, but the layout uses 40.
    const std::size_t headerEnd = 14 + ((biSize >= 40 && biSize <= 1024) ? biSize : 40);
    const std::size_t natural = headerEnd + 4 * s.table.size();
    const std::uint32_t offBits = s.bfOffBits.value_or(std::uint32_t(natural));
    // The pixel offset is honoured only between the natural spot and 4096 bytes past it; the gap
    // stays zero.
    const std::size_t rowsAt = (offBits >= natural && offBits <= natural + 4096) ? offBits : natural;
    const std::size_t end = rowsAt + stride * std::size_t(s.height);
    std::vector<std::uint8_t> b(end, 0);

    put16(b, 0, s.bfType.value_or(0x4D42));
    put32(b, 2, s.bfSize.value_or(std::uint32_t(end)));
    put16(b, 6, s.bfReserved1.value_or(0));
    put16(b, 8, s.bfReserved2.value_or(0));
    put32(b, 10, offBits);
    put32(b, 14, biSize);
    put32(b, 18, std::uint32_t(s.biWidth.value_or(s.width)));
    // A top-down picture stores a negative height.
    put32(b, 22, std::uint32_t(s.biHeight.value_or(s.topDown ? -s.height : s.height)));
    put16(b, 26, s.biPlanes.value_or(1));
    put16(b, 28, s.biBitCount.value_or(std::uint16_t(s.bits)));
    put32(b, 30, s.biCompression.value_or(0));
    // biSizeImage has no override; the RLE branch rewrites it.
    put32(b, 34, std::uint32_t(stride * s.height));
    put32(b, 46, s.biClrUsed.value_or(std::uint32_t(s.table.size())));
    // Masks are written only as far as the header reaches, so a 52-byte header takes three.
    for (std::size_t i = 0; i < s.masks.size() && 40 + 4 * (i + 1) <= headerEnd - 14; ++i)
        put32(b, 14 + 40 + 4 * i, s.masks[i]);
    for (std::size_t i = 0; i < s.table.size(); ++i) put32(b, headerEnd + 4 * i, s.table[i]);

    for (int y = 0; y < s.height; ++y) {
        // Bottom-up files store the top row (y = 0) last.
        const int stored = s.topDown ? y : s.height - 1 - y;
        const std::size_t row = rowsAt + stride * std::size_t(stored);
        for (int x = 0; x < s.width; ++x) {
            const std::size_t k = std::size_t(y) * s.width + x;
            const std::uint32_t v = k < s.pixels.size() ? s.pixels[k] : 0;
            switch (s.bits) {
                // Bit 7 holds the leftmost pixel; even x uses the high nibble below.
                case 1: b[row + x / 8] |= std::uint8_t((v & 1) << (7 - x % 8)); break;
                case 4: b[row + x / 2] |= std::uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
                case 8: b[row + x] = std::uint8_t(v); break;
                case 16: put16(b, row + 2 * x, v); break;
                case 24:
                    b[row + 3 * x] = std::uint8_t(v);
                    b[row + 3 * x + 1] = std::uint8_t(v >> 8);
                    b[row + 3 * x + 2] = std::uint8_t(v >> 16);
                    break;
                case 32: put32(b, row + 4 * x, v); break;
                default: break;
            }
        }
    }
    if (s.rle && (s.bits == 8 || s.bits == 4)) {
        std::vector<std::uint8_t> rows;
        // The encoded stream is always bottom-up, whatever topDown says.
        for (int y = s.height - 1; y >= 0; --y) {  // bottom row first
            std::vector<std::uint8_t> row(std::size_t(s.width), 0);
            for (int x = 0; x < s.width; ++x) {
                const std::size_t k = std::size_t(y) * s.width + x;
                row[std::size_t(x)] = std::uint8_t(k < s.pixels.size() ? s.pixels[k] : 0);
            }
            encodeRow(rows, row, s.bits);
            rows.push_back(0);
            // Each row ends with end-of-line (0,0), except the last, which ends with end-of-bitmap
            // (0,1).
            rows.push_back(y == 0 ? 1 : 0);
        }
        // The raw rows are dropped, but the headers, the table and any gap before rowsAt are kept.
        b.resize(rowsAt);
        b.insert(b.end(), rows.begin(), rows.end());
        put32(b, 2, s.bfSize.value_or(std::uint32_t(b.size())));
        put32(b, 30, s.biCompression.value_or(s.bits == 8 ? 1 : 2));
        put32(b, 34, std::uint32_t(rows.size()));
    }
    b.insert(b.end(), s.trailing.begin(), s.trailing.end());
    // Truncation can only shorten the file, and it cuts into the trailing bytes first.
    if (s.truncateTo && *s.truncateTo < b.size()) b.resize(*s.truncateTo);
    return b;
}

}  // namespace rv::test
