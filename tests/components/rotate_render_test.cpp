// Rotated rendering: turns, zoom sizes, the transparent key, the matrix and
// pivot rules, and odd angles against an independent reference.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// A 3x2 picture whose six colours are listed top row first, the same order in which the helpers
// read results back, so the expected vectors below can be read as the picture appears on screen.
BmpSpec picture3x2() {
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.pixels = {A, B, C, D, E, F};   // as seen: top row A B C, bottom row D E F
    return s;
}

// Each case gives the output size and the colours top row first. For 90 the new top row is the old
// left column read upward (D, A), then the middle column (E, B), then the right column (F, C). The
// expectations for 270, -90 and 450 show that angles are taken modulo a full turn.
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
    // A fresh image for each case, with the angle set before the bitmap; the indexed test below
    // sets them the other way round, and both orders give the same output.
    for (const auto& c : cases) {
        TRotateImage img;
        img.SetAngle(c.angle);
        img.SetBitmap(test::bitmapOf(picture3x2()));
        EXPECT_EQ(test::sizeOf(img.RotatedDIB()), std::pair(c.w, c.h)) << c.angle;
        EXPECT_EQ(test::topDownColors(img.RotatedDIB()), c.seen) << c.angle;
        // A quarter turn leaves no output pixel outside the picture, so every mask value is 0.
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), std::vector<int>(6, 0)) << c.angle;
    }
}

// An 8-bit picture is turned by moving its indices, and the colour table is carried over
// unchanged. Index 3 (D) lands at the top-left after 90, just as D does in the 24-bit case.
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

// Each output side is zoom/100 times the bounding box of the turned picture, rounded half to even.
// A 10x10 picture at 45 gives 10 * (0.7071 + 0.7071) = 14.14, which is 14. A 1x1 picture at zoom
// 25 gives 0.25, which is 0, an empty output.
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
        // The header is read directly rather than through sizeOf, so a 0x0 result is checked
        // against its stored width and height, not against the {0,0} that sizeOf returns for any
        // invalid DIB.
        const DibView rot(img.RotatedDIB());
        EXPECT_EQ(std::pair(int(rot.info().biWidth), int(rot.info().biHeight)),
                  std::pair(c.ow, c.oh))
            << c.sw << "x" << c.sh << " at " << c.angle << " zoom " << c.zoom;
        // An empty output is no drawable image.
        EXPECT_EQ(IsValidDIB(img.RotatedDIB()), c.ow > 0 && c.oh > 0);
        EXPECT_EQ(IsValidDIB(img.MaskDIB()), c.ow > 0 && c.oh > 0);
    }
}

// At zoom 400 each source pixel becomes a 4x4 block. Output (x, y) takes source (x/4, y/4); for
// example (5, 9) reads column 1, row 2, which is pixels[7] = C.
TEST(RotatedRendering, ZoomRepeatsPixelsAsBlocks) {
    BmpSpec s;
    s.width = 3;
    s.height = 3;
    s.pixels = {A, B, C, D, E, F, A, C, E};
    TRotateImage img;
    img.SetBitmap(test::bitmapOf(s));
    img.SetZoom(400);
    const auto seen = test::topDownColors(img.RotatedDIB());
    // Checked first so that the 12x12 indexing below stays inside the vector.
    ASSERT_EQ(seen.size(), 144u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(seen[std::size_t(y) * 12 + x], s.pixels[std::size_t(y / 4) * 3 + x / 4])
                << x << "," << y;
}

// The picture reads A K C over K E K, so the key colour D sits at the bottom-left and at two other
// places. Auto mode takes the bottom-left colour as the key, and a fixed key must be given as a
// TColor converted from the DIB-order value.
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
        // A fixed key is set before loading; the indexed test also changes it after loading.
        if (c.fixed) img.SetTransparentColor(*c.fixed);
        img.Load(s);
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), c.mask) << c.what;
        // The key pixels keep their colour in the rotated image; transparency is carried only by
        // the mask.
        EXPECT_EQ(test::topDownColors(img.RotatedDIB()), s.pixels) << c.what;
    }
}

