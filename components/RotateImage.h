#pragma once
// TRotateImage: the picture control of the gauge needles. It owns a bitmap,
// turns it by Angle (degrees, or AngleEx in tenths) clockwise about its
// centre, zooms it in percent, and can show it grey or sepia. The pixels are
// rendered by TCustomRotateImage; this widget puts them on the screen (or a
// printer) with their transparency and translucency, and lets clicks pass
// through transparent pixels when TransparentMouse is on.
#include <QImage>
#include <QWidget>
#include <functional>
#include <vector>

#include "components/RotateImage_20001122.h"
#include "platform/gdi.h"

class QPainter;

namespace rv {

class TRotateImage : public QWidget, public TCustomRotateImage {
public:
    explicit TRotateImage(QWidget* owner = nullptr);
    ~TRotateImage() override;

    int Angle() const;
    void SetAngle(int degrees);
    int AngleEx() const;
    void SetAngleEx(int tenths);
    float AngleRadians() const { return angleRadians_; }
    rv::Bitmap& Bitmap() { return bitmap_; }
    void SetBitmap(const rv::Bitmap& value);
    bool Monochrome() const;
    void SetMonochrome(bool v);
    bool Sepia() const;
    void SetSepia(bool v);
    int Zoom() const;
    void SetZoom(int percent);

    void SetTransparentMouse(bool v) override;

    // Paints the control as it appears on painter's device; printer selects
    // the printing path (no translucency, region drawing, oversampling when
    // the painter scales). paintEvent calls it.
    void PaintTo(QPainter& painter, const QRect& area, bool printer);

    // Mouse events of the control.
    std::function<void()> OnClick, OnDblClick;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseDown, OnMouseUp;
    std::function<void(Qt::KeyboardModifiers, int, int)> OnMouseMove;

    // TCustomRotateImage's control side.
    Rect BoundsRect() const override;
    bool HasParent() const override { return parentWidget() != nullptr; }
    void InvalidateParentRect(const Rect& r) override;
    void InvalidateControl() override { update(); }
    void ImageChanged() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void BitmapChanged();
    void UpdateMatrix();
    void UpdateMouseMask();
    void PaintPrinter(QPainter& painter);
    QImage Background(const QRect& area);

    float angleRadians_ = 0;
    float zoomFactor_ = 1.0f;
    rv::Bitmap bitmap_;
    QImage picture_;   // the painted pixels of the render
    bool pressed_ = false;
};

// The rendered image and its mask as premultiplied ARGB words, rows top
// first: the colour of each pixel, alpha 0 where the mask is transparent;
// empty when the image is not drawable. What the render paints directly
// (PaintedPixels), built from the DIBs.
void RotatedImageToPixels(const MemoryStream& rotated, const MemoryStream& mask,
                          std::vector<std::uint32_t>& pixels, int& width, int& height);

}  // namespace rv
