/*
 * Mirrors the cab-panel model as widgets: CabViewWidget paints a referenced frame image over
 * black, and PanelView keeps a map from each model control's address to its widget. refresh()
 * walks every control, hides those not on the given form, and rebuilds a widget when the revision,
 * serial or picture index stored in its dynamic properties no longer matches the control. It then
 * positions, shows and raises the widget. Meter controls become rotating needles turned to the
 * control's angle, and every other control becomes a label with a picture or caption.
 */
#include "simulator/ui/panel_view.h"

#include <QBitmap>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVariant>

#include "platform/paths.h"
#include "platform/text.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/display_values.h"
#include "simulator/core/drive_pictures.h"
#include "simulator/ui/needle_view.h"

namespace rv {

void CabViewWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The black fill comes first so that any area the frame does not cover stays black.
    p.fillRect(rect(), Qt::black);
    if (!frame_.isNull()) p.drawImage(QPoint(0, 0), frame_);
}

void PanelView::clear() {
    // Each widget is deleted and the map is emptied together, so no pointer to a deleted widget is
    // left behind.
    for (auto& [control, view] : views_) delete view;
    views_.clear();
}

QWidget* PanelView::makeView(const CabPanel& panel, const PanelControl& c, bool needle) {
    // A needle uses only the control's picture file, resolved as a data path; none of the list,
    // clock or caption handling below applies to it.
    if (needle) return makeNeedle(client_, resolveDataPath(c.PictureFile));
    auto* l = new QLabel(client_);
    QImage img;
    // The file picture is the fallback: a list picture at a valid index replaces it, and an
    // out-of-range index leaves it in place.
    if (!c.PictureFile.empty()) readPanelPicture(c.PictureFile, false, img);
    if (c.PictureList) {
        const auto& pics = pictures_.list(*c.PictureList);
        if (c.PictureIndex >= 0 && static_cast<std::size_t>(c.PictureIndex) < pics.size())
            img = pics[static_cast<std::size_t>(c.PictureIndex)];
        // Drawn takes precedence over the index. With Drawn {0, 5} and three pictures in the list,
        // only picture 0 is drawn onto the transparent image.
        if (!c.Drawn.empty()) {
            // The pictures drawn since the last clearing, one over the other.
            img = QImage(c.Width, c.Height, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            for (std::int32_t n : c.Drawn)
                if (n >= 0 && static_cast<std::size_t>(n) < pics.size())
                    p.drawImage(0, 0, pics[static_cast<std::size_t>(n)]);
        }
    }
    // Comparing addresses picks out the clock control. While the clock is drawn, its hands replace
    // any picture chosen above.
    if (&c == &panel.ClockImage && displayValues().ClockDrawn) {
        // Black hands of width 1 on the button face.
        img = QImage(c.Width, c.Height, QImage::Format_RGB32);
        img.fill(l->palette().color(QPalette::Button));
        QPainter p(&img);
        p.setPen(QPen(Qt::black, 1));
        for (const ClockHand& h : displayValues().ClockHands)
            p.drawLine(static_cast<int>(h.X0), static_cast<int>(h.Y0), static_cast<int>(h.X1), static_cast<int>(h.Y1));
    }
    if (&c == &panel.SignalLabel) {
        l->setText(QString::fromStdString(cp932ToUtf8(c.Caption)));
        l->setAlignment(Qt::AlignCenter);
    }
    if (!img.isNull()) {
        QPixmap pm = QPixmap::fromImage(img);
        // The bottom-left pixel sets the transparent colour, and every pixel of that colour is
        // masked out.
        if (c.Transparent) pm.setMask(pm.createMaskFromColor(img.pixelColor(0, img.height() - 1)));
        l->setPixmap(pm);
    }
    return l;
}

void PanelView::refresh(CabPanel& panel, std::uint32_t serial) {
    forEachPanelControl(panel, [&](PanelControl& c) {
        auto it = views_.find(&c);
        // Views are keyed by the control's address, so the model's controls must keep their
        // addresses from one refresh to the next.
        const bool shown = c.Exists && c.Parent == serial;
        // A control counts as a needle when its address falls between the first and last entries
        // of PanelMeters.
        const bool needle = &c >= &panel.PanelMeters[0] && &c <= &panel.PanelMeters.back();
        if (!shown) {
            // A hidden widget is kept, not deleted, so it can be shown again unchanged when its
            // control returns to this form.
            if (it != views_.end()) it->second->hide();
            return;
        }
        QWidget* w = it == views_.end() ? nullptr : it->second;
        // When the control's PictureIndex changes from 2 to 3, the stored "pic" no longer matches,
        // so the old widget is deleted and a new one is built.
        if (!w || w->property("rev").toUInt() != c.Revision || w->property("serial").toUInt() != c.Serial ||
            w->property("pic").toInt() != c.PictureIndex) {
            // On a control's first appearance w is null, and the delete does nothing.
            delete w;
            w = makeView(panel, c, needle);
            w->setObjectName(QString::fromStdString(c.Name));
            w->setProperty("rev", c.Revision);
            w->setProperty("serial", c.Serial);
            w->setProperty("pic", c.PictureIndex);
            views_[&c] = w;
        }
        // The angle is set on every refresh, even when the needle widget is kept.
        if (needle) setNeedleAngle(w, static_cast<int>(c.Angle));
        w->setGeometry(c.Left, c.Top, c.Width, c.Height);
        w->setVisible(c.Visible);
        // Raising each widget in walk order puts later controls above earlier ones.
        w->raise();
    });
}

}  // namespace rv