// The pixels read A B C over B C A, so the bottom-left index is 1 and the auto key is index 1. Its
// table colour B is reported back as a TColor.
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
        // F is not in the table, so no index matches and the mask is all 0.
        img.SetTransparentColor(dibToColor(F));
        img.Load(s);
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), std::vector<int>(6, 0));
        // Changing the key after loading re-keys the existing picture: C is index 2, found at two
        // places.
        img.SetTransparentColor(dibToColor(C));
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), (std::vector<int>{0, 0, 1, 0, 1, 0}));
    }
    {
        // The key is the unfiltered index; the output's table is filtered.
        ProbeImage img;
        img.SetTransparent(true);
        img.SetColorFilter(MonochromeFilter);
        img.SetNegative(true);
        // With the monochrome filter and the negative on, the mask still marks index 1. Filtering
        // changes only the output's colour table, which is checked against the filtered and
        // negated A, while the source table keeps A itself.
        img.Load(s);
        EXPECT_EQ(test::topDownIndices(img.MaskDIB()), (std::vector<int>{0, 1, 0, 1, 0, 0}));
        EXPECT_EQ(DibView(img.RotatedDIB()).tableEntry(0), rgb(235, 235, 235));
        EXPECT_EQ(DibView(img.SourceDIB()).tableEntry(0), A);
    }
}

// The key D sits at the bottom-left and again at the bottom-right. Both keep D exactly, while
// every other pixel is filtered and inverted.
TEST(RotatedRendering, FilterAndNegativeSpareTheKeyPixels) {
    BmpSpec s = picture3x2();
    s.pixels = {A, B, C, D, E, D};
    ProbeImage img;
    img.SetTransparent(true);
    img.SetColorFilter(MonochromeFilter);
    img.SetNegative(true);
    img.Load(s);
    // The negative here is the filtered colour with its low 24 bits inverted.
    auto grey = [](std::uint32_t c) { return ApplyColorFilter(c, MonochromeFilter) ^ 0xFFFFFF; };
    EXPECT_EQ(test::topDownColors(img.RotatedDIB()),
              (std::vector<std::uint32_t>{grey(A), grey(B), grey(C), D, grey(E), D}));
}

// A picture made only of the key colour is fully masked. A sketch replaces it with an 8-bit image
// of index 255 everywhere and no mask. Turning the sketch off empties the sketch DIB and brings
// the full mask back.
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
    // Each pixel gets its own red and green bytes from (x, y), so any wrongly sampled position
    // shows as a wrong colour.
    const int sw = 9, sh = 7;
    BmpSpec s;
    s.width = sw;
    s.height = sh;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) s.pixels.push_back(rgb(x * 20 + 5, y * 30 + 7, 200 - x - y));
    // Three zooms times six angles, none of them a multiple of 90.
    for (int zoom : {100, 150, 250})
        for (int angle : {17, 30, 45, 137, 200, 311}) {
            TRotateImage img;
            img.SetZoom(zoom);
            img.SetAngle(angle);
            img.SetBitmap(test::bitmapOf(s));
            const long double a = angle * std::numbers::pi_v<long double> / 180;
            const long double z = zoom / 100.0L, c = std::cos(a), sn = std::sin(a);
            // The expected size is the same bounding-box rule as in OutputSizes, computed here in
            // long double.
            const int ow = int(std::llrint(z * (sw * std::fabs(c) + sh * std::fabs(sn))));
            const int oh = int(std::llrint(z * (sw * std::fabs(sn) + sh * std::fabs(c))));
            ASSERT_EQ(test::sizeOf(img.RotatedDIB()), std::pair(ow, oh)) << angle;
            const DibView rot(img.RotatedDIB()), mask(img.MaskDIB());
            int compared = 0;
            for (int j = 0; j < oh; ++j)
                for (int i = 0; i < ow; ++i) {
                    // Stored rows run bottom first in both images.
                    const long double u = i + 0.5L - ow / 2.0L, v = j + 0.5L - oh / 2.0L;
                    // The offset (u, v) of the output pixel centre from the output centre is
                    // turned back by the angle and divided by the zoom, which gives the source
                    // position relative to the source centre. Both images are taken in stored,
                    // bottom-first rows.
                    const long double xs = sw / 2.0L + (u * c - v * sn) / z;
                    const long double ys = sh / 2.0L + (u * sn + v * c) / z;
                    // A fractional part within 1e-3 of 0 or 1 means the centre falls almost on a
                    // source pixel boundary, where either neighbour could be right.
                    const long double fx = xs - std::floor(xs), fy = ys - std::floor(ys);
                    const bool nearBoundary = fx < 1e-3L || fx > 1 - 1e-3L || fy < 1e-3L ||
                                              fy > 1 - 1e-3L;
                    // A band of a quarter pixel on each side of the picture border is skipped.
                    // Points further in must match the source colour, and points further out must
                    // be masked.
                    const long double edge = 0.25L;
                    const bool inside = xs > edge && xs < sw - edge && ys > edge && ys < sh - edge;
                    const bool outside = xs < -edge || xs > sw + edge || ys < -edge || ys > sh + edge;
                    if (nearBoundary || (!inside && !outside)) continue;
                    ++compared;
                    const int m = mask.row(j)[i];
                    // Outside the picture only the mask is checked, since the colour there is not
                    // defined by the source.
                    if (outside) {
                        ASSERT_EQ(m, 1) << angle << " zoom " << zoom << " at " << i << "," << j;
                        continue;
                    }
                    ASSERT_EQ(m, 0) << angle << " zoom " << zoom << " at " << i << "," << j;
                    const int px = int(std::floor(xs)), py = int(std::floor(ys));
                    // py counts stored rows from the bottom while s.pixels lists the top row
                    // first. With sh = 7, py = 0 reads row 6 of s.pixels, the bottom row.
                    const std::uint32_t want = s.pixels[std::size_t(sh - 1 - py) * sw + px];
                    ASSERT_EQ(rot.pixelColor(i, j), want)
                        << angle << " zoom " << zoom << " at " << i << "," << j;
                }
            // More than half of all output pixels must have been compared, so the skipped cases
            // cannot leave most of the image unchecked.
            EXPECT_GT(compared * 2, ow * oh) << angle << " zoom " << zoom;
        }
}

