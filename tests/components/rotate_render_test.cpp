// Rotated rendering: turns, zoom sizes, the transparent key, the matrix and
// pivot rules, and odd angles against an independent reference.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "components/RotateImage.h"
#include "tests/components/rotate_test_util.h"

namespace rv {
namespace {

using test::BmpSpec;
using test::ProbeImage;

using test::rgb;

// Six colours whose three bytes all differ, so a swapped byte order shows.
const std::uint32_t A = rgb(10, 20, 30), B = rgb(40, 50, 60), C = rgb(70, 80, 90),
                    D = rgb(100, 110, 120), E = rgb(130, 140, 150), F = rgb(160, 170, 180);

BmpSpec picture3x2() {
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.pixels = {A, B, C, D, E, F};   // as seen: top row A B C, bottom row D E F
    return s;
}

TEST(RotatedRendering, QuarterTurnsAreExact) {
    struct Case {
        int angle;
        int w, h;
        std::vector<std::uint32_t> seen;   // top row first
    };
    const Case cases[] = {
        {0, 3, 2, {A, B, C, D, E, F}},
        {90, 2, 3, {D, A, E, B, F, C}},   // clockwise on the screen
        {180, 3, 2, {F, E, D, C, B, A}},
        {270, 2, 3, {C, F, B, E, A, D}},
        {-90, 2, 3, {C, F, B, E, A, D}},
        {450, 2, 3, {D, A, E, B, F, C}},
    };
    for (const auto& c : cases) {
        TRotateImage img;
        img.SetAngle(c.angle);
        img.SetBitmap(test::bitmapOf(picture3x2()));
        EXPECT_EQ(test::sizeOf(img.RotatedDIB()), std::pair(c.w, c.h)) << c.angle;
        EXPECT_EQ(test::topDownColors(img.RotatedDIB()), c.seen) << c.angle;
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), std::vector<int>(6, 0)) << c.angle;
    }
}

TEST(RotatedRendering, IndexedPictureTurnsByIndex) {
    BmpSpec s = picture3x2();
    s.bits = 8;
    s.table = {A, B, C, D, E, F};
    s.pixels = {0, 1, 2, 3, 4, 5};
    TRotateImage img;
    img.SetBitmap(test::bitmapOf(s));
    img.SetAngle(90);
    EXPECT_EQ(test::topDownIndices(img.RotatedDIB()), (std::vector<int>{3, 0, 4, 1, 5, 2}));
    EXPECT_EQ(test::topDownColors(img.RotatedDIB()), (std::vector<std::uint32_t>{D, A, E, B, F, C}));
}

TEST(RotatedRendering, OutputSizes) {
    struct Case {
        int sw, sh, angle, zoom, ow, oh;
    };
    const Case cases[] = {
        {40, 10, 90, 100, 10, 40}, {10, 10, 45, 100, 14, 14}, {3, 3, 0, 400, 12, 12},
        {5, 5, 0, 50, 2, 2},       // 2.5 goes to the even 2
        {7, 7, 0, 50, 4, 4},       // 3.5 goes to the even 4
        {3, 1, 0, 200, 6, 2},
        {1, 1, 0, 25, 0, 0},
    };
    for (const auto& c : cases) {
        BmpSpec s;
        s.width = c.sw;
        s.height = c.sh;
        TRotateImage img;
        img.SetBitmap(test::bitmapOf(s));
        img.SetAngle(c.angle);
        img.SetZoom(c.zoom);
        const DibView rot(img.RotatedDIB());
        EXPECT_EQ(std::pair(int(rot.info().biWidth), int(rot.info().biHeight)),
                  std::pair(c.ow, c.oh))
            << c.sw << "x" << c.sh << " at " << c.angle << " zoom " << c.zoom;
        // An empty output is no drawable image.
        EXPECT_EQ(IsValidDIB(img.RotatedDIB()), c.ow > 0 && c.oh > 0);
        EXPECT_EQ(IsValidDIB(img.MaskDIB()), c.ow > 0 && c.oh > 0);
    }
}

