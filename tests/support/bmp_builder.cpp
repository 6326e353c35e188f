#include "tests/support/bmp_builder.h"

#include <algorithm>

namespace rv::test {

namespace {
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
}  // namespace

std::vector<std::uint8_t> buildBmp(const BmpSpec& s) {
    // The layout follows the header fields only while they are modest; an
    // absurd value is written as given but the bytes stay where they were.
    const std::uint32_t biSize = s.biSize.value_or(40);
    const std::size_t stride = std::size_t((s.bits * s.width + 31) / 32) * 4;
    const std::size_t headerEnd = 14 + ((biSize >= 40 && biSize <= 1024) ? biSize : 40);
    const std::size_t natural = headerEnd + 4 * s.table.size();
    const std::uint32_t offBits = s.bfOffBits.value_or(std::uint32_t(natural));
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
    put32(b, 22, std::uint32_t(s.biHeight.value_or(s.topDown ? -s.height : s.height)));
    put16(b, 26, s.biPlanes.value_or(1));
    put16(b, 28, s.biBitCount.value_or(std::uint16_t(s.bits)));
    put32(b, 30, s.biCompression.value_or(0));
    put32(b, 34, std::uint32_t(stride * s.height));
    put32(b, 46, s.biClrUsed.value_or(std::uint32_t(s.table.size())));
    for (std::size_t i = 0; i < s.table.size(); ++i) put32(b, headerEnd + 4 * i, s.table[i]);

    for (int y = 0; y < s.height; ++y) {
        const int stored = s.topDown ? y : s.height - 1 - y;
        const std::size_t row = rowsAt + stride * std::size_t(stored);
        for (int x = 0; x < s.width; ++x) {
            const std::size_t k = std::size_t(y) * s.width + x;
            const std::uint32_t v = k < s.pixels.size() ? s.pixels[k] : 0;
            switch (s.bits) {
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
    b.insert(b.end(), s.trailing.begin(), s.trailing.end());
    if (s.truncateTo && *s.truncateTo < b.size()) b.resize(*s.truncateTo);
    return b;
}

}  // namespace rv::test