// The rendered image and its mask are built when first read; painting uses
// the pixels the render paints. An image that builds them at every render
// (the eager one) must look the same to every reader as one that builds them
// late, whichever reader comes first, through a run of changes.
struct EagerImage : ProbeImage {
    // Builds the rotated image and the mask right after every render. The base call keeps the
    // render count equal to the late image's count.
    void ImageChanged() override {
        ProbeImage::ImageChanged();
        (void)RotatedDIB();
        (void)MaskDIB();
    }
};

// Copies PaintedWidth times PaintedHeight values starting at PaintedPixels.
std::vector<std::uint32_t> paintedPixels(const TCustomRotateImage& img) {
    const std::uint32_t* p = img.PaintedPixels();
    return std::vector<std::uint32_t>(p, p + std::size_t(img.PaintedWidth()) * img.PaintedHeight());
}

// Paints the whole control onto a fresh raster in the given mode and level, then sets the mode
// back to ridmMask and the level back to 0. Either image is left in the same settings whichever
// reader ran before.
Raster paintOnRaster(TCustomRotateImage& img, TRotateImageDispMode mode, int level) {
    img.SetDispMode(mode);
    img.SetTrnsIndex(level);
    const Rect b = img.BoundsRect();
    // A green fill, so any pixel the paint leaves untouched shows as that colour.
    Raster surface(b.width(), b.height(), rgb(20, 160, 40));
    RasterCanvas canvas{&surface, {0, 0}, {0, 0, b.width(), b.height()}, false};
    img.Paint(canvas);
    img.SetDispMode(ridmMask);
    img.SetTrnsIndex(0);
    return surface;
}

