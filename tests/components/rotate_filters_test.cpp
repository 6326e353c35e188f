// Colour filters, the negative, colour tables and the sketch image.
#include <gtest/gtest.h>

#include "components/RotateImage_20001122.h"
#include "tests/components/rotate_test_util.h"

namespace rv {
namespace {

using test::BmpSpec;

using test::rgb;

// Monochrome takes the mean of the three channels, e.g. (10 + 20 + 30) / 3 = 20. Weight 255 gives
// each channel the mean of the other two, e.g. red (100 + 200) / 2 = 150.
TEST(ColorFilter, WorkedValues) {
    struct Case {
        const char* what;
        std::uint32_t colour, filter, expected;
    };
    const Case cases[] = {
        {"no filter keeps the colour and clears byte 3", 0xAB102030, NoFilter, 0x00102030},
        {"sepia on mid grey", rgb(128, 128, 128), SepiaFilter, rgb(182, 132, 72)},
        {"grey stays grey", rgb(128, 128, 128), MonochromeFilter, rgb(128, 128, 128)},
        {"pure red to grey", rgb(255, 0, 0), MonochromeFilter, rgb(85, 85, 85)},
        {"grey of an asymmetric colour", rgb(10, 20, 30), MonochromeFilter, rgb(20, 20, 20)},
        {"red tint +100 on black", 0, 0x00000064, rgb(12, 0, 0)},
        {"blue tint -100 on full blue", rgb(0, 0, 255), 0x009C0000, rgb(0, 0, 243)},
        {"green tint only touches green", rgb(0, 0, 0), 0x00000A00, rgb(0, 1, 0)},
        {"weight 255 gives each channel the mean of the others", rgb(0, 100, 200), 0xFF000000,
         rgb(150, 100, 50)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyColorFilter(c.colour, c.filter), c.expected) << c.what;
}

// Every red tint on every red level must keep the result inside the red byte. The mask covers
// every other byte, so any overflow or underflow would show there.
TEST(ColorFilter, TintStaysInByteRangeForEveryValue) {
    for (int t = -128; t <= 127; ++t)
        for (int v = 0; v <= 255; ++v) {
            // The tint is stored as a signed byte, e.g. -100 becomes 0x9C.
            const std::uint32_t f = std::uint32_t(std::uint8_t(t));   // red tint only
            const std::uint32_t out = ApplyColorFilter(rgb(v, 0, 0), f);
            ASSERT_EQ(out & 0xFF00FFFF, 0u) << "t " << t << " v " << v;
        }
}

// Builds an in-memory indexed DIB with the given colour table.
MemoryStream paletteDib(std::vector<std::uint32_t> table, int bits = 8) {
    BmpSpec s;
    s.bits = bits;
    s.table = std::move(table);
    return test::streamOf(test::buildBmp(s));
}

// The negative inverts each table entry, e.g. 128 becomes 255 - 128 = 127.
TEST(ColorFilter, PaletteFilteringAndNegative) {
    auto dib = paletteDib({rgb(30, 20, 10), rgb(128, 128, 128)});
    FilterPalette(dib, NoFilter, true);
    EXPECT_EQ(DibView(dib).tableEntry(0), rgb(225, 235, 245));   // (10, 20, 30, 0) inverted
    EXPECT_EQ(DibView(dib).tableEntry(1), rgb(127, 127, 127));

    auto sepia = paletteDib({rgb(128, 128, 128)});
    FilterPalette(sepia, SepiaFilter, false);
    EXPECT_EQ(DibView(sepia).tableEntry(0), rgb(182, 132, 72));

    // Filter first, then invert.
    auto both = paletteDib({rgb(255, 0, 0)});
    // Red turns to grey 85, and the inversion then gives 255 - 85 = 170.
    FilterPalette(both, MonochromeFilter, true);
    EXPECT_EQ(DibView(both).tableEntry(0), rgb(170, 170, 170));

    // A 24-bit picture has no table to touch.
    BmpSpec s24;
    s24.pixels = {rgb(1, 2, 3)};
    auto dib24 = test::streamOf(test::buildBmp(s24));
    // The whole file is compared byte for byte, to show that nothing was written.
    const auto before = dib24.Bytes();
    FilterPalette(dib24, SepiaFilter, true);
    EXPECT_EQ(dib24.Bytes(), before);
}

TEST(ColorFilter, LogicalPalette) {
    // A default picture has no colour table, so no logical palette is made.
    EXPECT_FALSE(CreateDIBPalette(test::streamOf(test::buildBmp(BmpSpec{}))).has_value());
    const auto pal = CreateDIBPalette(paletteDib({rgb(10, 20, 30), rgb(40, 50, 60)}));
    ASSERT_TRUE(pal.has_value());
    // The palette has version 0x300, and each entry copies red, green and blue with flags 0.
    EXPECT_EQ(pal->palVersion, 0x300);
    ASSERT_EQ(pal->entries.size(), 2u);
    EXPECT_EQ(pal->entries[0], (PaletteEntry{10, 20, 30, 0}));
    EXPECT_EQ(pal->entries[1], (PaletteEntry{40, 50, 60, 0}));
    // biClrUsed 0 on a 4-bit DIB means 16 entries.
    auto dib4 = paletteDib(std::vector<std::uint32_t>(16, rgb(1, 2, 3)), 4);
    // Offset 46 is biClrUsed: 14 bytes of file header plus 32 into the info header. Zeroing it
    // makes the entry count follow from the bit depth, 1 << 4 = 16.
    dib4.Memory()[46] = 0;
    EXPECT_EQ(CreateDIBPalette(dib4)->entries.size(), 16u);
}

// The sketch of a picture given top row first as 24-bit colours.
std::vector<int> sketchOf(int w, int h, std::vector<std::uint32_t> pixels, int bits = 24,
                          std::vector<std::uint32_t> table = {}) {
    // The sketch is always an 8-bit grey DIB. 14 + 40 + 256 × 4 = 1078 bytes precede its pixels,
    // and table entry i is grey i.
    BmpSpec s;
    s.width = w;
    s.height = h;
    s.bits = bits;
    s.pixels = std::move(pixels);
    s.table = std::move(table);
    const auto src = test::streamOf(test::buildBmp(s));
    MemoryStream dest;
    BuildSketch(dest, src);
    EXPECT_TRUE(IsValidDIB(dest));
    EXPECT_EQ(DibView(dest).file().bfOffBits, 1078u);
    EXPECT_EQ(DibView(dest).tableEntry(200), rgb(200, 200, 200));
    return test::topDownIndices(dest);
}

TEST(Sketch, EdgeDrawings) {
    const std::uint32_t W = rgb(255, 255, 255), K = 0;
    const std::uint32_t C = rgb(10, 120, 230);
    // A uniform colour has no edges, so every pixel is white.
    EXPECT_EQ(sketchOf(3, 2, std::vector<std::uint32_t>(6, C)), std::vector<int>(6, 255));
    // A dark vertical line becomes 71 on the line and 84 beside it; the rest stays 255.
    EXPECT_EQ(sketchOf(5, 3, {W, W, K, W, W, W, W, K, W, W, W, W, K, W, W}),
              (std::vector<int>{255, 84, 71, 84, 255, 255, 84, 71, 84, 255, 255, 84, 71, 84, 255}));
    // Pictures one pixel wide or high repeat their edge pixels.
    EXPECT_EQ(sketchOf(1, 1, {C}), std::vector<int>{255});
    EXPECT_EQ(sketchOf(2, 1, {K, W}), (std::vector<int>{84, 84}));
    EXPECT_EQ(sketchOf(1, 2, {K, W}), (std::vector<int>{84, 84}));
}

TEST(Sketch, IndexedSourceGoesThroughItsTable) {
    // Index 5 lies past the two-entry table and reads as black.
    const auto viaTable = sketchOf(5, 3, {1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 5, 1, 1}, 8,
                                   {0, rgb(255, 255, 255)});
    EXPECT_EQ(viaTable, (std::vector<int>{255, 84, 71, 84, 255, 255, 84, 71, 84, 255, 255, 84, 71,
                                          84, 255}));
}

// A 4-bit source, or a zero in the first or third MakeSketch argument, leaves the destination's
// single byte untouched.
TEST(Sketch, OtherDepthsAndBadParametersLeaveTheDestination) {
    BmpSpec s;
    s.bits = 4;
    s.table = {0, 0};
    const auto src4 = test::streamOf(test::buildBmp(s));
    MemoryStream dest;
    dest.Write("x", 1);
    BuildSketch(dest, src4);
    EXPECT_EQ(dest.Size(), 1u);
    const auto src24 = test::streamOf(test::buildBmp(BmpSpec{}));
    MakeSketch(dest, src24, 0, 128, 5);
    MakeSketch(dest, src24, 120, 128, 0);
    EXPECT_EQ(dest.Size(), 1u);
}

}  // namespace
}  // namespace rv