TEST(RotatedRendering, ZoomRepeatsPixelsAsBlocks) {
    BmpSpec s;
    s.width = 3;
    s.height = 3;
    s.pixels = {A, B, C, D, E, F, A, C, E};
    TRotateImage img;
    img.SetBitmap(test::bitmapOf(s));
    img.SetZoom(400);
    const auto seen = test::topDownColors(img.RotatedDIB());
    ASSERT_EQ(seen.size(), 144u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(seen[std::size_t(y) * 12 + x], s.pixels[std::size_t(y / 4) * 3 + x / 4])
                << x << "," << y;
}

TEST(RotatedRendering, TransparentKey) {
    const std::uint32_t K = D;   // the bottom-left pixel
    BmpSpec s = picture3x2();
    s.pixels = {A, K, C, K, E, K};
    struct Case {
        const char* what;
        bool transparent;
        std::optional<TColor> fixed;
        std::vector<int> mask;
    };
    const Case cases[] = {
        {"not transparent", false, {}, {0, 0, 0, 0, 0, 0}},
        {"auto: the bottom-left colour", true, {}, {0, 1, 0, 1, 0, 1}},
        {"fixed colour as a TColor", true, dibToColor(C), {0, 0, 1, 0, 0, 0}},
        {"fixed colour in DIB order matches nothing", true, TColor(C), {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ProbeImage img;
        img.SetTransparent(c.transparent);
        if (c.fixed) img.SetTransparentColor(*c.fixed);
        img.Load(s);
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), c.mask) << c.what;
        EXPECT_EQ(test::topDownColors(img.RotatedDIB()), s.pixels) << c.what;
    }
}

TEST(RotatedRendering, KeyOfIndexedPictures) {
    BmpSpec s = picture3x2();
    s.bits = 8;
    s.table = {A, B, C};
    s.pixels = {0, 1, 2, 1, 2, 0};   // bottom-left index 1
    {
        ProbeImage img;
        img.SetTransparent(true);
        img.Load(s);
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), (std::vector<int>{0, 1, 0, 1, 0, 0}));
        EXPECT_EQ(img.GetTransparentColor(), dibToColor(B));
    }
    {
        // A fixed colour the table lacks: nothing inside is transparent.
        ProbeImage img;
        img.SetTransparent(true);
        img.SetTransparentColor(dibToColor(F));
        img.Load(s);
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), std::vector<int>(6, 0));
        img.SetTransparentColor(dibToColor(C));
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), (std::vector<int>{0, 0, 1, 0, 1, 0}));
    }
    {
        // The key is the unfiltered index; the output's table is filtered.
        ProbeImage img;
        img.SetTransparent(true);
        img.SetColorFilter(MonochromeFilter);
        img.SetNegative(true);
        img.Load(s);
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), (std::vector<int>{0, 1, 0, 1, 0, 0}));
        EXPECT_EQ(DibView(img.RotatedDIB()).tableEntry(0), rgb(235, 235, 235));
        EXPECT_EQ(DibView(img.SourceDIB()).tableEntry(0), A);
    }
}

TEST(RotatedRendering, FilterAndNegativeSpareTheKeyPixels) {
    BmpSpec s = picture3x2();
    s.pixels = {A, B, C, D, E, D};
    ProbeImage img;
    img.SetTransparent(true);
    img.SetColorFilter(MonochromeFilter);
    img.SetNegative(true);
    img.Load(s);
    auto grey = [](std::uint32_t c) { return ApplyColorFilter(c, MonochromeFilter) ^ 0xFFFFFF; };
    EXPECT_EQ(test::topDownColors(img.RotatedDIB()),
              (std::vector<std::uint32_t>{grey(A), grey(B), grey(C), D, grey(E), D}));
}

