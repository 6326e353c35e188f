#include "tools/demo-data/metafiles.h"

#include <algorithm>

#include "tools/demo-data/files.h"

namespace rv::demo {
namespace {

void set32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
// 0x00RRGGBB to a COLORREF, 0x00BBGGRR.
std::uint32_t colorRef(std::uint32_t rgb) { return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16; }

// One WMF record: size in 16-bit words, function, parameters.
void wmfRecord(std::string& s, int function, const std::vector<int>& words) {
    put32(s, std::uint32_t(3 + words.size()));
    put16(s, unsigned(function));
    for (int w : words) put16(s, unsigned(w));
}

void emfRecord(std::string& s, std::uint32_t type, const std::vector<std::uint32_t>& values) {
    put32(s, type);
    put32(s, std::uint32_t(8 + 4 * values.size()));
    for (std::uint32_t v : values) put32(s, v);
}

}  // namespace

std::vector<MetaShape> badgeDrawing() {
    using K = MetaShape::Kind;
    return {
        {K::Rectangle, 0xFF00FF, {{0, 0}, {kBadgeW, kBadgeH}}},
        {K::Rectangle, 0x26262C, {{3, 0}, {kBadgeW, kBadgeH - 3}}},
        {K::Polygon, 0x30C050, {{8, 2}, {16, 11}, {3, 11}}},
        {K::Rectangle, 0xE03010, {{20, 4}, {36, 9}}},
    };
}

std::string placeableWmf(int width, int height, const std::vector<MetaShape>& shapes) {
    std::string body;
    wmfRecord(body, 0x020B, {0, 0});             // SETWINDOWORG y, x
    wmfRecord(body, 0x020C, {height, width});    // SETWINDOWEXT y, x
    wmfRecord(body, 0x02FA, {5, 0, 0, 0, 0});    // CREATEPENINDIRECT: a null pen, object 0
    wmfRecord(body, 0x012D, {0});                // SELECTOBJECT 0
    std::size_t biggest = 0;
    for (const MetaShape& m : shapes) {
        const std::uint32_t c = colorRef(m.rgb);
        wmfRecord(body, 0x02FC, {0, int(c & 0xFFFF), int(c >> 16), 0});  // CREATEBRUSHINDIRECT solid: object 1
        wmfRecord(body, 0x012D, {1});
        if (m.kind == MetaShape::Kind::Polygon) {
            std::vector<int> w{int(m.points.size())};
            for (auto [x, y] : m.points) {
                w.push_back(x);
                w.push_back(y);
            }
            wmfRecord(body, 0x0324, w);
            biggest = std::max(biggest, w.size());
        } else {
            const auto [l, t] = m.points.at(0);
            const auto [r, b] = m.points.at(1);
            wmfRecord(body, m.kind == MetaShape::Kind::Ellipse ? 0x0418 : 0x041B, {b, r, t, l});
        }
        wmfRecord(body, 0x012D, {0});
        wmfRecord(body, 0x01F0, {1});  // DELETEOBJECT 1
    }
    wmfRecord(body, 0x0000, {});  // EOF

    std::string out;
    // Placeable header: key, handle, bounding box, units per inch, reserved, checksum.
    put32(out, 0x9AC6CDD7u);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    put16(out, 96);
    put32(out, 0);
    int sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum ^= (std::uint8_t(out[i]) | std::uint8_t(out[i + 1]) << 8);
    put16(out, sum);
    // Metafile header: in memory, 9 words, version 3, size in words, 2 objects, largest record, no members.
    put16(out, 1);
    put16(out, 9);
    put16(out, 0x0300);
    put32(out, std::uint32_t(9 + body.size() / 2));
    put16(out, 2);
    put32(out, std::uint32_t(std::max<std::size_t>(8, 3 + biggest)));
    put16(out, 0);
    return out + body;
}

std::string enhancedMetafile(int width, int height, const std::vector<MetaShape>& shapes) {
    // Frame in hundredths of a millimetre at 96 dots per inch, inclusive.
    const std::uint32_t frameW = std::uint32_t(width * 2540 / 96), frameH = std::uint32_t(height * 2540 / 96);
    std::string out;
    emfRecord(out, 1,
              {0, 0, std::uint32_t(width - 1), std::uint32_t(height - 1),  // bounds, inclusive pixels
               0, 0, frameW - 1, frameH - 1,                                 // frame
               0x464D4520u, 0x10000u, 0, 0,                                  // signature, version, bytes, records
               3,                                                            // handles (16 bits) and reserved
               0, 0, 0,                                                      // description, palette
               1024, 768, 271, 203,                                          // reference device: pixels, millimetres
               0, 0, 0,                                                      // pixel format, OpenGL
               271000, 203000});                                             // micrometres
    emfRecord(out, 37, {0x80000008u});  // SELECTOBJECT the stock null pen
    for (const MetaShape& m : shapes) {
        emfRecord(out, 39, {1, 0, colorRef(m.rgb), 0});  // CREATEBRUSHINDIRECT solid, handle 1
        emfRecord(out, 37, {1});
        if (m.kind == MetaShape::Kind::Polygon) {
            int l = 1 << 30, t = 1 << 30, r = -(1 << 30), b = -(1 << 30);
            for (auto [x, y] : m.points) {
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
            }
            std::vector<std::uint32_t> v{std::uint32_t(l), std::uint32_t(t), std::uint32_t(r), std::uint32_t(b),
                                         std::uint32_t(m.points.size())};
            for (auto [x, y] : m.points) v.push_back(std::uint32_t(std::uint16_t(x)) | std::uint32_t(std::uint16_t(y)) << 16);
            emfRecord(out, 86, v);  // POLYGON16
        } else {
            const auto [l, t] = m.points.at(0);
            const auto [r, b] = m.points.at(1);
            emfRecord(out, m.kind == MetaShape::Kind::Ellipse ? 42 : 43,
                      {std::uint32_t(l), std::uint32_t(t), std::uint32_t(r - 1), std::uint32_t(b - 1)});
        }
        emfRecord(out, 37, {0x80000000u});  // SELECTOBJECT the stock white brush, freeing handle 1
        emfRecord(out, 40, {1});            // DELETEOBJECT 1
    }
    emfRecord(out, 14, {0, 16, 20});  // EOF
    std::uint32_t records = 0;
    for (std::size_t at = 0; at + 8 <= out.size(); ++records)
        at += std::uint8_t(out[at + 4]) | std::uint8_t(out[at + 5]) << 8 | std::uint8_t(out[at + 6]) << 16;
    set32(out, 48, std::uint32_t(out.size()));
    set32(out, 52, records);
    return out;
}

}  // namespace rv::demo
