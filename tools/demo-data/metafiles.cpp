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

// Characters as 16-bit units, two to a 32-bit value, padded with zeros to
// `units` (at least the text and a terminating zero).
std::vector<std::uint32_t> utf16Values(const std::string& text, std::size_t units) {
    std::vector<std::uint32_t> v((std::max(units, text.size() + 1) + 1) / 2, 0);
    for (std::size_t i = 0; i < text.size(); ++i) v[i / 2] |= std::uint32_t(std::uint8_t(text[i])) << (16 * (i % 2));
    return v;
}

constexpr char kTextFace[] = "Arial";

}  // namespace

std::vector<MetaShape> badgeDrawing(bool keyed) {
    using K = MetaShape::Kind;
    std::vector<MetaShape> shapes = {
        {K::Rectangle, 0x26262C, {{3, 0}, {kBadgeW, kBadgeH - 3}}},
        {K::Polygon, 0x30C050, {{8, 2}, {16, 11}, {3, 11}}},
        {K::Rectangle, 0xE03010, {{20, 4}, {36, 9}}},
    };
    if (keyed) shapes.insert(shapes.begin(), {K::Rectangle, 0xFF00FF, {{0, 0}, {kBadgeW, kBadgeH}}});
    return shapes;
}

std::vector<MetaShape> lampDrawing(int w, int h, std::uint32_t rgb, const std::vector<MetaShape>& caption) {
    using K = MetaShape::Kind;
    const int c = 4;  // the cut of each corner
    std::vector<MetaShape> shapes = {
        {K::Polygon, rgb, {{c, 0}, {w - c, 0}, {w, c}, {w, h - c}, {w - c, h}, {c, h}, {0, h - c}, {0, c}}},
    };
    shapes.insert(shapes.end(), caption.begin(), caption.end());
    return shapes;
}

std::string placeableWmf(int width, int height, const std::vector<MetaShape>& shapes) {
    std::string body;
    wmfRecord(body, 0x020B, {0, 0});             // SETWINDOWORG y, x
    wmfRecord(body, 0x020C, {height, width});    // SETWINDOWEXT y, x
    wmfRecord(body, 0x02FA, {5, 0, 0, 0, 0});    // CREATEPENINDIRECT: a null pen, object 0
    wmfRecord(body, 0x012D, {0});                // SELECTOBJECT 0
    for (const MetaShape& m : shapes) {
        const std::uint32_t c = colorRef(m.rgb);
        if (m.kind == MetaShape::Kind::Text) {
            // CREATEFONTINDIRECT: height, width, escapement, orientation, weight,
            // italic to charset, precisions, quality and pitch, the face name: object 1
            std::vector<int> w{m.fontHeight, 0, 0, 0, 400, 0, 0, 0, 0};
            std::string face(kTextFace, std::size(kTextFace));  // with its terminating zero, to whole words
            if (face.size() % 2) face += '\0';
            for (std::size_t i = 0; i < face.size(); i += 2) w.push_back(std::uint8_t(face[i]) | std::uint8_t(face[i + 1]) << 8);
            wmfRecord(body, 0x02FB, w);
            wmfRecord(body, 0x012D, {1});
            wmfRecord(body, 0x0209, {int(c & 0xFFFF), int(c >> 16)});  // SETTEXTCOLOR
            wmfRecord(body, 0x0102, {1});                              // SETBKMODE transparent
            wmfRecord(body, 0x012E, {24});                             // SETTEXTALIGN baseline, left
            const auto [x, y] = m.points.at(0);
            std::vector<int> t{int(m.text.size())};                    // TEXTOUT: count, bytes, y, x
            const std::string bytes = m.text + std::string(m.text.size() % 2, '\0');
            for (std::size_t i = 0; i < bytes.size(); i += 2) t.push_back(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8);
            t.push_back(y);
            t.push_back(x);
            wmfRecord(body, 0x0521, t);
            wmfRecord(body, 0x012D, {0});
            wmfRecord(body, 0x01F0, {1});
            continue;
        }
        wmfRecord(body, 0x02FC, {0, int(c & 0xFFFF), int(c >> 16), 0});  // CREATEBRUSHINDIRECT solid: object 1
        wmfRecord(body, 0x012D, {1});
        if (m.kind == MetaShape::Kind::Polygon) {
            std::vector<int> w{int(m.points.size())};
            for (auto [x, y] : m.points) {
                w.push_back(x);
                w.push_back(y);
            }
            wmfRecord(body, 0x0324, w);
        } else {
            const auto [l, t] = m.points.at(0);
            const auto [r, b] = m.points.at(1);
            wmfRecord(body, m.kind == MetaShape::Kind::Ellipse ? 0x0418 : 0x041B, {b, r, t, l});
        }
        wmfRecord(body, 0x012D, {0});
        wmfRecord(body, 0x01F0, {1});  // DELETEOBJECT 1
    }
    wmfRecord(body, 0x0000, {});  // EOF
    std::uint32_t biggest = 0;  // in words
    for (std::size_t at = 0; at + 4 <= body.size();) {
        const std::uint32_t words = std::uint8_t(body[at]) | std::uint8_t(body[at + 1]) << 8 | std::uint8_t(body[at + 2]) << 16;
        biggest = std::max(biggest, words);
        at += 2 * std::size_t(words);
    }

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
    put32(out, biggest);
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
        if (m.kind == MetaShape::Kind::Text) {
            // EXTCREATEFONTINDIRECTW, handle 1: height, width, escapement, orientation,
            // weight, italic to pitch (bytes, all 0), 32 characters of face name
            std::vector<std::uint32_t> font{1, std::uint32_t(m.fontHeight), 0, 0, 0, 400, 0, 0};
            for (std::uint32_t v : utf16Values(kTextFace, 32)) font.push_back(v);
            emfRecord(out, 82, font);
            emfRecord(out, 37, {1});
            emfRecord(out, 24, {colorRef(m.rgb)});  // SETTEXTCOLOR
            emfRecord(out, 18, {1});                // SETBKMODE transparent
            emfRecord(out, 22, {24});               // SETTEXTALIGN baseline, left
            const auto [x, y] = m.points.at(0);
            const std::uint32_t n = std::uint32_t(m.text.size());
            const std::vector<std::uint32_t> chars = utf16Values(m.text, m.text.size());
            const std::uint32_t atString = 76, atDx = atString + 4 * std::uint32_t(chars.size());
            // EXTTEXTOUTW: bounds (none given), compatible mode, scales; the text's
            // reference point, count, string offset, no options or rectangle, advances offset
            std::vector<std::uint32_t> t{0, 0, std::uint32_t(-1), std::uint32_t(-1), 1, 0, 0,
                                         std::uint32_t(x), std::uint32_t(y), n, atString, 0, 0, 0, 0, 0, atDx};
            t.insert(t.end(), chars.begin(), chars.end());
            // Advances of two thirds of the height each, for readers that place characters by them.
            const int cell = m.fontHeight < 0 ? -m.fontHeight : m.fontHeight;
            t.insert(t.end(), n, std::uint32_t(cell * 2 / 3));
            emfRecord(out, 84, t);
            emfRecord(out, 37, {0x8000000Eu});  // SELECTOBJECT the stock device font, freeing handle 1
            emfRecord(out, 40, {1});
            continue;
        }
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
