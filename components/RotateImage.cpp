/*
 * Puts the rotating picture of TCustomRotateImage on a Qt widget. The angle and zoom setters build
 * the matrix that maps output pixels to source pixels and hand it to SetMatrix, which renders.
 * Each render ends in ImageChanged, which wraps the painted pixels as picture_ and refreshes the
 * mouse mask. paintEvent goes through PaintTo. An opaque control draws picture_ as it is. A
 * translucent one rebuilds what lies beneath from the parent and lower siblings and lets Paint
 * blend onto it. A printer takes PaintPrinter, which may render finer for the pass and then
 * restores the matrix.
 */
#include "components/RotateImage.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/rounding.h"

namespace rv {

namespace {

// Pi in extended precision, so degree and tenth conversions are done before anything is rounded to
// float.
constexpr long double kPi = std::numbers::pi_v<long double>;

// Rect holds edges, with right and bottom exclusive as BoundsRect builds them; QRect holds a
// corner and a size.
QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

QRegion toQRegion(const Region& region) {
    QRegion out;
    for (const Rect& r : region.rects()) out += toQRect(r);
    return out;
}

// Raster words carry the colour in their low 24 bits and no alpha; full alpha is added to each
// pixel for display.
QImage rasterToQImage(const Raster& r) {
    QImage img(r.width(), r.height(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) img.setPixel(x, y, 0xFF000000u | r.at(x, y));
    return img;
}

}  // namespace

// Both DIBs must be valid and of one size, the mask 8-bit and the image 8- or 24-bit. Otherwise
// the outputs stay empty with width and height 0. Words come out as 0xFFRRGGBB, or 0 where the
// mask byte is non-zero.
void RotatedImageToPixels(const MemoryStream& rotated, const MemoryStream& mask,
                          std::vector<std::uint32_t>& pixels, int& width, int& height) {
    // Cleared first, so every early return leaves an empty result.
    width = height = 0;
    pixels.clear();
    if (!IsValidDIB(rotated) || !IsValidDIB(mask)) return;
    const DibView rot(rotated), msk(mask);
    if (rot.width() != msk.width() || rot.height() != msk.height() || msk.bits() != 8) return;
    if (rot.bits() != 8 && rot.bits() != 24) return;
    const int w = rot.width(), h = rot.height();
    pixels.resize(std::size_t(w) * h);
    // An 8-bit image goes through its table once, not per pixel.
    std::uint32_t table[256];
    if (rot.bits() == 8)
        for (std::uint32_t i = 0; i < 256; ++i) table[i] = 0xFF000000u | (rot.tableEntry(i) & 0xFFFFFF);
    for (int y = 0; y < h; ++y) {
        // DIB rows are stored bottom first; output rows go top first.
        const int stored = h - 1 - y;
        const std::uint8_t* m = msk.row(stored);
        const std::uint8_t* r = rot.row(stored);
        std::uint32_t* line = pixels.data() + std::size_t(y) * w;
        if (rot.bits() == 8) {
            // A non-zero mask byte marks a transparent pixel, which gives the word 0.
            for (int x = 0; x < w; ++x) line[x] = m[x] ? 0u : table[r[x]];
        } else {
            // 24-bit pixels are stored blue, green, red, so r[0] lands in the low byte.
            for (int x = 0; x < w; ++x, r += 3)
                line[x] = m[x] ? 0u : (0xFF000000u | r[0] | (r[1] << 8) | (r[2] << 16));
        }
    }
    // The sizes are set only once every row is filled.
    width = w;
    height = h;
}

TRotateImage::TRotateImage(QWidget* owner) : QWidget(owner) {
    // Not opaque: the parent paints what lies beneath.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    zoomFactor_ = 1.0f;
    // The owned bitmap's change hook reloads the source image through BitmapChanged, which renders
    // again.
    bitmap_.OnChange = [this] { BitmapChanged(); };
}

// The hook is cleared first, so the bitmap, destroyed after this body, cannot call back into a
// widget being torn down.
TRotateImage::~TRotateImage() { bitmap_.OnChange = nullptr; }

void TRotateImage::BitmapChanged() { SetSourceBitmap(bitmap_); }

void TRotateImage::SetBitmap(const rv::Bitmap& value) { bitmap_.Assign(value); }

// Degrees are reduced mod 360 and passed on as tenths; SetAngleEx folds negatives. Example: -90
// gives -900, then 2700 tenths, which is 270 degrees.
void TRotateImage::SetAngle(int degrees) { SetAngleEx((degrees % 360) * 10); }

void TRotateImage::SetAngleEx(int tenths) {
    int v = tenths % 3600;
    if (v < 0) v += 3600;
    // Tenths become radians in long double and are rounded once to float: 2700 gives 3π/2.
    angleRadians_ = float(v * kPi / 1800);
    UpdateMatrix();
}

// The stored angle is widened before it is scaled: a product taken in float
// rounds values such as 0.4999999961 degrees up to a tie.
int TRotateImage::Angle() const { return int(roundHalfEven(static_cast<long double>(angleRadians_) * 180 / kPi)); }
int TRotateImage::AngleEx() const { return int(roundHalfEven(static_cast<long double>(angleRadians_) * 1800 / kPi)); }

// Zoom is limited to 25..400 percent; 150 stores 1.5.
void TRotateImage::SetZoom(int percent) {
    percent = std::clamp(percent, 25, 400);
    zoomFactor_ = float(percent / 100.0L);
    UpdateMatrix();
}
int TRotateImage::Zoom() const { return int(roundHalfEven(static_cast<long double>(zoomFactor_) * 100)); }

// The matrix steps through the source for each output pixel, so dividing by the zoom shrinks the
// steps. Zoom 200 at angle 0 gives (0.5, 0, 0, 0.5), and each source pixel then covers two output
// pixels.
void TRotateImage::UpdateMatrix() {
    const long double c = std::cos(static_cast<long double>(angleRadians_));
    const long double s = std::sin(static_cast<long double>(angleRadians_));
    const long double z = zoomFactor_;
    SetMatrix(float(c / z), float(s / z), float(-s / z), float(c / z));
}

bool TRotateImage::Monochrome() const { return ColorFilter() == MonochromeFilter; }
bool TRotateImage::Sepia() const { return ColorFilter() == SepiaFilter; }

// Both looks share one filter value, so setting one replaces the other. Clearing one resets the
// filter only when the other is not the active one.
void TRotateImage::SetMonochrome(bool v) {
    if (v)
        SetColorFilter(MonochromeFilter);
    else if (!Sepia())
        SetColorFilter(NoFilter);
}
void TRotateImage::SetSepia(bool v) {
    if (v)
        SetColorFilter(SepiaFilter);
    else if (!Monochrome())
        SetColorFilter(NoFilter);
}

Rect TRotateImage::BoundsRect() const {
    const QRect g = geometry();
    return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void TRotateImage::InvalidateParentRect(const Rect& r) {
    if (QWidget* p = parentWidget(); p && !r.empty()) p->update(toQRect(r));
}

// picture_ wraps PaintedPixels without copying. It has to be rebuilt after each render, because
// that memory may move or be resized, and UpdateImage calls this after each render. Transparent
// words are 0; a zero width gives a null image.
void TRotateImage::ImageChanged() {
    // The image is a view of the pixels the render painted.
    const int w = PaintedWidth(), h = PaintedHeight();
    picture_ = w == 0 ? QImage()
                      : QImage(reinterpret_cast<const uchar*>(PaintedPixels()), w, h, w * 4,
                               QImage::Format_ARGB32_Premultiplied);
    UpdateMouseMask();
}

void TRotateImage::SetTransparentMouse(bool v) {
    TCustomRotateImage::SetTransparentMouse(v);
    UpdateMouseMask();
}

// Clicks on transparent pixels fall through to what lies beneath: the
// widget's mask is the opaque part of the image as drawn.
void TRotateImage::UpdateMouseMask() {
    // Without transparent mouse, a picture or a valid source, the whole widget takes clicks.
    if (!TransparentMouse() || picture_.isNull() || !IsValidDIB(SourceDIB())) {
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        clearMask();
        return;
    }
    const Point tl = ImageTopLeft();
    // The opaque runs are moved from image coordinates to the image's top-left and cut to the
    // widget. When no opaque pixel is left, the widget ignores mouse events altogether instead of
    // taking a mask.
    const QRegion r = toQRegion(MaskToRegion(MaskDIB()).offset(tl.x, tl.y)) & rect();
    setAttribute(Qt::WA_TransparentForMouseEvents, r.isEmpty());
    if (r.isEmpty())
        clearMask();
    else
        setMask(r);
}

// Printing is chosen when the painter draws into a PDF engine or onto a printer device.
void TRotateImage::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const bool printer = p.paintEngine()->type() == QPaintEngine::Pdf ||
                         p.device()->devType() == QInternal::Printer;
    PaintTo(p, event->rect(), printer);
}

// Builds an image of area's size: black, then the parent's own background, then each visible
// non-window child that comes before this control among the parent's children and overlaps the
// area.
QImage TRotateImage::Background(const QRect& area) {
    QImage img(area.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QWidget* parent = parentWidget();
    if (!parent) return img;
    // What the parent paints there, then the sibling controls stacked
    // beneath this one.
    const QRect inParent = area.translated(pos());
    // Without DrawChildren the parent paints only itself, not this control or its siblings.
    parent->render(&img, QPoint(), QRegion(inParent), QWidget::DrawWindowBackground);
    for (QObject* o : parent->children()) {
        if (o == this) break;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisible() || w->isWindow() || !w->geometry().intersects(inParent)) continue;
        const QRect part = w->geometry() & inParent;
        w->render(&img, part.topLeft() - inParent.topLeft(),
                  QRegion(part.translated(-w->pos())),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

void TRotateImage::PaintTo(QPainter& painter, const QRect& area, bool printer) {
    if (printer) {
        PaintPrinter(painter);
        return;
    }
    if (picture_.isNull() || !IsValidDIB(SourceDIB())) return;
    const QRect clip = area & rect();
    if (clip.isEmpty()) return;
    const Point tl = ImageTopLeft();
    // Opaque case: the zero words of transparent pixels leave the background showing. Region mode
    // also clips to the opaque runs.
    if (TrnsIndex() == 0) {
        painter.save();
        if (DispMode() == ridmRegion)
            painter.setClipRegion(toQRegion(MaskToRegion(MaskDIB()).offset(tl.x, tl.y)),
                                  Qt::IntersectClip);
        painter.drawImage(QPoint(tl.x, tl.y), picture_);
        painter.restore();
        return;
    }
    // Translucent: blend onto a copy of what lies beneath, then show it.
    const QImage bg = Background(clip);
    // The canvas origin maps control coordinates onto the surface, so Paint blends at TrnsIndex
    // into exactly the damaged area.
    Raster surface(clip.width(), clip.height());
    for (int y = 0; y < clip.height(); ++y)
        for (int x = 0; x < clip.width(); ++x) surface.at(x, y) = bg.pixel(x, y) & 0xFFFFFF;
    RasterCanvas canvas{&surface, {-clip.x(), -clip.y()}, {0, 0, clip.width(), clip.height()}, false};
    Paint(canvas);
    painter.drawImage(clip.topLeft(), rasterToQImage(surface));
}

// Printing: no translucency; the image goes through a region of its opaque
// pixels. When the painter scales to its device the picture is rendered
// about sqrt(PrintQuality) times finer on white and drawn back at the same
// size, through a region one device unit narrower at both sides of each run.
void TRotateImage::PaintPrinter(QPainter& painter) {
    if (picture_.isNull() || !IsValidDIB(SourceDIB())) return;
    const QTransform t = painter.combinedTransform();
    // A scale other than 1 on either axis selects the finer rendering.
    const bool scaled = t.m11() != 1 || t.m22() != 1;
    const Point tl = ImageTopLeft();
    painter.save();
    if (!scaled) {
        painter.setClipRegion(toQRegion(MaskToRegion(MaskDIB()).offset(tl.x, tl.y)),
                              Qt::IntersectClip);
        painter.drawImage(QPoint(tl.x, tl.y), picture_);
        painter.restore();
        return;
    }
    const RotateMatrix kept = Matrix();
    long double sx = 1, sy = 1;
    // Example: a control 100 pixels wide, printed at scale 6, covers 600 device pixels.
    // PrintQuality 4 gives q = 2, cx2 = 300 and sx = 2, so the matrix steps half as far and the
    // image is rendered twice as large.
    if (PrintQuality() != 1) {
        const float q = std::sqrt(float(PrintQuality()));
        const long double cx = std::max<long double>(1, roundHalfEven(width() * t.m11()));
        const long double cy = std::max<long double>(1, roundHalfEven(height() * t.m22()));
        const long double cx2 = std::max<std::int64_t>(1, roundHalfEven(cx / q));
        const long double cy2 = std::max<std::int64_t>(1, roundHalfEven(cy / q));
        sx = cx / cx2;
        sy = cy / cy2;
        StoreMatrix({float(kept.M11 / sx), float(kept.M12 / sx), float(kept.M21 / sy),
                     float(kept.M22 / sy)});
        UpdateImage(true);
    }
    // The screen top-left was taken before the finer render, and it places the image. Scaling by
    // 1/sx draws the larger image back at screen size.
    painter.translate(tl.x, tl.y);
    painter.scale(double(1 / sx), double(1 / sy));
    const QTransform dev = painter.combinedTransform();
    QPainterPath clip;
    const Region opaque = MaskToRegion(MaskDIB());
    for (const Rect& r : opaque.rects()) {
        QRectF d = dev.mapRect(QRectF(r.left, r.top, r.width(), r.height()));
        d.adjust(1, 0, -1, 0);
        // Narrowing is done in device units, and the result is mapped back to image coordinates
        // for the clip path.
        if (d.width() > 0) clip.addRect(dev.inverted().mapRect(d));
    }
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawImage(QPoint(0, 0), picture_);
    painter.restore();
    // Restores the screen matrix and renders again. When PrintQuality was 1 the matrix never
    // changed, and SetMatrix returns at once.
    SetMatrix(kept.M11, kept.M12, kept.M21, kept.M22);
}

void TRotateImage::mousePressEvent(QMouseEvent* e) {
    // Only a left press arms a click.
    pressed_ = e->button() == Qt::LeftButton;
    if (OnMouseDown) OnMouseDown(e->button(), e->modifiers(), e->pos().x(), e->pos().y());
    e->accept();
}
void TRotateImage::mouseReleaseEvent(QMouseEvent* e) {
    if (OnMouseUp) OnMouseUp(e->button(), e->modifiers(), e->pos().x(), e->pos().y());
    // A click needs an armed left press and a left release inside the control.
    if (pressed_ && e->button() == Qt::LeftButton && rect().contains(e->pos()) && OnClick) OnClick();
    pressed_ = false;
    e->accept();
}
void TRotateImage::mouseMoveEvent(QMouseEvent* e) {
    if (OnMouseMove) OnMouseMove(e->modifiers(), e->pos().x(), e->pos().y());
    e->accept();
}
void TRotateImage::mouseDoubleClickEvent(QMouseEvent* e) {
    if (OnDblClick) OnDblClick();
    e->accept();
}

}  // namespace rv
