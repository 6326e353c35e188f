// The DIB and raster layer: strides, colour orders, raster operations,
// region data, streams and the bitmap object's BMP reading and writing.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "platform/byte_order.h"
#include "platform/gdi.h"
#include "tests/support/bmp_builder.h"

namespace rv {
namespace {

TEST(Gdi, StridesAndColourCounts) {
    struct Case {
        int bits, width;
        std::int64_t stride;
    };
    const Case cases[] = {{1, 1, 4},  {1, 33, 8},  {4, 9, 8},   {8, 5, 8},
                          {16, 3, 8}, {24, 3, 12}, {24, 1, 4},  {32, 3, 12},
                          {24, 0x40000000, 0xC0000000LL}};
    for (const auto& c : cases) EXPECT_EQ(dibStride(c.bits, c.width), c.stride) << c.bits << "/" << c.width;
    BitmapInfoHeader h;
    h.biBitCount = 8;
    EXPECT_EQ(dibColorCount(h), 256u);
    h.biBitCount = 4;
    EXPECT_EQ(dibColorCount(h), 16u);
    h.biClrUsed = 3;
    EXPECT_EQ(dibColorCount(h), 3u);
    h.biBitCount = 24;
    EXPECT_EQ(dibColorCount(h), 0u);
}

TEST(Gdi, ColourOrders) {
    EXPECT_EQ(colorToDib(0x00302010), 0x00102030u);
    EXPECT_EQ(dibToColor(0x00102030), 0x00302010);
    EXPECT_EQ(colorToRGB(0x00302010), 0x00302010);
    EXPECT_EQ(colorToRGB(TColor(0x80000005)), 0x00FFFFFF);   // window colour
    EXPECT_EQ(colorToRGB(TColor(0x80000008)), 0x00000000);   // window text
}

TEST(Gdi, RasterOperations) {
    const std::uint32_t d = 0x00F0A05A, s = 0x003C3CFF;
    EXPECT_EQ(applyRop(Rop::SrcCopy, d, s), s);
    EXPECT_EQ(applyRop(Rop::SrcAnd, d, s), d & s);
    EXPECT_EQ(applyRop(Rop::SrcPaint, d, s), d | s);
    EXPECT_EQ(applyRop(Rop::SrcErase, d, s), s & ~d & 0xFFFFFF);

    Raster dst(4, 3, 0x111111), src(3, 3, 0x222222);
    const Rect clip{0, 0, 2, 3};
    bitBlt(dst, 1, -1, 3, 3, src, 0, 0, Rop::SrcPaint, &clip);   // clipped on three sides
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.at(x, y), (x == 1 && y < 2) ? 0x333333u : 0x111111u) << x << "," << y;

