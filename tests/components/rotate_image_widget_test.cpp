// TRotateImage: its angle, zoom and filter properties, and the widget on the
// offscreen platform compared with the core's rendering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>
#include <numbers>

#include "components/RotateImage.h"
#include "tests/components/rotate_test_util.h"
#include "tests/support/temp_dir.h"

namespace rv {
namespace {

using test::BmpSpec;

using test::rgb;

// Each case sets one angle and reads it back both ways. SetAngle(-30) wraps to 330 degrees, which
// is 3300 tenths, and 725 wraps to 5. SetAngleEx(-1) wraps to 3599 tenths, and Angle rounds that
// to 360 rather than wrapping it to 0. 7201 tenths wraps to 1, which reads as 0 whole degrees.
TEST(RotateImageControl, AngleArithmetic) {
    // tenths picks SetAngleEx over SetAngle; set is the value passed in, and angleEx and angle are
    // the expected readings in tenths and whole degrees.
    struct Case {
        bool tenths;
        int set, angleEx, angle;
    };
    const Case cases[] = {
        {false, -30, 3300, 330}, {false, 725, 50, 5},     {true, -1, 3599, 360},
        {true, 3595, 3595, 360}, {false, 359, 3590, 359}, {true, 7201, 1, 0},
        {false, 0, 0, 0},
        // Half degrees: the stored float lies a little below or above the
        // half, and the whole degree follows it (5 tenths is 0.4999999961).
        {true, 5, 5, 0},         {true, 15, 15, 2},       {true, 25, 25, 2},
        {true, 35, 35, 4},       {true, 65, 65, 6},
    };
    for (const auto& c : cases) {
        // A fresh control for each case, so no angle from an earlier case is carried over.
        TRotateImage img;
        if (c.tenths)
            img.SetAngleEx(c.set);
        else
            img.SetAngle(c.set);
        EXPECT_EQ(img.AngleEx(), c.angleEx) << c.set;
        EXPECT_EQ(img.Angle(), c.angle) << c.set;
    }
    // Every half degree reads the whole degree nearest to the stored angle
    // taken in extended precision.
    TRotateImage img;
    // Stepping by 10 from 5 visits 0.5, 1.5 and so on up to 359.5 degrees. The expected whole
    // degree comes from AngleRadians converted to degrees in long double and rounded by llrintl,
    // which rounds to nearest in the default rounding mode.
    for (int t = 5; t < 3600; t += 10) {
        img.SetAngleEx(t);
        const long double degrees = static_cast<long double>(img.AngleRadians()) * 180 /
                                    std::numbers::pi_v<long double>;
        // ASSERT stops at the first mismatch instead of reporting up to 360 failures.
        ASSERT_EQ(img.Angle(), std::llrintl(degrees)) << t;
    }
    // Every whole degree and every tenth reads back as set.
    for (int t = 0; t < 3600; ++t) {
        // Covers all 3600 tenths, one full turn, with no wrap needed.
        img.SetAngleEx(t);
        ASSERT_EQ(img.AngleEx(), t);
        // Only multiples of ten are whole degrees, for example 1230 tenths reads back as 123.
        if (t % 10 == 0) {
            ASSERT_EQ(img.Angle(), t / 10);
        }
    }
}

// Zoom is clamped to the range 25 to 400: 10 reads 25 and 1000 reads 400, while the limits
// themselves and 150 are kept as given.
TEST(RotateImageControl, ZoomLimits) {
    const std::pair<int, int> cases[] = {{10, 25}, {1000, 400}, {150, 150}, {25, 25}, {400, 400}};
    for (auto [set, read] : cases) {
        TRotateImage img;
        img.SetZoom(set);
        EXPECT_EQ(img.Zoom(), read) << set;
    }
    TRotateImage img;
    // An untouched control starts at zoom 100.
    EXPECT_EQ(img.Zoom(), 100);
}

// Sepia and monochrome never hold together: turning sepia on clears monochrome, and ColorFilter
// reports whichever one is active.
TEST(RotateImageControl, FilterSwitches) {
    TRotateImage img;
    EXPECT_FALSE(img.Monochrome());
    img.SetMonochrome(true);
    img.SetSepia(true);
    EXPECT_FALSE(img.Monochrome());
    EXPECT_TRUE(img.Sepia());
    EXPECT_EQ(img.ColorFilter(), SepiaFilter);
    img.SetMonochrome(true);
    // Turning sepia off while it is already off must not reset a grey filter set just before.
    img.SetSepia(false);   // the grey filter stays
    EXPECT_TRUE(img.Monochrome());
    img.SetMonochrome(false);
    // With both switches off the filter is NoFilter.
    EXPECT_EQ(img.ColorFilter(), NoFilter);
}

// Index 2 of the top-down pixel list is (2, 0). A clockwise turn moves it to the right edge at 90,
// the bottom at 180 and the left edge at 270.
TEST(RotateImageControl, TurnsClockwiseOnTheScreen) {
    // A 5 x 5 picture with one marked pixel at the top centre.
    const std::uint32_t M = rgb(250, 20, 60), Bk = rgb(5, 6, 7);
    BmpSpec s;
    s.width = 5;
    s.height = 5;
    s.pixels.assign(25, Bk);
    s.pixels[2] = M;
    struct Case {
        int angle, x, y;
    };
    // Each tuple gives the angle and the (x, y) where the mark must appear.
    for (auto [angle, x, y] : {Case{0, 2, 0}, Case{90, 4, 2}, Case{180, 2, 4}, Case{270, 0, 2}}) {
        TRotateImage img;
        img.SetBitmap(test::bitmapOf(s));
        img.SetAngle(angle);
        // topDownColors lists the rotated picture with its top row first, so index y * 5 + x is
        // the screen position.
        const auto seen = test::topDownColors(img.RotatedDIB());
        // A square picture keeps its 5 x 5 size at every quarter turn.
        ASSERT_EQ(seen.size(), 25u);
        EXPECT_EQ(seen[std::size_t(y) * 5 + x], M) << angle;
    }
}

TEST(RotateImageControl, SameAngleRendersOnce) {
    // Counts ImageChanged calls, which stand for renders of the rotated picture.
    struct Counting : TRotateImage {
        int renders = 0;
        void ImageChanged() override {
            ++renders;
            // Calls the base as well, so rendering still happens and the count reflects real work.
            TRotateImage::ImageChanged();
        }
    };
    Counting img;
    img.SetBitmap(test::bitmapOf(BmpSpec{}));
    img.SetAngle(40);
    const int after = img.renders;
    // SetAngle(40) and SetAngleEx(400) name the angle already held, so neither may cause another
    // render.
    img.SetAngle(40);
    img.SetAngleEx(400);
    EXPECT_EQ(img.renders, after);
    img.SetAngle(41);
    EXPECT_EQ(img.renders, after + 1);
}

// A green panel with one needle control on it.
struct Panel {
    // Written as 0xRRGGBB with no alpha byte; comparisons against RGB32 pixels OR in 0xFF000000.
    static constexpr std::uint32_t kGreen = 0x20A040;
    QWidget parent;
    TRotateImage* needle;
    // Builds an 80 x 70 parent filled with kGreen, holding one transparent needle at the given
    // geometry. Key pixels of the needle must show the parent's green through them.
    Panel(int x, int y, int w, int h) {
        parent.resize(80, 70);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, QColor(QRgb(kGreen)));
        parent.setPalette(pal);
        parent.setAutoFillBackground(true);
        // The parent owns the needle through Qt's parent-child ownership, so the raw pointer is
        // never deleted here.
        needle = new TRotateImage(&parent);
        needle->setGeometry(x, y, w, h);
        needle->SetTransparent(true);
        parent.show();
    }
    // Converting to RGB32 makes pixel() return opaque 0xFFRRGGBB values that can be compared
    // directly.
    QImage grab() { return parent.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// A 21 x 5 needle: a key-coloured ground, a red shaft with a blue tip.
BmpSpec needlePicture() {
    // The ground fills rows 0 and 4 and columns 0 to 1, so the bottom-left pixel is ground and
    // serves as the key. The shaft covers rows 1 to 3 at x 2 to 16, and the tip covers x 17 to 20.
    const std::uint32_t ground = rgb(240, 240, 230), shaft = rgb(200, 30, 50), tip = rgb(20, 40, 210);
    BmpSpec s;
    s.width = 21;
    s.height = 5;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 21; ++x)
            s.pixels.push_back(y >= 1 && y <= 3 ? (x >= 17 ? tip : (x >= 2 ? shaft : ground))
                                                : ground);
    return s;
}

// What the core says the control shows over the background: the rendered
// pixel where the mask is opaque, bg elsewhere.
QImage coreView(const TRotateImage& img, int w, int h, std::uint32_t bg) {
    // Everything not covered by an opaque pixel of the rotated picture stays bg.
    QImage out(w, h, QImage::Format_RGB32);
    out.fill(QColor(QRgb(bg)));
    // The rotated picture and its mask share the same size and row layout, so one index pair
    // addresses both.
    const DibView rot(img.RotatedDIB()), mask(img.MaskDIB());
    const Point tl = img.ImageTopLeft();
    for (int j = 0; j < rot.height(); ++j)
        for (int i = 0; i < rot.width(); ++i) {
            // DIB rows are stored bottom-up, so screen row j is stored row height - 1 - j.
            const int x = tl.x + i, y = tl.y + j, stored = rot.height() - 1 - j;
            // Pixels outside the w x h control are clipped, and a nonzero mask entry leaves bg in
            // place.
            if (x < 0 || y < 0 || x >= w || y >= h || mask.row(stored)[i]) continue;
            // Adds full alpha so the result matches the RGB32 grab.
            out.setPixel(x, y, 0xFF000000u | rot.pixelColor(i, stored));
        }
    return out;
}

// The needle is loaded from a BMP file through Bitmap().LoadFromFile rather than SetBitmap. Each
// angle gets a new panel, and every pixel of the 80 x 70 parent is compared with coreView inside
// the control and with plain green outside it.
TEST(RotateImageControl, OffscreenNeedleMatchesTheCore) {
    rvtest::TempDir dir;
    const auto bytes = test::buildBmp(needlePicture());
    const auto file = dir.write("needle.bmp", std::string(bytes.begin(), bytes.end()));
    for (int angle : {0, 30, 90, 137, 225, 270, 359}) {
        Panel panel(10, 12, 40, 36);
        panel.needle->Bitmap().LoadFromFile(file.string());
        panel.needle->SetAngle(angle);
        const QImage shot = panel.grab();
        const QImage want = coreView(*panel.needle, 40, 36, Panel::kGreen);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 80; ++x) {
                // The control spans x 10 to 49 and y 12 to 47, that is 10 + 40 and 12 + 36.
                const bool inControl = x >= 10 && x < 50 && y >= 12 && y < 48;
                const QRgb expect = inControl ? want.pixel(x - 10, y - 12) : (0xFF000000u | Panel::kGreen);
                ASSERT_EQ(shot.pixel(x, y), expect) << "angle " << angle << " at " << x << "," << y;
            }
    }
}

TEST(RotateImageControl, UnturnedPictureIsDrawnPixelForPixelCentred) {
    Panel panel(0, 0, 31, 15);
    const BmpSpec s = needlePicture();
    panel.needle->SetBitmap(test::bitmapOf(s));
    const QImage shot = panel.grab();
    // Image top-left at (31 div 2 - 21 div 2, 15 div 2 - 5 div 2) = (5, 5).
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 21; ++x) {
            const std::uint32_t c = s.pixels[std::size_t(y) * 21 + x];
            // s.pixels[4 * 21] is the first pixel of the last row, the bottom-left key. Every
            // pixel of that colour must show the panel's green.
            const std::uint32_t want = c == s.pixels[4 * 21] ? Panel::kGreen : c;
            // The alpha byte is masked off on both sides.
            ASSERT_EQ(shot.pixel(5 + x, 5 + y) & 0xFFFFFF, want) << x << "," << y;
        }
}

