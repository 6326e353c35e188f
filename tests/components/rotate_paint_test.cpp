// Painting onto a raster: masked and region drawing, translucency and its
// bands, regions from the mask, and the mouse hit test.
#include <gtest/gtest.h>

#include "components/RotateImage_20001122.h"
#include "tests/components/rotate_test_util.h"

namespace rv {
namespace {

using test::BmpSpec;
using test::ProbeImage;

using test::rgb;

const std::uint32_t K = rgb(1, 2, 3);         // key (bottom-left)
const std::uint32_t N = rgb(200, 30, 90);     // needle
const std::uint32_t G = rgb(20, 160, 40);     // what lies beneath

// A 4 x 3 picture as seen:  N N K K / K N N K / K K N N  with K the key.
BmpSpec needle(int bits = 24) {
    BmpSpec s;
    s.width = 4;
    s.height = 3;
    s.bits = bits;
    if (bits == 8) {
        s.table = {K, N};
        s.pixels = {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1};
    } else {
        s.pixels = {N, N, K, K, K, N, N, K, K, K, N, N};
    }
    return s;
}

// Paints img (bounds at the surface's origin) onto a surface filled with G.
Raster paint(TCustomRotateImage& img, bool printer = false) {
    const Rect b = img.BoundsRect();
    Raster surface(b.width(), b.height(), G);
    RasterCanvas canvas{&surface, {0, 0}, {0, 0, b.width(), b.height()}, printer};
    img.Paint(canvas);
    return surface;
}

// The expected picture: the needle centred in a w x h control, key pixels
// and everything around showing fg/bg as given.
Raster expected(int w, int h, std::uint32_t needleColour, std::uint32_t around) {
    Raster r(w, h, around);
    const std::vector<int> on = {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1};
    const int x0 = w / 2 - 2, y0 = h / 2 - 1;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            if (on[std::size_t(y) * 4 + x]) r.at(x0 + x, y0 + y) = needleColour;
    return r;
}

TEST(RotatePainting, MaskAndRegionDrawTheSamePixels) {
    for (int bits : {8, 24})
        for (auto mode : {ridmMask, ridmRegion}) {
            ProbeImage img;
            img.SetBounds(0, 0, 9, 7);
            img.SetTransparent(true);
            img.SetDispMode(mode);
            img.Load(needle(bits));
            EXPECT_EQ(paint(img), expected(9, 7, N, G)) << bits << " bits, mode " << mode;
            EXPECT_FALSE(img.MaskRegion().has_value());   // lives for one paint only
        }
}

TEST(RotatePainting, NothingIsDrawnWithoutAPicture) {
    ProbeImage img;
    img.SetBounds(0, 0, 5, 5);
    EXPECT_EQ(paint(img), Raster(5, 5, G));
    img.SetTrnsIndex(4);
    EXPECT_EQ(paint(img), Raster(5, 5, G));
}

TEST(RotatePainting, BlendTable) {
    struct Case {
        int level;
        std::uint8_t fg, bg, out;
    };
    const Case cases[] = {
        {0, 0, 255, 0},   {4, 0, 255, 127}, {7, 255, 0, 31}, {1, 255, 0, 224}, {2, 255, 0, 192},
        {3, 255, 0, 161}, {5, 255, 0, 94},  {6, 255, 0, 63}, {8, 9, 200, 9},   {12, 0, 255, 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlendEighths(c.fg, c.bg, c.level), c.out) << "level " << c.level;
    for (int level = 0; level < 8; ++level)
        for (int fg = 0; fg < 256; ++fg)
            for (int bg = 0; bg < 256; ++bg) {
                const int out = BlendEighths(std::uint8_t(fg), std::uint8_t(bg), level);
                if (fg == bg) { ASSERT_EQ(out, fg) << level; }  // transparent pixels stay
            }
    EXPECT_EQ(BlendColor(rgb(0, 0, 0), rgb(255, 255, 255), 4), rgb(127, 127, 127));
    EXPECT_EQ(BlendColor(rgb(255, 0, 255), rgb(0, 255, 0), 7), rgb(31, 224, 31));
}

TEST(RotatePainting, Translucency) {
    for (auto mode : {ridmMask, ridmRegion}) {
        ProbeImage img;
        img.SetBounds(0, 0, 9, 7);
        img.SetTransparent(true);
        img.SetDispMode(mode);
        img.SetTrnsIndex(4);
        img.Load(needle());
        EXPECT_EQ(paint(img), expected(9, 7, BlendColor(N, G, 4), G)) << mode;
    }
}

TEST(RotatePainting, PrintersIgnoreTranslucencyAndNarrowTheRuns) {
    BmpSpec s;
    s.width = 6;
    s.pixels = {K, N, N, N, N, N};
    ProbeImage img;
    img.SetBounds(0, 0, 6, 1);
    img.SetTransparent(true);
    img.SetTrnsIndex(5);
    img.Load(s);
    Raster want(6, 1, G);
    for (int x = 2; x <= 4; ++x) want.at(x, 0) = N;
    EXPECT_EQ(paint(img, true), want);
}

TEST(RotatePainting, TranslucentPaintStaysInsideTheClip) {
    ProbeImage img;
    img.SetBounds(0, 0, 9, 7);
    img.SetTrnsIndex(7);
    img.Load(needle());
    Raster surface(20, 20, G);
    RasterCanvas canvas{&surface, {5, 6}, {5, 6, 9, 10}, false};   // only a corner of the control
    img.Paint(canvas);
    const auto seen = expected(9, 7, BlendColor(N, G, 7), BlendColor(K, G, 7));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inClip = x >= 5 && x < 9 && y >= 6 && y < 10;
            if (!inClip) {
                ASSERT_EQ(surface.at(x, y), G) << x << "," << y;
                continue;
            }
            // Inside the image (control 2..5 x 2..4) every pixel is opaque.
            const int cx = x - 5, cy = y - 6;
            const bool inImage = cx >= 2 && cx < 6 && cy >= 2 && cy < 5;
            ASSERT_EQ(surface.at(x, y), inImage ? seen.at(cx, cy) : G) << x << "," << y;
        }
}

TEST(RotatePainting, Bands) {
    struct Case {
        Rect r;
        std::vector<int> heights;
    };
    const Case cases[] = {
        {{0, 0, 301, 301}, {217, 84}},
        {{0, 0, 100, 100}, {100}},
        {{5, 7, 70000, 10}, {1, 1, 1}},   // one row wider than a band
        {{0, 0, 256, 512}, {256, 256}},
        {{0, 0, 0, 10}, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> heights;
        int next = c.r.top;
        for (const Rect& b : MixBands(c.r)) {
            EXPECT_EQ(b.left, c.r.left);
            EXPECT_EQ(b.right, c.r.right);
            EXPECT_EQ(b.top, next);
            next = b.bottom;
            heights.push_back(b.height());
        }
        EXPECT_EQ(heights, c.heights) << c.r.width() << "x" << c.r.height();
    }
}

TEST(RotatePainting, RegionFromTheMask) {
    ProbeImage img;
    img.SetTransparent(true);
    img.Load(needle());
    // Runs of opaque pixels, rows from the top.
    const Region r = MaskToRegion(img.MaskDIB());
    EXPECT_EQ(r.rects(), (std::vector<Rect>{{0, 0, 2, 1}, {1, 1, 3, 2}, {2, 2, 4, 3}}));
    const Point at{10, 20};
    EXPECT_EQ(MaskToRegion(img.MaskDIB(), &at).rects(),
              (std::vector<Rect>{{10, 20, 12, 21}, {11, 21, 13, 22}, {12, 22, 14, 23}}));
    // A printer narrows each run by one unit at both sides.
    EXPECT_TRUE(MaskToRegion(img.MaskDIB(), &at, true).empty());   // runs of two vanish
}

TEST(RotatePainting, RegionsTooLargeForOneCallAreBuiltInChunks) {
    // A checkerboard of 100 x 100 gives 5000 single-pixel runs: 80 KB of data.
    BmpSpec s;
    s.width = 100;
    s.height = 100;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) s.pixels.push_back((x + y) % 2 ? K : N);
    s.pixels[99 * 100] = K;   // bottom-left pixel is the key
    ProbeImage img;
    img.SetTransparent(true);
    img.Load(s);
    const Region r = MaskToRegion(img.MaskDIB());
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(r.contains(x, y), s.pixels[std::size_t(y) * 100 + x] == N) << x << "," << y;
}

TEST(RotatePainting, HitTest) {
    ProbeImage img;
    img.SetBounds(0, 0, 9, 7);
    img.SetTransparent(true);
    img.Load(needle());   // drawn at (2, 2)..(6, 5)
    struct Case {
        int x, y;
        int hit;
    };
    const Case cases[] = {
        {2, 2, 1}, {3, 2, 1}, {4, 2, 0},   // opaque, opaque, key
        {3, 3, 1}, {2, 3, 0}, {5, 4, 1},
        {0, 0, 0}, {8, 6, 0}, {6, 4, 0},   // inside the control, outside the image
    };
    EXPECT_EQ(img.CMHitTest(4, 2), 1);   // TransparentMouse off: every point is a hit
    img.SetTransparentMouse(true);
    for (const auto& c : cases) EXPECT_EQ(img.CMHitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    // A pivot moves the image and the hit test with it.
    // Pivot (0, 0): the offset (2, 1.5) rounds to (2, 2), so the picture's
    // top-left pixel lands at (4, 4).
    img.SetPivot(true);
    EXPECT_EQ(img.CMHitTest(4, 4), 1);
    EXPECT_EQ(img.CMHitTest(5, 4), 1);
    EXPECT_EQ(img.CMHitTest(6, 4), 0);
    EXPECT_EQ(img.CMHitTest(4, 3), 0);
    EXPECT_EQ(img.CMHitTest(5, 5), 1);
    EXPECT_EQ(img.CMHitTest(4, 5), 0);
    EXPECT_EQ(img.CMHitTest(2, 2), 0);
}

}  // namespace
}  // namespace rv