TEST(RotatedRendering, ImageBuiltWhenAskedMatchesTheEagerImage) {
    // The bottom row and the left column are K, so the bottom-left pixel, and with it the auto
    // key, is K.
    const std::uint32_t K = rgb(240, 240, 230);
    BmpSpec colour;
    colour.width = 13;
    colour.height = 7;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            colour.pixels.push_back(y == 6 || x == 0 ? K : rgb(x * 19, y * 31, 200 - x * y));
    // The same shape in 8 bits: K becomes index 0, and the other pixels cycle through indices 1 to
    // 5.
    BmpSpec indexed = colour;
    indexed.bits = 8;
    indexed.table = {K, A, B, C, D, E};
    for (std::size_t i = 0; i < indexed.pixels.size(); ++i)
        indexed.pixels[i] = colour.pixels[i] == K ? 0 : 1 + i % 5;
    // This copy differs from the colour picture only in biPlanes = 2. The step after loading it is
    // labelled as a turn without a picture.
    BmpSpec refused = colour;
    refused.biPlanes = 2;

    // Both matrix entries are divided by the zoom, so a larger zoom gives smaller entries and a
    // larger picture. turn(0, 1/30) puts 30 on the diagonal, which shrinks the 13x7 picture below
    // one pixel.
    auto turn = [](int degrees, long double zoom) {
        return [=](ProbeImage& img) {
            const long double a = degrees * std::numbers::pi_v<long double> / 180;
            const long double c = std::cos(a) / zoom, s = std::sin(a) / zoom;
            img.SetMatrix(float(c), float(s), float(-s), float(c));
        };
    };
    // The steps run in order, and each one builds on the state left by the steps before it.
    const std::pair<const char*, std::function<void(ProbeImage&)>> steps[] = {
        {"load a 24-bit picture", [&](ProbeImage& img) { img.Load(colour); }},
        {"turn 30", turn(30, 1)},
        {"turn 90", turn(90, 1)},
        {"sepia", [](ProbeImage& img) { img.SetColorFilter(SepiaFilter); }},
        {"negative", [](ProbeImage& img) { img.SetNegative(true); }},
        {"turn 137 at zoom 150", turn(137, 1.5L)},
        {"sketch on", [](ProbeImage& img) { img.SetSketch(true); }},
        {"turn 200", turn(200, 1)},
        {"sketch off", [](ProbeImage& img) { img.SetSketch(false); }},
        {"pivot", [](ProbeImage& img) {
             img.SetPivot(true);
             img.SetPivotX(2);
             img.SetPivotY(5);
         }},
        {"fixed key", [](ProbeImage& img) { img.SetTransparentColor(dibToColor(rgb(19, 31, 181))); }},
        {"white fill", [](ProbeImage& img) { img.UpdateImage(true); }},
        {"load an 8-bit picture", [&](ProbeImage& img) { img.Load(indexed); }},
        {"turn 45", turn(45, 1)},
        {"refused picture", [&](ProbeImage& img) { img.Load(refused); }},
        {"turn without a picture", turn(10, 1)},
        {"load again", [&](ProbeImage& img) { img.Load(colour); }},
        {"reduced to nothing", turn(0, 1 / 30.0L)},
        {"turn 300 at zoom 400", turn(300, 4)},
    };
    // The eager and late images get the same bounds and transparency settings and then receive
    // identical steps.
    EagerImage eager;
    ProbeImage late;
    for (ProbeImage* img : {static_cast<ProbeImage*>(&eager), &late}) {
        img->SetBounds(0, 0, 30, 26);
        img->SetTransparent(true);
        img->SetTransparentMouse(true);
    }
    using Reader = std::function<void(const char*)>;
    const Reader readers[] = {
        [&](const char* what) {
            // Hit tests over the whole control plus two pixels beyond each side.
            for (int y = -2; y < 28; ++y)
                for (int x = -2; x < 32; ++x)
                    ASSERT_EQ(late.CMHitTest(x, y), eager.CMHitTest(x, y)) << what << " " << x << "," << y;
        },
        [&](const char* what) { EXPECT_EQ(late.ImageTopLeft(), eager.ImageTopLeft()) << what; },
        [&](const char* what) {
            // Painting in mask mode, in region mode and at mask level 3, compared raster against
            // raster.
            EXPECT_TRUE(paintOnRaster(late, ridmMask, 0) == paintOnRaster(eager, ridmMask, 0)) << what;
        },
        [&](const char* what) {
            EXPECT_TRUE(paintOnRaster(late, ridmRegion, 0) == paintOnRaster(eager, ridmRegion, 0)) << what;
        },
        [&](const char* what) {
            EXPECT_TRUE(paintOnRaster(late, ridmMask, 3) == paintOnRaster(eager, ridmMask, 3)) << what;
        },
        [&](const char* what) {
            // Byte-for-byte equality of both DIBs, and of the region derived from each mask.
            EXPECT_EQ(late.MaskDIB().Bytes(), eager.MaskDIB().Bytes()) << what;
            EXPECT_EQ(late.RotatedDIB().Bytes(), eager.RotatedDIB().Bytes()) << what;
            EXPECT_EQ(MaskToRegion(late.MaskDIB()).rects(), MaskToRegion(eager.MaskDIB()).rects()) << what;
        },
    };
    // Six readers. At step i, reader i % 6 asks first; for example, step 7 starts with the
    // ImageTopLeft reader.
    const std::size_t n = std::size(readers);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& [what, step] = steps[i];
        // Cleared so that only this step's invalidations are compared.
        eager.invalidated.clear();
        late.invalidated.clear();
        step(eager);
        step(late);
        // Building eagerly must add no invalidations or renders of its own.
        EXPECT_EQ(late.invalidated, eager.invalidated) << what;
        EXPECT_EQ(late.renders, eager.renders) << what;
        EXPECT_EQ(paintedPixels(late), paintedPixels(eager)) << what;
        // Each step a different reader is the first to ask.
        for (std::size_t k = 0; k < n; ++k) readers[(i + k) % n](what);
        // The painted pixels are the image and its mask as they are drawn.
        std::vector<std::uint32_t> want;
        int w = 0, h = 0;
        // The reference comes from the eager image's DIBs, which were already built when it
        // rendered.
        RotatedImageToPixels(eager.RotatedDIB(), eager.MaskDIB(), want, w, h);
        EXPECT_EQ(paintedPixels(late), want) << what;
        EXPECT_EQ(std::pair(late.PaintedWidth(), late.PaintedHeight()), std::pair(w, h)) << what;
    }
}

