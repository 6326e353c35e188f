// What the pictures of the older codecs say of themselves as places to start a
// decode. A "key" here is a picture a fresh decoder gives whole, the same as a
// straight play does: one that refers to no picture before it and leaves no
// pixel as the picture before left it.
#include <cstdint>

#include "platform/video/bitstream.h"

namespace rv::avi {

Access mpeg12Access(const uint8_t* p, size_t n) {
    const size_t sequence = afterStartCode(p, n, 0xB3);
    if (sequence >= n) return Access::NotKey;  // a decode cannot start without the sequence's header
    const size_t picture = afterStartCode(p + sequence, n - sequence, 0x00) + sequence;
    if (picture + 2 > n) return Access::Unknown;
    return ((p[picture + 1] >> 3) & 7) == 1 ? Access::Key : Access::NotKey;
}

Access msmpeg4Access(const uint8_t* p, size_t n, bool wmv2) {
    if (n < 1) return Access::Unknown;
    // The picture type leads the picture's header: one bit (I 0, P 1), or two (I 00, P 01).
    return (wmv2 ? p[0] >> 7 : p[0] >> 6) == 0 ? Access::Key : Access::NotKey;
}

Access zmbvAccess(const uint8_t* p, size_t n) {
    if (n < 1) return Access::Unknown;
    return (p[0] & 1) ? Access::Key : Access::NotKey;
}

Access cinepakAccess(const uint8_t* p, size_t n, size_t size) {
    constexpr size_t kFrameHeader = 10, kStripHeader = 12;
    if (n < size || size < kFrameHeader) return Access::Unknown;
    // Flag 1: each strip's codebooks go on from the picture before.
    if (p[0] & 1) return Access::NotKey;
    const size_t length = size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    if (length != size) return Access::Unknown;  // a header of another layout (Sega FILM)
    const int strips = p[8] << 8 | p[9];
    if (strips == 0) return Access::NotKey;
    size_t at = kFrameHeader;
    for (int s = 0; s < strips; ++s) {
        if (at + kStripHeader > size) return Access::NotKey;
        if (p[at] != 0x10) return Access::NotKey;  // an inter strip
        const size_t stripSize = size_t(p[at + 1]) << 16 | size_t(p[at + 2]) << 8 | p[at + 3];
        if (stripSize < kStripHeader) return Access::NotKey;
        at += stripSize;
    }
    return Access::Key;
}

Access msvideo1Access(const uint8_t* p, size_t n, size_t size, const PictureShape& shape) {
    if (n < size) return Access::Unknown;
    // Pixels outside the whole 4 x 4 blocks stay as the picture before left them.
    if (shape.width <= 0 || shape.height <= 0 || shape.width % 4 || shape.height % 4) return Access::NotKey;
    const bool eightBit = shape.bits == 8;
    int64_t blocks = int64_t(shape.width / 4) * (shape.height / 4);
    size_t at = 0;
    for (; blocks > 0; --blocks) {
        if (at + 2 > size) return Access::NotKey;  // the rest stays as it was
        const uint8_t b = p[at + 1];
        at += 2;
        if ((b & 0xFC) == 0x84) return Access::NotKey;  // skipped blocks
        if (eightBit) {
            if (b < 0x80) at += 2;        // two colours
            else if (b >= 0x90) at += 8;  // eight colours
        } else if (b < 0x80) {
            if (at + 2 > size) return Access::NotKey;
            at += (p[at + 1] & 0x80) ? 16 : 4;  // eight colours, or two
        }
        if (at > size) return Access::NotKey;
    }
    return Access::Key;
}

Access msrleAccess(const uint8_t* p, size_t n, size_t size, const PictureShape& shape) {
    if (n < size) return Access::Unknown;
    const int w = shape.width, h = shape.height;
    if (w <= 0 || h <= 0 || (shape.bits != 4 && shape.bits != 8)) return Access::Unknown;
    // A chunk the size of the whole picture is the picture uncompressed.
    const int64_t stride = (int64_t(w) * shape.bits + 31) / 32 * 4;
    if (int64_t(size) == stride * h) return Access::Key;
    const bool four = shape.bits == 4;
    int64_t line = 0, pos = 0;
    auto whole = [&] { return line >= h || (line == h - 1 && pos >= w); };
    size_t at = 0;
    while (at < size) {
        const uint8_t count = p[at++];
        if (count > 0) {  // a run of one value, or for 4 bits two by turns
            if (at >= size) break;
            ++at;
            pos += count;
            if (pos > w) return Access::NotKey;
            continue;
        }
        if (at >= size) break;
        const uint8_t code = p[at++];
        if (code == 0) {  // end of the row
            if (pos < w) return Access::NotKey;
            ++line;
            pos = 0;
        } else if (code == 1) {  // end of the picture
            return whole() ? Access::Key : Access::NotKey;
        } else if (code == 2) {  // a move that leaves pixels as they were
            return Access::NotKey;
        } else {  // `code` pixels as they stand, padded to 16 bits
            size_t bytes = four ? (size_t(code) + 1) / 2 : code;
            bytes += bytes & 1;
            at += bytes;
            pos += code;
            if (pos > w || at > size) return Access::NotKey;
        }
        if (line > h) return Access::NotKey;
    }
    return whole() ? Access::Key : Access::NotKey;
}

}  // namespace rv::avi