    const Raster mono = [] {
        Raster m(2, 1);
        m.at(1, 0) = 0xFFFFFF;
        return m;
    }();
    const Raster c = monoToColor(mono, 0x010203, 0x0A0B0C);
    EXPECT_EQ(c.at(0, 0), 0x010203u);
    EXPECT_EQ(c.at(1, 0), 0x0A0B0Cu);
}

// Copies and DIB drawing at every placement around the target (off each edge,
// past both ends, far away), through clips inside, across and outside it,
// against a pixel-by-pixel reading of the rule: a pixel is written when it lands
// inside the target and the clip and comes from inside the source.
TEST(Gdi, CopiesAndDrawingsWriteExactlyThePixelsInsideTargetClipAndSource) {
    constexpr int kW = 7, kH = 5;
    auto pattern = [](int w, int h, std::uint32_t seed) {
        Raster r(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) r.at(x, y) = (seed * 2654435761u + std::uint32_t(y * 31 + x) * 40503u) & 0xFFFFFF;
        return r;
    };
    const Raster base = pattern(kW, kH, 1), src = pattern(4, 3, 2);
    test::BmpSpec picture;
    picture.width = 4;
    picture.height = 3;
    for (int i = 0; i < 12; ++i) picture.pixels.push_back(0x00010203u * std::uint32_t(i + 1));
    const auto bytes = test::buildBmp(picture);
    const DibView dib(bytes.data(), bytes.size());
    ASSERT_TRUE(dib.valid());

    const std::optional<Rect> clips[] = {std::nullopt, Rect{0, 0, kW, kH}, Rect{2, 1, 5, 4},
                                         Rect{-3, -3, 3, 2}, Rect{4, 0, 20, 20}, Rect{8, 6, 9, 9}, Rect{}};
    const int places[] = {-6, -4, -1, 0, 2, 4, 6, 9, INT32_MIN, INT32_MAX};
    const int from[] = {-2, 0, 1, 3, 5};
    const int sizes[] = {-1, 0, 2, 4, 9};
    for (const auto& clip : clips) {
        const Rect c = clip ? Rect{0, 0, kW, kH}.intersect(*clip) : Rect{0, 0, kW, kH};
        auto inside = [&](long long x, long long y) { return x >= c.left && x < c.right && y >= c.top && y < c.bottom; };
        const Rect* clipArg = clip ? &*clip : nullptr;
        for (int dx : places)
            for (int dy : places) {
                for (int sx : from)
                    for (int w : sizes)
                        for (Rop rop : {Rop::SrcCopy, Rop::SrcAnd, Rop::SrcPaint, Rop::SrcErase}) {
                            const int sy = sx - 1, h = w - 1;
                            Raster got = base;
                            bitBlt(got, dx, dy, w, h, src, sx, sy, rop, clipArg);
                            Raster want = base;
                            for (long long j = 0; j < h; ++j)
                                for (long long i = 0; i < w; ++i) {
                                    const long long tx = dx + i, ty = dy + j, fx = sx + i, fy = sy + j;
                                    if (!inside(tx, ty) || fx < 0 || fx >= src.width() || fy < 0 || fy >= src.height()) continue;
                                    std::uint32_t& p = want.at(int(tx), int(ty));
                                    p = applyRop(rop, p, src.at(int(fx), int(fy)));
                                }
                            ASSERT_EQ(got, want) << dx << "," << dy << " from " << sx << "," << sy << " size " << w
                                                 << "x" << h << " rop " << int(rop);
                        }
                Raster got = base;
                stretchDIBits(got, dx, dy, dib, Rop::SrcAnd, clipArg);
                Raster want = base;
                for (long long j = 0; j < dib.height(); ++j)
                    for (long long i = 0; i < dib.width(); ++i)
                        if (inside(dx + i, dy + j))
                            want.at(int(dx + i), int(dy + j)) &= dib.pixelColor(int(i), dib.height() - 1 - int(j));
                ASSERT_EQ(got, want) << "DIB at " << dx << "," << dy;
            }
    }
}

TEST(Gdi, DibDrawingFlipsRowsAndGuardsTheTable) {
    test::BmpSpec s;
    s.width = 2;
    s.height = 2;
    s.bits = 8;
    s.table = {0x00102030};
    s.pixels = {0, 7, 7, 0};   // index 7 lies past the table
    const auto bytes = test::buildBmp(s);
    const DibView dib(bytes.data(), bytes.size());
    ASSERT_TRUE(dib.valid());
    Raster r(2, 2, 0x555555);
    stretchDIBits(r, 0, 0, dib, Rop::SrcCopy);
    EXPECT_EQ(r.at(0, 0), 0x102030u);
    EXPECT_EQ(r.at(1, 0), 0u);
    EXPECT_EQ(r.at(0, 1), 0u);
    EXPECT_EQ(r.at(1, 1), 0x102030u);
    // A view of cut bytes is not valid and is never read.
    EXPECT_FALSE(DibView(bytes.data(), bytes.size() - 1).valid());
}

TEST(Gdi, RegionData) {
    auto block = [](std::uint32_t count, std::size_t size) {
        std::vector<std::uint8_t> d(size, 0);
        writeLE32(d.data(), 32);
        writeLE32(d.data() + 4, 1);
        writeLE32(d.data() + 8, count);
        for (std::uint32_t i = 0; i < count && 32 + 16 * (i + 1) <= size; ++i) {
            std::uint8_t* p = d.data() + 32 + 16 * i;
            writeLE32(p, i);
            writeLE32(p + 4, 0);
            writeLE32(p + 8, i + 1);
            writeLE32(p + 12, 1);
        }
        return d;
    };
    const auto ok = block(3, 32 + 48);
    const auto r = extCreateRegion(ok.data(), ok.size());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->bounds(), (Rect{0, 0, 3, 1}));
    EXPECT_TRUE(r->contains(2, 0));
    EXPECT_FALSE(r->contains(3, 0));
    const auto cut = block(3, 32 + 40);
    EXPECT_FALSE(extCreateRegion(cut.data(), cut.size()).has_value());
    const auto big = block(4095, 32 + 4095 * 16);   // over 64 KB in one call
    EXPECT_FALSE(extCreateRegion(big.data(), big.size()).has_value());
    const auto fits = block(4094, 32 + 4094 * 16);
    EXPECT_TRUE(extCreateRegion(fits.data(), fits.size()).has_value());