// The painted pixels against the image and mask they stand for, over both
// depths, the filters, the key and a full turn.
TEST(RotatedRendering, PaintedPixelsAreTheImageThroughItsMask) {
    BmpSpec colour;
    colour.width = 11;
    colour.height = 6;
    // Every seventh pixel is D. The rest follow a pattern that varies between neighbouring pixels.
    for (int i = 0; i < 66; ++i) colour.pixels.push_back(i % 7 == 0 ? D : rgb(i * 3, 255 - i, i * i % 256));
    BmpSpec indexed = colour;
    indexed.bits = 8;
    indexed.table = {A, B, C, D, E, F};
    // An index pattern that repeats every nine pixels.
    for (std::size_t i = 0; i < indexed.pixels.size(); ++i) indexed.pixels[i] = i % 9 % 7;
    struct Case {
        const BmpSpec* picture;
        bool transparent;
        std::uint32_t filter;
        bool negative;
    };
    const Case cases[] = {
        {&colour, false, NoFilter, false}, {&colour, true, NoFilter, false},
        {&colour, true, MonochromeFilter, true}, {&indexed, true, NoFilter, false},
        {&indexed, true, SepiaFilter, true}, {&indexed, false, NoFilter, true},
    };
    // Each case is checked at every 7 degrees from 0 to 357.
    for (const auto& c : cases)
        for (int degrees = 0; degrees < 360; degrees += 7) {
            ProbeImage img;
            img.SetTransparent(c.transparent);
            img.SetColorFilter(c.filter);
            img.SetNegative(c.negative);
            img.Load(*c.picture);
            const long double a = degrees * std::numbers::pi_v<long double> / 180;
            // A pure rotation at zoom 1.
            img.SetMatrix(float(std::cos(a)), float(std::sin(a)), float(-std::sin(a)), float(std::cos(a)));
            const std::vector<std::uint32_t> painted = paintedPixels(img);
            std::vector<std::uint32_t> want;
            int w = 0, h = 0;
            RotatedImageToPixels(img.RotatedDIB(), img.MaskDIB(), want, w, h);
            ASSERT_EQ(painted, want) << c.picture->bits << " bits at " << degrees;
            ASSERT_EQ(std::pair(img.PaintedWidth(), img.PaintedHeight()), std::pair(w, h));
        }
}

// A row whose fixed-point steps carry it past the picture's edge (a step too
// small to leave its column by the span rule, rounded up in 16.16) takes the
// edge pixel there: positions divide truncating and are limited to the picture.
TEST(RotatedRendering, SamplesPastThePictureEdgeTakeTheEdgePixel) {
    // A 2x3 picture; with M11 = 1e-4 its width grows 10000 times, to 20000, while the height stays
    // at 3.
    BmpSpec s;
    s.width = 2;
    s.height = 3;
    s.pixels = {A, B, C, D, E, F};
    ProbeImage img;
    img.Load(s);
    const RotateMatrix m{1e-4f, 0, 0, 1};
    img.SetMatrix(m.M11, m.M12, m.M21, m.M22);
    const DibView rot(img.RotatedDIB()), src(img.SourceDIB());
    ASSERT_EQ(test::sizeOf(img.RotatedDIB()), std::pair(20000, 3));
    // The row sampler built from the same matrix gives each row's start position and the per-pixel
    // steps SX and SY in 16.16 fixed point.
    const RowSampler rows(m, 2, 3, 20000, 3);
    int pastTheEdge = 0;
    for (int j = 0; j < 3; ++j) {
        const RowRun r = rows.Exact(j);
        // Every output row covers the whole width.
        ASSERT_EQ(std::pair(r.lo, r.hi), std::pair(0, 19999)) << j;
        for (int i = r.lo; i <= r.hi; ++i) {
            const std::int64_t X = r.X + (i - r.lo) * rows.SX, Y = r.Y + (i - r.lo) * rows.SY;
            // Dividing by 65536 takes the integer part, truncating toward zero, so a start of -1
            // gives column 0. The result is then clamped to columns 0..1 and rows 0..2.
            const std::int64_t col = std::clamp<std::int64_t>(X / 65536, 0, 1);
            const std::int64_t row = std::clamp<std::int64_t>(Y / 65536, 0, 2);
            // Counts the samples whose unclamped column lies beyond the last column.
            pastTheEdge += X / 65536 > 1;
            ASSERT_EQ(rot.pixelColor(i, j), src.pixelColor(int(col), int(row))) << i << "," << j;
        }
    }
    // At least one sample must fall past the edge, so the clamp is actually exercised.
    EXPECT_GT(pastTheEdge, 0);
}