TEST(RotateImageControl, TranslucentNeedleBlendsWithThePanel) {
    // Runs the check in both display modes, with the same expected result for each.
    for (auto mode : {ridmMask, ridmRegion}) {
        Panel panel(10, 12, 40, 36);
        panel.needle->SetBitmap(test::bitmapOf(needlePicture()));
        panel.needle->SetAngle(60);
        panel.needle->SetDispMode(mode);
        // At level 3 each control pixel is the opaque view blended with green.
        panel.needle->SetTrnsIndex(3);
        const QImage shot = panel.grab();
        // Ground pixels in this view are already green, so the check also requires that blending
        // green with itself gives green back.
        const QImage plain = coreView(*panel.needle, 40, 36, Panel::kGreen);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::uint32_t fg = plain.pixel(x, y) & 0xFFFFFF;
                ASSERT_EQ(shot.pixel(10 + x, 12 + y) & 0xFFFFFF, BlendColor(fg, Panel::kGreen, 3))
                    << x << "," << y;
            }
    }
}

// A red child covering x < 30 lies under part of the needle. Translucent needle pixels must blend
// with whichever colour lies beneath them, red or green, not only with the parent's background.
TEST(RotateImageControl, TranslucencyTakesInControlsBeneath) {
    const std::uint32_t red = 0xC01020;
    QWidget parent;
    parent.resize(60, 40);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(QRgb(Panel::kGreen)));
    parent.setPalette(pal);
    parent.setAutoFillBackground(true);
    auto* beneath = new QWidget(&parent);   // created first: stacked below the needle
    beneath->setGeometry(0, 0, 30, 40);
    QPalette redPal = beneath->palette();
    redPal.setColor(QPalette::Window, QColor(QRgb(red)));
    beneath->setPalette(redPal);
    beneath->setAutoFillBackground(true);
    auto* needle = new TRotateImage(&parent);
    needle->setGeometry(5, 5, 50, 30);
    needle->SetTransparent(true);
    needle->SetBitmap(test::bitmapOf(needlePicture()));
    needle->SetTrnsIndex(4);
    parent.show();
    const QImage shot = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Background 0 makes every non-opaque pixel black, and none of the needle's three colours is
    // black, so fg == 0 below means nothing of the needle is drawn there.
    const QImage plain = coreView(*needle, 50, 30, 0);
    const DibView mask(needle->MaskDIB());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) {
            const int px = 5 + x, py = 5 + y;
            // The needle starts at x = 5, so control column x sits at parent column 5 + x.
            const std::uint32_t under = px < 30 ? red : Panel::kGreen;
            const std::uint32_t fg = plain.pixel(x, y) & 0xFFFFFF;
            const std::uint32_t want = fg == 0 ? under : BlendColor(fg, under, 4);
            ASSERT_EQ(shot.pixel(px, py) & 0xFFFFFF, want) << x << "," << y;
        }
}

