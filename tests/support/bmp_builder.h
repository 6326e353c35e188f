#pragma once
// Builds BMP file images in memory for picture tests: any depth, top-down or
// bottom-up, with every header field open to override so that broken files
// can be made as easily as good ones.
#include <cstdint>
#include <optional>
#include <vector>

namespace rv::test {

struct BmpSpec {
    int width = 1;
    int height = 1;
    int bits = 24;
    bool topDown = false;                 // store the top row first, negative height
    std::vector<std::uint32_t> table;     // colour table entries, DIB order (0x00RRGGBB)
    // Pixels row by row, top row first: indices (1, 4, 8 bits), raw 16-bit
    // values, 0x00RRGGBB colours (24 bits) or whole 32-bit words. Missing
    // pixels are 0.
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> trailing;   // bytes after the image
    // Run-length encode the rows (8 bits: RLE8, 4 bits: RLE4): runs of three
    // or more equal pixels as encoded runs, the rest in absolute mode, an
    // end-of-line escape after each row and an end-of-bitmap escape last.
    bool rle = false;
    // Colour masks (red, green, blue, then alpha) written into the info header
    // from its byte 40 on, as far as a larger header reaches: where the 52-,
    // 56-, 108- and 124-byte headers keep them.
    std::vector<std::uint32_t> masks;

    // Header fields; unset ones follow from the picture.
    std::optional<std::uint16_t> bfType, bfReserved1, bfReserved2, biPlanes, biBitCount;
    std::optional<std::uint32_t> bfSize, bfOffBits, biSize, biCompression, biClrUsed;
    std::optional<std::int32_t> biWidth, biHeight;
    std::optional<std::size_t> truncateTo;   // cut the file to this many bytes
};

std::vector<std::uint8_t> buildBmp(const BmpSpec& shape);

}  // namespace rv::test