    const Region a({{0, 0, 4, 4}}), b({{2, 2, 6, 6}});
    EXPECT_TRUE(a.intersect(b).contains(3, 3));
    EXPECT_FALSE(a.intersect(b).contains(1, 1));
    EXPECT_TRUE(a.unite(b).contains(5, 5));
    EXPECT_EQ(a.offset(1, 2).bounds(), (Rect{1, 2, 5, 6}));
}

TEST(Gdi, MemoryStream) {
    MemoryStream s;
    s.Write("abcdef", 6);
    s.SetPosition(4);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(s.Read(buf, 8), 0u);
    s.SetPosition(100);
    EXPECT_EQ(s.Read(buf, 1), 0u);
    s.SetSize(3);
    EXPECT_EQ(s.Position(), 3u);
}

TEST(Gdi, BitmapSavesWhatItLoads) {
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (bool topDown : {false, true}) {
            test::BmpSpec s;
            s.width = 5;
            s.height = 3;
            s.bits = bits;
            s.topDown = topDown;
            if (bits <= 8) s.table = {0x00112233, 0x00445566};
            for (int i = 0; i < 15; ++i) s.pixels.push_back(bits <= 8 ? std::uint32_t(i % 2) : 0x00010203u * (i + 1));
            const auto bytes = test::buildBmp(s);
            Bitmap bmp;
            int changes = 0;
            bmp.OnChange = [&] { ++changes; };
            bmp.LoadFromBytes(bytes.data(), bytes.size());
            EXPECT_EQ(changes, 1);
            EXPECT_EQ(bmp.PixelFormat(), bits);
            MemoryStream out;
            bmp.SaveToStream(out);
            const DibView v(out);
            ASSERT_TRUE(v.valid()) << bits;
            EXPECT_GT(v.height(), 0);   // always stored bottom-up
            s.topDown = false;
            const auto plain = test::buildBmp(s);
            const DibView want(plain.data(), plain.size());
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    ASSERT_EQ(v.pixelColor(x, y), want.pixelColor(x, y)) << bits << " " << x << "," << y;
        }
}

// Indices with runs of equal pixels and stretches of changing ones.
std::vector<std::uint32_t> runsAndStretches(int width, int height, int colours) {
    std::vector<std::uint32_t> px;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px.push_back(std::uint32_t(x < width / 2 ? (x / 4 + y) % colours : (x * x + y) % colours));
    return px;
}

