#pragma once
// Little-endian fields and four-character codes, as the Windows file formats
// (BMP, icons, regions, RIFF, WAV, AVI, metafiles) store them. Fields sit
// unaligned, so they are read and written byte by byte, never through a cast.
#include <cstdint>

namespace rv {

constexpr std::uint16_t readLE16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

constexpr std::uint32_t readLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

constexpr void writeLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

constexpr void writeLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// A chunk id or form type as the file holds it: fourcc("RIFF") reads the four
// bytes 'R' 'I' 'F' 'F' as a little-endian word.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
    const std::uint8_t b[4] = {std::uint8_t(s[0]), std::uint8_t(s[1]), std::uint8_t(s[2]), std::uint8_t(s[3])};
    return readLE32(b);
}

}  // namespace rv