// Hit tests work through QWidget::childAt in parent coordinates, with the control offset by (10,
// 12).
TEST(RotateImageControl, ClicksPassThroughTransparentPixels) {
    Panel panel(10, 12, 40, 36);
    panel.needle->SetBitmap(test::bitmapOf(needlePicture()));
    // Unturned, the image's top-left is at (20 - 10, 18 - 2) = (10, 16) in the control.
    const QPoint shaft(10 + 10 + 8, 12 + 16 + 2), ground(10 + 10 + 8, 12 + 16), corner(12, 14);
    // With TransparentMouse off, even a key pixel belongs to the needle.
    EXPECT_EQ(panel.parent.childAt(ground), panel.needle);
    panel.needle->SetTransparentMouse(true);
    EXPECT_EQ(panel.parent.childAt(shaft), panel.needle);
    EXPECT_EQ(panel.parent.childAt(ground), nullptr);
    EXPECT_EQ(panel.parent.childAt(corner), nullptr);
    panel.needle->SetAngle(90);   // the mask follows the turn
    // Control (20, 23) lies 5 below the centre (20, 18). After a clockwise quarter turn, the shaft
    // pixel 5 to the right of the picture's centre ends up there.
    EXPECT_EQ(panel.parent.childAt(QPoint(10 + 20, 12 + 18 + 5)), panel.needle);
    EXPECT_EQ(panel.parent.childAt(shaft), nullptr);
    panel.needle->SetTransparentMouse(false);
    // With TransparentMouse off again, the whole control rectangle takes clicks, including the
    // corner.
    EXPECT_EQ(panel.parent.childAt(corner), panel.needle);
}