TEST(Gdi, BitmapDecodesRunLengthEncodedRows) {
    struct Case {
        int bits, width, height;
    };
    const Case cases[] = {{8, 13, 4}, {8, 300, 2}, {8, 1, 1}, {4, 13, 4}, {4, 7, 3}, {4, 301, 2}};
    for (const auto& c : cases) {
        test::BmpSpec s;
        s.width = c.width;
        s.height = c.height;
        s.bits = c.bits;
        for (int i = 0; i < (c.bits == 8 ? 200 : 16); ++i) s.table.push_back(0x00010305u * std::uint32_t(i));
        s.pixels = runsAndStretches(c.width, c.height, c.bits == 8 ? 200 : 16);
        s.rle = true;
        const auto encoded = test::buildBmp(s);
        s.rle = false;
        const auto plain = test::buildBmp(s);
        const DibView want(plain.data(), plain.size());
        Bitmap bmp;
        ASSERT_NO_THROW(bmp.LoadFromBytes(encoded.data(), encoded.size())) << c.bits << "/" << c.width;
        EXPECT_EQ(bmp.PixelFormat(), c.bits);
        EXPECT_EQ(bmp.Compression(), c.bits == 8 ? kBiRle8 : kBiRle4);
        // Written back as it was read, still encoded.
        MemoryStream out;
        bmp.SaveToStream(out);
        EXPECT_EQ(std::vector<std::uint8_t>(out.Memory(), out.Memory() + out.Size()), encoded);
        // The rows hold the decoded indices; drawing on them makes a plain picture.
        const std::int64_t stride = bmp.Stride();
        for (int y = 0; y < c.height; ++y)
            ASSERT_EQ(std::vector<std::uint8_t>(bmp.ScanLine(y), bmp.ScanLine(y) + stride),
                      std::vector<std::uint8_t>(want.row(y), want.row(y) + stride))
                << c.bits << "/" << c.width << " row " << y;
        EXPECT_EQ(bmp.Compression(), kBiRgb);
        // Qt's reader of the same file sees the same picture.
        QImage qt;
        ASSERT_TRUE(qt.loadFromData(encoded.data(), int(encoded.size()), "BMP"));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(qt.pixel(x, c.height - 1 - y) & 0xFFFFFF, want.pixelColor(x, y)) << x << "," << y;
        MemoryStream plainOut;
        bmp.SaveToStream(plainOut);
        EXPECT_TRUE(DibView(plainOut).valid());
    }
}