TEST(RotatedRendering, SketchReplacesThePictureWithoutKey) {
    BmpSpec s = picture3x2();
    s.pixels = std::vector<std::uint32_t>(6, D);
    ProbeImage img;
    img.SetTransparent(true);
    img.Load(s);
    EXPECT_EQ(test::topDownIndices(img.MaskDIB()), std::vector<int>(6, 1));
    img.SetSketch(true);
    EXPECT_TRUE(IsValidDIB(img.SketchDIB()));
    EXPECT_EQ(test::topDownIndices(img.RotatedDIB()), std::vector<int>(6, 255));
    EXPECT_EQ(test::topDownIndices(img.MaskDIB()), std::vector<int>(6, 0));
    img.SetSketch(false);
    EXPECT_EQ(img.SketchDIB().Size(), 0u);
    EXPECT_EQ(test::topDownIndices(img.MaskDIB()), std::vector<int>(6, 1));
}

// Odd angles against a direct double-precision inverse mapping of every
// output pixel centre. Samples within a small distance of a pixel boundary
// or of the picture's edge are ambiguous and left out.
TEST(RotatedRendering, OddAnglesMatchDirectMapping) {
    const int sw = 9, sh = 7;
    BmpSpec s;
    s.width = sw;
    s.height = sh;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) s.pixels.push_back(rgb(x * 20 + 5, y * 30 + 7, 200 - x - y));
    for (int zoom : {100, 150, 250})
        for (int angle : {17, 30, 45, 137, 200, 311}) {
            TRotateImage img;
            img.SetZoom(zoom);
            img.SetAngle(angle);
            img.SetBitmap(test::bitmapOf(s));
            const long double a = angle * std::numbers::pi_v<long double> / 180;
            const long double z = zoom / 100.0L, c = std::cos(a), sn = std::sin(a);
            const int ow = int(std::llrint(z * (sw * std::fabs(c) + sh * std::fabs(sn))));
            const int oh = int(std::llrint(z * (sw * std::fabs(sn) + sh * std::fabs(c))));
            ASSERT_EQ(test::sizeOf(img.RotatedDIB()), std::pair(ow, oh)) << angle;
            const DibView rot(img.RotatedDIB()), mask(img.MaskDIB());
            int compared = 0;
            for (int j = 0; j < oh; ++j)
                for (int i = 0; i < ow; ++i) {
                    // Stored rows run bottom first in both images.
                    const long double u = i + 0.5L - ow / 2.0L, v = j + 0.5L - oh / 2.0L;
                    const long double xs = sw / 2.0L + (u * c - v * sn) / z;
                    const long double ys = sh / 2.0L + (u * sn + v * c) / z;
                    const long double fx = xs - std::floor(xs), fy = ys - std::floor(ys);
                    const bool nearBoundary = fx < 1e-3L || fx > 1 - 1e-3L || fy < 1e-3L ||
                                              fy > 1 - 1e-3L;
                    const long double edge = 0.25L;
                    const bool inside = xs > edge && xs < sw - edge && ys > edge && ys < sh - edge;
                    const bool outside = xs < -edge || xs > sw + edge || ys < -edge || ys > sh + edge;
                    if (nearBoundary || (!inside && !outside)) continue;
                    ++compared;
                    const int m = mask.row(j)[i];
                    if (outside) {
                        ASSERT_EQ(m, 1) << angle << " zoom " << zoom << " at " << i << "," << j;
                        continue;
                    }
                    ASSERT_EQ(m, 0) << angle << " zoom " << zoom << " at " << i << "," << j;
                    const int px = int(std::floor(xs)), py = int(std::floor(ys));
                    const std::uint32_t want = s.pixels[std::size_t(sh - 1 - py) * sw + px];
                    ASSERT_EQ(rot.pixelColor(i, j), want)
                        << angle << " zoom " << zoom << " at " << i << "," << j;
                }
            EXPECT_GT(compared * 2, ow * oh) << angle << " zoom " << zoom;
        }
}