TEST(RotatedRendering, MatrixRules) {
    ProbeImage img;
    // The control's centre is (14, 23).
    img.SetBounds(10, 20, 8, 6);
    img.Load(picture3x2());
    const int base = img.renders;
    // Each of the first three matrices has a zero determinant: 1*4 - 2*2 = 0, or a zero row. They
    // are ignored, as is the matrix equal to the current one, so none of them renders and the
    // matrix stays the identity.
    img.SetMatrix(1, 2, 2, 4);      // singular
    img.SetMatrix(0, 0, 1, 1);      // zero first row
    img.SetMatrix(1, 1, 0, 0);      // zero second row
    img.SetMatrix(1, 0, 0, 1);      // unchanged
    EXPECT_EQ(img.renders, base);
    EXPECT_EQ(img.Matrix(), (RotateMatrix{1, 0, 0, 1}));

    img.invalidated.clear();
    // Halving both entries doubles the picture to 6x4. Setting the same matrix a second time
    // renders nothing, so there is only one render.
    img.SetMatrix(0.5f, 0, 0, 0.5f);   // doubles the picture: 6 x 4
    img.SetMatrix(0.5f, 0, 0, 0.5f);
    EXPECT_EQ(img.renders, base + 1);
    // The old 3x2 area and the new 6x4 area, centred on the control's centre
    // (14, 23) and clipped to its bounds.
    ASSERT_EQ(img.invalidated.size(), 2u);
    // The 3x2 area centred on (14, 23) spans 13..16 by 22..24; the 6x4 area spans 11..17 by
    // 21..25.
    EXPECT_EQ(img.invalidated[0], (Rect{13, 22, 16, 24}));
    EXPECT_EQ(img.invalidated[1], (Rect{11, 21, 17, 25}));
    // The 30x20 area is clipped to the control's bounds, 10..18 by 20..26.
    img.SetMatrix(0.1f, 0, 0, 0.1f);   // 30 x 20, wider than the control
    EXPECT_EQ(img.invalidated.back(), (Rect{10, 20, 18, 26}));
}

TEST(RotatedRendering, PropertySetters) {
    ProbeImage img;
    img.Load(picture3x2());
    int r = img.renders;
    // Each of these setters is given the value it already holds, so none of them renders.
    img.SetTransparent(false);   // unchanged: nothing
    img.SetNegative(false);
    img.SetColorFilter(0);
    img.SetSketch(false);
    img.SetTransparentMode(tmAuto);
    EXPECT_EQ(img.renders, r);
    // Setting a transparent colour switches to a fixed key and renders, even when the value is
    // unchanged.
    img.SetTransparentColor(0);  // always switches to a fixed colour and renders
    EXPECT_EQ(img.TransparentMode(), tmFixed);
    EXPECT_TRUE(img.IsTransparentColorStored());
    EXPECT_EQ(img.renders, r + 1);
    img.SetTransparentColor(0);
    EXPECT_EQ(img.renders, r + 2);
    r = img.renders;
    // The level and the display mode only invalidate the control, once each, with no render.
    img.SetTrnsIndex(3);
    img.SetDispMode(ridmRegion);
    EXPECT_EQ(img.renders, r);
    EXPECT_EQ(img.controlInvalidations, 2);
    // Without Pivot the pivot coordinates are only stored; turning Pivot on renders.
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
    // A 4x6 picture turned by a rotation-like matrix, and a 5x3 picture with the identity. In each
    // case, pivoting at w/2, h/2 must give the same top-left as no pivot at all.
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
    // The pivot is (0, 0), the picture's top-left pixel, and it sits on the centre of the 11x9
    // control, at (5, 4).
    EXPECT_EQ(img.ImageTopLeft(), (Point{5, 4}));
}

}  // namespace
}  // namespace rv