TEST(RotateImageControl, PrintingThroughAScaledPainter) {
    Panel panel(0, 0, 40, 36);
    panel.needle->SetBitmap(test::bitmapOf(needlePicture()));
    panel.needle->SetAngle(90);
    const RotateMatrix before = panel.needle->Matrix();
    // The on-screen view against white serves as the reference for the printed page.
    const QImage screen = coreView(*panel.needle, 40, 36, 0xFFFFFF);
    for (int quality : {1, 4}) {
        panel.needle->SetPrintQuality(quality);
        QImage page(80, 72, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            // The page is twice the control's size, so control pixel (x, y) covers page pixels 2x
            // to 2x + 1.
            p.scale(2, 2);
            panel.needle->PaintTo(p, QRect(0, 0, 40, 36), true);
        }
        // Printing must leave the control's rotation matrix as it was on screen.
        EXPECT_EQ(panel.needle->Matrix(), before);
        // Inside the needle's shaft, away from its edges, the page shows the
        // shaft colour at twice the size.
        int agree = 0, shaftPixels = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 40; ++x) {
                // Only pixels whose 3 x 3 neighbourhood is entirely shaft are checked, so edge
                // resampling cannot cause a mismatch. The clamp keeps the neighbourhood inside the
                // 40 x 36 view.
                const bool allShaft = [&] {
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int xx = std::clamp(x + dx, 0, 39), yy = std::clamp(y + dy, 0, 35);
                            if ((screen.pixel(xx, yy) & 0xFFFFFF) != rgb(200, 30, 50)) return false;
                        }
                    return true;
                }();
                if (!allShaft) continue;
                ++shaftPixels;
                // (2x + 1, 2y + 1) is the lower-right page pixel of the 2 x 2 block for control
                // pixel (x, y).
                agree += (page.pixel(2 * x + 1, 2 * y + 1) & 0xFFFFFF) == rgb(200, 30, 50);
            }
        // Requires more than ten checked pixels, so the agreement below cannot pass on an empty
        // set.
        EXPECT_GT(shaftPixels, 10);
        EXPECT_EQ(agree, shaftPixels) << quality;
    }
    // A real paged device takes the same path.
    rvtest::TempDir dir;
    QPdfWriter pdf(QString::fromStdString((dir.path() / "needle.pdf").string()));
    {
        QPainter p(&pdf);
        // QWidget::render onto the PDF writer's painter must also leave the matrix untouched.
        panel.needle->render(&p);
    }
    EXPECT_EQ(panel.needle->Matrix(), before);
}

}  // namespace
}  // namespace rv