TEST(RotatedRendering, MatrixRules) {
    ProbeImage img;
    img.SetBounds(10, 20, 8, 6);
    img.Load(picture3x2());
    const int base = img.renders;
    img.SetMatrix(1, 2, 2, 4);      // singular
    img.SetMatrix(0, 0, 1, 1);      // zero first row
    img.SetMatrix(1, 1, 0, 0);      // zero second row
    img.SetMatrix(1, 0, 0, 1);      // unchanged
    EXPECT_EQ(img.renders, base);
    EXPECT_EQ(img.Matrix(), (RotateMatrix{1, 0, 0, 1}));

    img.invalidated.clear();
    img.SetMatrix(0.5f, 0, 0, 0.5f);   // doubles the picture: 6 x 4
    img.SetMatrix(0.5f, 0, 0, 0.5f);
    EXPECT_EQ(img.renders, base + 1);
    // The old 3x2 area and the new 6x4 area, centred on the control's centre
    // (14, 23) and clipped to its bounds.
    ASSERT_EQ(img.invalidated.size(), 2u);
    EXPECT_EQ(img.invalidated[0], (Rect{13, 22, 16, 24}));
    EXPECT_EQ(img.invalidated[1], (Rect{11, 21, 17, 25}));
    img.SetMatrix(0.1f, 0, 0, 0.1f);   // 30 x 20, wider than the control
    EXPECT_EQ(img.invalidated.back(), (Rect{10, 20, 18, 26}));
}

TEST(RotatedRendering, PropertySetters) {
    ProbeImage img;
    img.Load(picture3x2());
    int r = img.renders;
    img.SetTransparent(false);   // unchanged: nothing
    img.SetNegative(false);
    img.SetColorFilter(0);
    img.SetSketch(false);
    img.SetTransparentMode(tmAuto);
    EXPECT_EQ(img.renders, r);
    img.SetTransparentColor(0);  // always switches to a fixed colour and renders
    EXPECT_EQ(img.TransparentMode(), tmFixed);
    EXPECT_TRUE(img.IsTransparentColorStored());
    EXPECT_EQ(img.renders, r + 1);
    img.SetTransparentColor(0);
    EXPECT_EQ(img.renders, r + 2);
    r = img.renders;
    img.SetTrnsIndex(3);
    img.SetDispMode(ridmRegion);
    EXPECT_EQ(img.renders, r);
    EXPECT_EQ(img.controlInvalidations, 2);
    img.SetPivotX(1);   // without Pivot: stored, no render
    EXPECT_EQ(img.renders, r);
    img.SetPivot(true);
    EXPECT_EQ(img.renders, r + 1);
}

TEST(RotatedRendering, PivotOffsets) {
    // An even picture turned, and an odd one unturned (its half-pixel centre
    // offsets round to 0).
    struct Case {
        int w, h;
        RotateMatrix m;
    };
    for (auto [w, h, m] : {Case{4, 6, {0.8f, 0.6f, -0.6f, 0.8f}}, Case{5, 3, {1, 0, 0, 1}}}) {
        BmpSpec s;
        s.width = w;
        s.height = h;
        ProbeImage img;
        img.SetBounds(0, 0, 20, 20);
        img.Load(s);
        img.SetMatrix(m.M11, m.M12, m.M21, m.M22);
        const Point plain = img.ImageTopLeft();
        img.SetPivot(true);
        img.SetPivotX(w / 2);
        img.SetPivotY(h / 2);
        EXPECT_EQ(img.ImageTopLeft(), plain) << w << "x" << h;
    }
    // Pivot (0, 0) without a turn: the picture's top-left pixel sits on the
    // control's centre.
    BmpSpec s;
    s.width = 4;
    s.height = 2;
    ProbeImage img;
    img.SetBounds(0, 0, 11, 9);
    img.Load(s);
    img.SetPivot(true);
    EXPECT_EQ(img.ImageTopLeft(), (Point{5, 4}));
}

}  // namespace
}  // namespace rv
