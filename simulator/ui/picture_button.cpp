/*
 * A label that acts as a button. At construction it draws a rounded, gradient-filled plate with a
 * bold caption, sized to the button's geometry, and shows it as the label's pixmap. A left-button
 * release inside the label calls click(), which runs OnClick if one is set.
 */
#include "simulator/ui/picture_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace rv {

namespace {

QPixmap plate(QSize size, const QString& caption, QColor colour, int captionLeft) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(pm.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, colour.lighter(150));
    g.setColorAt(1, colour.darker(130));
    p.setBrush(g);
    p.setPen(QPen(QColor(230, 230, 230), 1));
    // The corner radius is a fifth of the shorter side; a 163 by 50 plate gets a radius of 10.
    const qreal radius = std::min(size.width(), size.height()) / 5.0;
    p.drawRoundedRect(r, radius, radius);
    QFont f = p.font();
    f.setBold(true);
    // The text is two thirds of the height, held between 8 and 22 pixels: a 50-pixel plate gets
    // 22, a 19-pixel plate gets 12.
    f.setPixelSize(std::max(8, std::min(size.height() * 2 / 3, 22)));
    p.setFont(f);
    p.setPen(Qt::white);
    // The caption is centred in the plate with its left edge moved right by captionLeft.
    p.drawText(pm.rect().adjusted(captionLeft, 0, 0, 0), Qt::AlignCenter, caption);
    return pm;
}

}  // namespace

PictureButton::PictureButton(QWidget* parent, const QString& caption, QRect geometry, QColor colour, int captionLeft)
    : QLabel(parent) {
    setGeometry(geometry);
    setPixmap(plate(geometry.size(), caption, colour, captionLeft));
    setAccessibleName(caption);
    setCursor(Qt::PointingHandCursor);
}

void PictureButton::click() {
    if (OnClick) OnClick();
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the label runs no click, so dragging off the button cancels the press. The
    // base handler still runs.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
    QLabel::mouseReleaseEvent(event);
}

}  // namespace rv