TEST(Gdi, RunLengthEscapesAndDamagedStreams) {
    // A 6 x 3 RLE8 picture written by hand: a delta, an end of line before the
    // right edge, a run past it, and the data ending without an end of bitmap.
    // Pixels that the data does not reach are index 0 (Qt's reader leaves
    // them as its memory held them, and refuses some of these files).
    auto file = [](std::vector<std::uint8_t> rle, std::int32_t height = 3) {
        test::BmpSpec s;
        s.width = 6;
        s.height = 3;
        s.bits = 8;
        s.table = {0, 0x0000FF, 0x00FF00, 0x00FF0000};
        s.biCompression = kBiRle8;
        s.biHeight = height;
        auto b = test::buildBmp(s);
        b.resize(14 + 40 + 16);
        b.insert(b.end(), rle.begin(), rle.end());
        return b;
    };
    // `whole`: the data reaches the end of the picture (an end of bitmap, or
    // past the top row's last pixel); where it runs out before, the file is
    // damaged, though the bitmap still takes what it describes.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> rle;
        std::vector<int> rows;  // bottom row first
        bool whole;
    } cases[] = {
        {"delta and an early end of line",
         {2, 1, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 2, 3, 1, 0, 0, 1},
         {1, 1, 0, 0, 3, 0, /**/ 2, 3, 1, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0}, true},
        {"a run past the right edge is cut there", {9, 2, 0, 0, 3, 1, 0, 1}, {2, 2, 2, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"data ends without an end of bitmap", {6, 3, 0, 0, 2, 2}, {3, 3, 3, 3, 3, 3, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"absolute run cut short by the end of the data", {0, 5, 1, 2}, std::vector<int>(18, 0), false},
        {"delta past the top", {1, 1, 0, 2, 0, 200, 1, 2, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"nothing at all", {}, std::vector<int>(18, 0), false},
        {"every row ended, no end of bitmap", {6, 1, 0, 0, 6, 2, 0, 0, 6, 3, 0, 0},
         {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3}, true},
        {"the top row's last pixel, no escape after it", {6, 1, 0, 0, 6, 2, 0, 0, 6, 3},
         {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3}, true},
        {"the top row one pixel short", {6, 1, 0, 0, 6, 2, 0, 0, 5, 3},
         {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 0}, false},
        {"a delta cut in two", {6, 1, 0, 0, 0, 2, 1}, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"an escape cut in two", {6, 1, 0}, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        const auto bytes = file(c.rle);
        Bitmap bmp;
        ASSERT_NO_THROW(bmp.LoadFromBytes(bytes.data(), bytes.size())) << c.what;
        std::vector<int> got;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) got.push_back(bmp.ScanLine(y)[x]);
        EXPECT_EQ(got, c.rows) << c.what;
        const std::string damage = bmpDamage(bytes.data(), bytes.size());
        EXPECT_EQ(damage.empty(), c.whole) << c.what << ": " << damage;
        if (!c.whole) {
            EXPECT_EQ(damage, "run-length data ends before the picture does") << c.what;
        }
    }
    // Encoded rows are stored bottom row first only; RLE8 is for 8 bits only.
    const auto topDown = file({0, 1}, -3);
    Bitmap bmp;
    EXPECT_THROW(bmp.LoadFromBytes(topDown.data(), topDown.size()), BitmapError);
    test::BmpSpec deep;
    deep.bits = 24;
    deep.biCompression = kBiRle8;
    const auto rle24 = test::buildBmp(deep);
    EXPECT_THROW(bmp.LoadFromBytes(rle24.data(), rle24.size()), BitmapError);
}

// Files that do not hold the whole picture their headers describe, and files
// that do: a reader that fills what is missing (Qt's) still takes the former.
TEST(Gdi, DamageOfABmpFile) {
    test::BmpSpec rgb;  // 372 x 240 at 24 bits: 267,894 bytes
    rgb.width = 372;
    rgb.height = 240;
    const std::size_t rgbSize = test::buildBmp(rgb).size();
    ASSERT_EQ(rgbSize, 267894u);
    test::BmpSpec indexed;
    indexed.width = 20;
    indexed.height = 10;
    indexed.bits = 8;
    indexed.table.assign(256, 0x00405060);
    test::BmpSpec fields;
    fields.width = 3;
    fields.height = 4;
    fields.bits = 16;
    fields.biCompression = kBiBitfields;
    fields.table = {0xF800, 0x07E0, 0x001F};  // the three masks after the header
    fields.biClrUsed = 0;
    test::BmpSpec rle = indexed;
    for (int i = 0; i < 200; ++i) rle.pixels.push_back(std::uint32_t(i % 7 == 0 ? i : 9));
    rle.rle = true;
    const std::size_t rleSize = test::buildBmp(rle).size();
    // An OS/2 picture: 12-byte core header, 3-byte colours, 4 x 3 at 24 bits.
    std::vector<std::uint8_t> core = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 4, 0, 3, 0, 1, 0, 24, 0};
    core.resize(26 + 12 * 3, 0x44);
    auto spoilt = [](test::BmpSpec s, std::function<void(test::BmpSpec&)> f) {
        f(s);
        return test::buildBmp(s);
    };
    auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
        b.resize(n);
        return b;
    };
    // A run-length picture wider than any reader takes, whose data is nothing
    // but delta escapes: enough of them to carry a column count past 2^31.
    auto wideDeltas = [&] {
        auto b = cut(spoilt(rle, [](auto& s) { s.biWidth = INT32_MAX; }), 54 + 1024);
        for (int i = 0; i < 8500000; ++i) b.insert(b.end(), {0, 2, 255, 0});
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string damage;
    } cases[] = {
        {"a whole 24-bit picture", test::buildBmp(rgb), ""},
        {"the 24-bit picture cut to 100,000 bytes", cut(test::buildBmp(rgb), 100000),
         "pixel rows cut short: the file holds 89 of 240 rows"},
        {"the 24-bit picture one byte short", cut(test::buildBmp(rgb), rgbSize - 1),
         "pixel rows cut short: the file holds 239 of 240 rows"},
        {"the 24-bit picture stored top row first, cut", spoilt(rgb, [](auto& s) { s.topDown = true, s.truncateTo = 5000; }),
         "pixel rows cut short: the file holds 4 of 240 rows"},
        {"bytes after a whole picture", spoilt(rgb, [](auto& s) { s.trailing = {1, 2, 3}; }), ""},
        {"an 8-bit picture cut inside its colour table", spoilt(indexed, [](auto& s) { s.truncateTo = 54 + 500; }),
         "pixel rows cut short: the file holds 0 of 10 rows"},
        {"an 8-bit picture whose offset points past the end", spoilt(indexed, [](auto& s) { s.bfOffBits = 0x7FFFFFF0; }),
         "pixel rows cut short: the file holds 0 of 10 rows"},
        {"a whole bit-field picture", test::buildBmp(fields), ""},
        {"a bit-field picture cut in its last row", spoilt(fields, [](auto& s) { s.truncateTo = 54 + 12 + 8 * 3 + 2; }),
         "pixel rows cut short: the file holds 3 of 4 rows"},
        {"a whole run-length encoded picture", test::buildBmp(rle), ""},
        {"the run-length encoded picture cut short", cut(test::buildBmp(rle), rleSize - 10),
         "run-length data ends before the picture does"},
        {"the run-length encoded picture without its data", cut(test::buildBmp(rle), 54 + 1024),
         "run-length data ends before the picture does"},
        {"a whole OS/2 picture", core, ""},
        {"the OS/2 picture cut short", cut(core, 26 + 12 * 2 + 5), "pixel rows cut short: the file holds 2 of 3 rows"},
        {"a header cut short", cut(test::buildBmp(rgb), 30), "the file ends inside its header"},
        // Left to the reader, which refuses these itself.
        {"no BMP", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"a header of 20 bytes", spoilt(rgb, [](auto& s) { s.biSize = 20, s.truncateTo = 1000; }), ""},
        {"a width of 0", spoilt(rgb, [](auto& s) { s.biWidth = 0, s.truncateTo = 1000; }), ""},
        {"a JPEG inside a BMP", spoilt(rgb, [](auto& s) { s.biCompression = 4, s.truncateTo = 1000; }), ""},
        {"a run-length picture 2^31 - 1 wide, all delta escapes", wideDeltas(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(bmpDamage(c.bytes.data(), c.bytes.size()), c.damage) << c.what;
}

// Bit-field masks follow a 40-byte info header or lie in bytes 40 to 51 of a
// larger one; a header in between would have them past its end, and past the
// file's end in a short file.
TEST(Gdi, BitFieldMasksLieAfterOrInsideTheHeader) {
    const std::uint32_t masks[] = {0xF800, 0x07E0, 0x001F};
    for (std::uint32_t headerSize : {40u, 41u, 42u, 48u, 51u, 52u, 56u, 64u, 108u, 124u}) {
        test::BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bits = 16;
        s.biCompression = kBiBitfields;
        s.biSize = headerSize;
        s.biClrUsed = 0;
        s.pixels = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x1234};
        if (headerSize == 40) s.table.assign(std::begin(masks), std::end(masks));
        auto bytes = test::buildBmp(s);
        if (headerSize >= 52)
            for (int i = 0; i < 3; ++i) writeLE32(bytes.data() + 54 + 4 * i, masks[i]);
        Bitmap bmp;
        if (headerSize > 40 && headerSize < 52) {
            EXPECT_THROW(bmp.LoadFromBytes(bytes.data(), bytes.size()), BitmapError) << headerSize;
            continue;
        }
        ASSERT_NO_THROW(bmp.LoadFromBytes(bytes.data(), bytes.size())) << headerSize;
        EXPECT_EQ(bmp.Compression(), kBiBitfields);
        MemoryStream out;
        bmp.SaveToStream(out);
        ASSERT_GE(out.Size(), 66u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(readLE32(out.Memory() + 54 + 4 * i), masks[i]) << headerSize << " mask " << i;
        EXPECT_EQ(readLE16(bmp.ScanLine(1) + 2), 0x07E0) << headerSize;  // the top row's second pixel
    }
    // A 62-byte file with a 42-byte header: its masks would be bytes 54 to 65.
    const QByteArray file = QByteArray::fromBase64(
        "Qk1KAAAAAEAAAAAAAAAqAAAAAQAAAP////8BABAAAwAAAAAAAAAAABEAAAAwAAAAQABNAAAAgAAATUoAgAA=");
    ASSERT_EQ(file.size(), 62);
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());  // exactly its size, for AddressSanitizer
    Bitmap bmp;
    EXPECT_THROW(bmp.LoadFromBytes(bytes.data(), bytes.size()), BitmapError);
    EXPECT_TRUE(bmp.Empty());
}

}  // namespace
}  // namespace rv
