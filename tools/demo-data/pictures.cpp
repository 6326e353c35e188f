/*
 * Draws the data set's raster pictures with QPainter into QImages, then copies each into a Picture
 * row by row as RGB bytes. Two canvases set the rules. KeyCanvas starts all magenta with smoothing
 * off, and its done() puts the key in the lower-left pixel, so only hard-edged pixels lie over the
 * key. Canvas starts in a solid fill with smoothing on, and its pictures are opaque. Each public
 * function builds one canvas, draws with its painter and returns done(), which ends the painter
 * before the image is read. lampCaptionShapes reuses the caption drawing of lampPicture and traces
 * its ink pixels into metafile rectangles, so the WMF and the raster lamp carry the same caption
 * pixels.
 */
#include "tools/demo-data/pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace rv::demo {
namespace {

QColor qc(Rgb c) { return QColor(c.r, c.g, c.b); }
const QColor kKeyQ(255, 0, 255);

// Converting to RGB888 gives three bytes per pixel in R, G, B order, which the x * 3 indexing
// relies on: pixel 1 is read from bytes 3..5. Scanlines can be padded, so each row is fetched on
// its own rather than as one flat buffer.
Picture toPicture(const QImage& src) {
    QImage img = src.convertToFormat(QImage::Format_RGB888);
    Picture p(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        const uchar* line = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) p.at(x, y) = {line[x * 3], line[x * 3 + 1], line[x * 3 + 2]};
    }
    return p;
}

// The size is set in pixels, so text matches the picture's pixel grid. Passing smooth as false
// selects NoAntialias, which keyed pictures need so that glyph edges hold only the ink colour.
QFont font(int px, bool bold = false, bool smooth = true) {
    QFont f("IPAGothic");
    f.setPixelSize(px);
    f.setBold(bold);
    f.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
    return f;
}

// A canvas for a picture whose key colour is transparent: no anti-aliasing.
struct KeyCanvas {
    QImage img;
    QPainter p;
    // The key fill comes before begin(), so every pixel that nothing draws on stays transparent.
    KeyCanvas(int w, int h) : img(w, h, QImage::Format_RGB32) {
        img.fill(kKeyQ);
        p.begin(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
    }
    // The lower-left pixel is the transparent colour, unless the picture is
    // drawn opaque all over.
    Picture done(bool keyed = true) {
        // The painter must end before the image is converted and read.
        p.end();
        // A keyed picture gets the key in its lower-left pixel even if drawing covered it. An
        // unkeyed one keeps that pixel as drawn.
        if (keyed) img.setPixelColor(0, img.height() - 1, kKeyQ);
        return toPicture(img);
    }
};

struct Canvas {
    QImage img;
    QPainter p;
    // The canvas is opaque all over, so smoothing is on: no edge can blend into a key.
    Canvas(int w, int h, QColor fill) : img(w, h, QImage::Format_RGB32) {
        img.fill(fill);
        p.begin(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
    }
    Picture done() {
        p.end();
        return toPicture(img);
    }
};

// The gauge centre is given in window coordinates and is shifted by kPanelX and kPanelY into the
// panel picture.
void dial(QPainter& p, const GaugePlan& g, QColor face, QColor ink, bool drawFace) {
    const double r = g.size / 2.0;
    QPointF c(g.cx - kPanelX, g.cy - kPanelY);
    if (drawFace) {
        p.setPen(QPen(QColor(30, 30, 30), 3));
        p.setBrush(face);
        p.drawEllipse(c, r, r);
    }
    // Ticks every tenth of the scale, labels every fifth tick.
    p.setPen(QPen(ink, 1.5));
    p.setFont(font(std::max(8, int(r / 6))));
    // For scales of 1000 and up the step is a tenth of maxValue, above 100 it is 20, otherwise 10.
    // For example, maxValue 1200 gives step 120 (11 ticks), and maxValue 160 gives step 20 (9
    // ticks).
    double step = g.maxValue >= 1000 ? g.maxValue / 10 : (g.maxValue > 100 ? 20 : 10);
    // The 1e-6 slack lets the tick at maxValue through when k * step rounds slightly above it.
    for (int k = 0; k * step <= g.maxValue + 1e-6; ++k) {
        double v = k * step;
        double deg = g.zeroAngle + v * g.scaleValue;  // clockwise from straight up
        double a = deg * std::numbers::pi / 180.0;
        // With y pointing down, (sin a, -cos a) points up at 0 degrees and right at 90, so angles
        // run clockwise.
        QPointF dir(std::sin(a), -std::cos(a));
        // Even ticks run inward from r-4 to r-11, odd ones only to r-7.
        p.drawLine(c + dir * (r - 4), c + dir * (r - (k % 2 == 0 ? 11 : 7)));
        // Labels go on even ticks only, and only on dials with a radius above 30.
        if (k % 2 == 0 && r > 30) {
            // Scales from 1000 up to 1499 are labelled in hundreds, so 1200 reads 12. Other scales
            // show the value itself, truncated to an int.
            QString label = QString::number(g.maxValue >= 1000 && g.maxValue < 1500 ? int(v / 100) : int(v));
            QRectF box(0, 0, 30, 14);
            box.moveCenter(c + dir * (r - 20));
            p.drawText(box, Qt::AlignCenter, label);
        }
    }
}

}  // namespace

Picture titlePicture(int index) {
    Canvas c(640, 480, QColor(0, 0, 0));
    QPainter& p = c.p;
    // Sky and sea, a different time of day for every picture.
    const int hue = (index * 37) % 360;
    // The hue steps by 37 degrees per index: index 1 gives 37, index 10 gives 10 after the wrap.
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 200));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 250));
    p.fillRect(0, 0, 640, 300, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((hue + 90) % 360, 110, 120));
    QPolygonF hills;
    hills << QPointF(0, 300);
    // The hill edge is sampled every 40 px along a sine whose phase shifts by 53 px per index,
    // giving 17 points between the two corners at y 300.
    for (int x = 0; x <= 640; x += 40) hills << QPointF(x, 230 + 30 * std::sin((x + index * 53) / 90.0));
    hills << QPointF(640, 300);
    p.drawPolygon(hills);
    p.fillRect(0, 300, 640, 180, QColor::fromHsv((hue + 120) % 360, 90, 90));
    // Rails running to the horizon.
    p.setBrush(QColor(120, 110, 100));
    p.drawPolygon(QPolygonF({QPointF(300, 300), QPointF(340, 300), QPointF(520, 480), QPointF(120, 480)}));
    p.setPen(QPen(QColor(220, 220, 230), 4));
    p.drawLine(QPointF(312, 300), QPointF(210, 480));
    p.drawLine(QPointF(328, 300), QPointF(430, 480));
    // A train front.
    const int tx = 90 + (index % 3) * 180;
    // The train's left edge, tx, is 90, 270 or 450 according to index mod 3.
    p.setPen(QPen(QColor(20, 20, 20), 2));
    p.setBrush(QColor::fromHsv((hue + 200) % 360, 160, 200));
    p.drawRoundedRect(tx, 150, 120, 130, 12, 12);
    p.setBrush(QColor(40, 60, 80));
    p.drawRect(tx + 15, 170, 90, 45);
    p.setBrush(QColor(255, 240, 180));
    p.drawEllipse(QPointF(tx + 25, 250), 8, 8);
    p.drawEllipse(QPointF(tx + 95, 250), 8, 8);
    p.setPen(QColor(255, 255, 255));
    p.setFont(font(56, true));
    p.drawText(QRect(0, 30, 640, 70), Qt::AlignCenter, "Railvane");
    p.setFont(font(20));
    p.drawText(QRect(0, 100, 640, 30), Qt::AlignCenter, QString::fromUtf8("デモデータ  No.%1").arg(index));
    return c.done();
}

Picture panelPicture(const VehiclePlan& v, bool tunnel) {
    const QColor body = tunnel ? QColor(52, 58, 66) : QColor(92, 104, 118);
    const QColor face = tunnel ? QColor(226, 222, 190) : QColor(240, 240, 236);
    Canvas c(kPanelW, kPanelH, body);
    QPainter& p = c.p;
    p.setPen(QPen(QColor(40, 44, 50), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(1, 1, kPanelW - 3, kPanelH - 3);
    // Dark lamps under the lit lamp pictures.
    const auto& lamps = lampDefs();
    // Only lamps the vehicle has get a dark base. Lamp y positions are in window coordinates, so
    // kPanelY is subtracted.
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        if (!hasLamp(v, i)) continue;
        auto [x, y0] = lampPosition(i);
        const int y = y0 - kPanelY;
        p.setPen(QPen(QColor(20, 20, 20), 1));
        p.setBrush(QColor(40, 40, 40));
        p.drawRoundedRect(x, y, kLampW - 1, kLampH - 1, 3, 3);
        p.setPen(QColor(120, 120, 120));
        p.setFont(font(10));
        p.drawText(QRect(x, y, kLampW, kLampH), Qt::AlignCenter, QString::fromUtf8(lamps[i].caption));
    }
    // Gauge faces: one per needle position (duplex gauges share a face).
    std::vector<std::pair<int, int>> drawn;
    // Gauges without a needle picture get no face. The drawn list keeps a second gauge at the same
    // centre from repainting the face over the first gauge's ticks.
    for (const auto& g : v.gauges) {
        if (g.picture.empty()) continue;
        bool first = true;
        for (auto [x, y] : drawn)
            if (x == g.cx && y == g.cy) first = false;
        if (first) {
            dial(p, g, face, QColor(20, 20, 20), true);
            drawn.push_back({g.cx, g.cy});
        }
    }
    // Gauge captions.
    p.setPen(QColor(230, 230, 230));
    p.setFont(font(11));
    // Takes a window-coordinate centre and size, and puts a 14 px high box just below the dial's
    // lower edge, at cy + size/2 - 2.
    auto caption = [&](int cx, int cy, int size, const char* text) {
        p.drawText(QRect(cx - size / 2 - kPanelX, cy + size / 2 - kPanelY - 2, size, 14), Qt::AlignCenter,
                   QString::fromUtf8(text));
    };
    caption(75, 345, 140, "速度計 km/h");
    caption(205, 340, 104, "MR 黒 / BC 赤");
    // Only brake types 1 and 0 get a third-gauge caption; other values leave it blank.
    if (v.brakeType == 1) caption(330, 330, 80, "SAP");
    if (v.brakeType == 0) caption(330, 330, 80, "BP 黒 / ER 赤");
    // The two small meters' captions appear only on non-diesel vehicles.
    if (!v.diesel) {
        p.setFont(font(9));
        caption(410, 385, 44, "電圧");
        caption(455, 385, 44, "電流");
    }
    // The stop-alert lamp's frame, and the clock face.
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(QColor(30, 30, 30));
    // The frame is one pixel larger on each side than the stop-alert lamp's area at 258, 291 in
    // the window.
    p.drawRect(258 - kPanelX - 1, 291 - kPanelY - 1, 36, 18);
    p.setBrush(face);
    p.setPen(QPen(QColor(30, 30, 30), 2));
    QPointF cc(v.clockX - kPanelX, v.clockY - kPanelY);
    p.drawEllipse(cc, 24, 24);
    p.setPen(QPen(QColor(30, 30, 30), 1.5));
    // Twelve hour marks 30 degrees apart, from radius 20 to 23 inside the face of radius 24.
    for (int h = 0; h < 12; ++h) {
        double a = h * std::numbers::pi / 6;
        QPointF d(std::sin(a), -std::cos(a));
        p.drawLine(cc + d * 20, cc + d * 23);
    }
    // Handle position windows.
    p.setBrush(QColor(20, 24, 20));
    p.setPen(QPen(QColor(15, 15, 15), 1));
    // Each window frame is one pixel larger than a kNotchW by kNotchH notch picture on every side,
    // so the picture sits inside it.
    for (int y : {kNotchPY, kNotchBY, kGearY}) p.drawRect(kNotchX - kPanelX - 1, y - kPanelY - 1, kNotchW + 1, kNotchH + 1);
    return c.done();
}

namespace {
// A lamp's caption as its picture carries it: black, bold, not smoothed.
constexpr Rgb kLampInk{10, 10, 10};
// The caption is centred on the kLampW-1 by kLampH-1 area, the same area the plate covers in
// lampPicture.
void lampCaption(QPainter& p, const LampDef& lamp) {
    p.setPen(qc(kLampInk));
    p.setFont(font(10, true, false));
    p.drawText(QRect(0, 0, kLampW - 1, kLampH - 1), Qt::AlignCenter, QString::fromUtf8(lamp.caption));
}
}  // namespace

// The caption is drawn on white with text smoothing off, so every pixel is either white or exactly
// the ink. Each row is then scanned left to right for runs of ink.
std::vector<MetaShape> lampCaptionShapes(const LampDef& lamp) {
    QImage img(kLampW, kLampH, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The painter is scoped so that it ends before the pixels are read.
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        lampCaption(p, lamp);
    }
    // qRgb carries a 0xFF alpha, as pixel() on an RGB32 image does, so the two compare equal. The
    // shape masks the alpha away to get 0x00RRGGBB.
    const QRgb ink = qRgb(kLampInk.r, kLampInk.g, kLampInk.b);
    std::vector<MetaShape> runs;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width();) {
            if (img.pixel(x, y) != ink) {
                ++x;
                continue;
            }
            // A run covers x to end-1. For example, ink at x 5, 6 and 7 gives end 8 and the
            // rectangle (5,y)-(7,y).
            int end = x;
            while (end < img.width() && img.pixel(end, y) == ink) ++end;
            // By its first and last pixel: the metafile renderer fills a
            // rectangle's right and bottom edges as well.
            runs.push_back({MetaShape::Kind::Rectangle, ink & 0xFFFFFFu, {{x, y}, {end - 1, y}}});
            // Scanning resumes just after the run, so each ink pixel lands in exactly one
            // rectangle.
            x = end;
        }
    return runs;
}

Picture lampPicture(const LampDef& lamp) {
    KeyCanvas c(kLampW, kLampH);
    c.p.setPen(QPen(QColor(20, 20, 20), 1));
    c.p.setBrush(QColor(lamp.r, lamp.g, lamp.b));
    // An opaque lamp fills the whole picture dark and frames an inset rectangle. Otherwise a
    // rounded plate sits over the key.
    if (lamp.opaque) {
        // The whole picture is lamp: a square lamp in a dark frame, no key colour.
        c.p.fillRect(0, 0, kLampW, kLampH, QColor(20, 20, 20));
        c.p.drawRect(1, 1, kLampW - 3, kLampH - 3);
    } else {
        c.p.drawRoundedRect(0, 0, kLampW - 2, kLampH - 2, 3, 3);
    }
    lampCaption(c.p, lamp);
    // Opaque lamps are returned unkeyed, so their lower-left pixel keeps the dark fill.
    return c.done(!lamp.opaque);
}

Picture needlePicture(int size, Rgb colour, int width) {
    KeyCanvas c(size, size);
    const double m = size / 2.0;
    // The needle points straight up from the centre. Its base, width px wide, lies 0.12*size below
    // the centre, and its 2 px tip lies 0.08*size from the top. With size 100 and width 6, the
    // base runs from (47,62) to (53,62) and the tip is at y 8.
    QPolygonF needle({QPointF(m - width / 2.0, m + size * 0.12), QPointF(m - 1, size * 0.08),
                      QPointF(m + 1, size * 0.08), QPointF(m + width / 2.0, m + size * 0.12)});
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(qc(colour));
    c.p.drawPolygon(needle);
    c.p.setBrush(QColor(30, 30, 30));
    c.p.drawEllipse(QPointF(m, m), width * 0.9, width * 0.9);
    return c.done();
}

Picture notchPicture(const VehiclePlan& v, char kind, int index) {
    KeyCanvas c(kNotchW, kNotchH);
    QString text;
    QColor colour(120, 255, 140);
    // In power notches, index 0 is the off label and index n reads Pn.
    if (kind == 'P') {
        text = index == 0 ? QString::fromUtf8("切") : QString("P%1").arg(index);
    } else if (kind == 'B') {
        colour = QColor(255, 190, 90);
        const int count = v.brakePictures();
        int notch = index;
        // With hold, index 1 is the hold label and later brake notches are numbered one lower, so
        // index 4 reads B3.
        if (v.hold) {
            if (index == 1) {
                text = QString::fromUtf8("抑速");
                colour = QColor(140, 220, 255);
            }
            notch = index - 1;
        }
        // Index 0 is release and the last picture, count-1, is emergency; everything else is named
        // by its notch.
        if (text.isEmpty()) {
            if (index == 0) {
                text = QString::fromUtf8("緩め");
                colour = QColor(200, 200, 200);
            } else if (index == count - 1) {
                text = QString::fromUtf8("非常");
                colour = QColor(255, 80, 70);
            } else if (v.brakeType == 0) {
                // notch is at least 1 here, because notch 0 only comes from index 0 or from index
                // 1 with hold, both labelled above. Notches above 3 reuse the third name.
                const char* names[] = {"", "運転", "重なり", "常用"};
                text = QString::fromUtf8(names[std::min(notch, 3)]);
            } else {
                text = QString("B%1").arg(notch);
            }
        }
    } else {
        colour = QColor(160, 200, 255);
        // Other kinds are gears: index 0 is a dash, 1 is the shift label, and index n from 2 up
        // reads direct n-1.
        if (!v.diesel) return c.done();  // electric trains have no gears: all key colour
        text = index == 0 ? QString::fromUtf8("－") : (index == 1 ? QString::fromUtf8("変速") : QString::fromUtf8("直結%1").arg(index - 1));
    }
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(QColor(10, 14, 10));
    // The dark box leaves the right column and the bottom row in the key colour.
    c.p.drawRect(0, 0, kNotchW - 1, kNotchH - 1);
    c.p.setPen(colour);
    c.p.setFont(font(18, true, false));
    c.p.drawText(QRect(0, 0, kNotchW, kNotchH), Qt::AlignCenter, text);
    return c.done();
}

Picture stopLinePicture(const VehiclePlan& v) {
    Canvas c(50, 50, QColor(250, 250, 250));
    c.p.setPen(QPen(QColor(200, 20, 20), 3));
    c.p.setBrush(QColor(255, 230, 40));
    c.p.drawRect(2, 2, 45, 45);
    c.p.setPen(QColor(10, 10, 10));
    c.p.setFont(font(11, true));
    c.p.drawText(QRect(0, 4, 50, 16), Qt::AlignCenter, QString::fromUtf8("停止"));
    c.p.setFont(font(22, true));
    c.p.drawText(QRect(0, 18, 50, 28), Qt::AlignCenter, QString::number(v.cars));
    return c.done();
}

Picture platePicture(const VehiclePlan& v) {
    KeyCanvas c(130, 18);
    c.p.setPen(QPen(QColor(200, 190, 120), 1));
    c.p.setBrush(QColor(30, 30, 34));
    // The plate covers 129 by 17 pixels with its pen, leaving the right column and bottom row of
    // the 130 by 18 canvas as key.
    c.p.drawRect(0, 0, 128, 16);
    c.p.setPen(QColor(220, 210, 150));
    c.p.setFont(font(11, false, false));
    c.p.drawText(QRect(0, 0, 129, 17), Qt::AlignCenter, QString::fromUtf8(v.label.c_str()));
    return c.done();
}

Picture signalPicture(int index) {
    // Lamps of each type, top to bottom, and which are lit for the picture.
    enum L { G, Y, R, Y2 };
    struct Look {
        int type;
        std::vector<QColor> lit;  // colours of the lamps from the top, dark ones black
    };
    const QColor g(60, 255, 120), y(255, 200, 40), r(255, 50, 40), w(230, 230, 230), off(35, 35, 35);
    const std::vector<std::vector<QColor>> looks = {
        {off, r},       {w, w},          {g, off},           // 0 type 0: red, other, green
        {off, r},       {y, off},        {off, off},         // 3 type 1: red, yellow; 5 placeholder
        {off, off, r},  {off, y, off},   {g, off, off},      // 6 type 2
        {off, off, off, r}, {off, y, off, off}, {g, y, off, off}, {g, off, off, off},  // 9 type 3
        {off, off, off, r}, {y, off, off, y}, {off, y, off, off}, {g, off, off, off},  // 13 type 4
        {off, off, off, off, r}, {y, off, off, y, off}, {off, y, off, off, off}, {g, y, off, off, off},
        {g, off, off, off, off},  // 17..21 type 5
    };
    Canvas c(50, 100, QColor(150, 190, 230));
    // index must lie in 0..21. The length of the chosen look is the number of lamps.
    const auto& look = looks[std::size_t(index)];
    const int n = int(look.size());
    // Five or more lamps get radius 7 so they still fit. For 4 lamps: r 8, step 19, housing height
    // 82 from y 8 to 90, and a 10 px pole below it. For 5 lamps the housing is 91 high and the
    // pole 1 px.
    const int lampR = n >= 5 ? 7 : 8;
    const int step = 2 * lampR + 3;
    const int h = n * step + 6;
    const int top = 8;
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(QColor(90, 90, 90));
    c.p.drawRect(23, top + h, 4, 100 - top - h);
    c.p.setBrush(QColor(20, 20, 20));
    c.p.drawRoundedRect(25 - lampR - 5, top, 2 * lampR + 10, h, 5, 5);
    for (int k = 0; k < n; ++k) {
        c.p.setBrush(look[std::size_t(k)]);
        // The lamp centres start 3 px plus one radius plus 1 below the top of the housing.
        c.p.drawEllipse(QPointF(25, top + 3 + lampR + k * step + 1), lampR, lampR);
    }
    // Index 5 alone carries a dash under its two dark lamps.
    if (index == 5) {
        c.p.setPen(QColor(30, 30, 30));
        c.p.setFont(font(10));
        c.p.drawText(QRect(0, 80, 50, 18), Qt::AlignCenter, "-");
    }
    return c.done();
}

Picture gradientBoard(bool up) {
    Canvas c(50, 50, QColor(245, 245, 240));
    c.p.setPen(QPen(QColor(20, 20, 20), 2));
    c.p.setBrush(Qt::NoBrush);
    c.p.drawRect(1, 1, 47, 47);
    c.p.setPen(QPen(QColor(20, 20, 20), 5));
    // An up board has a rising stroke with its label at the lower right; a down board has a
    // falling stroke with its label at the upper left.
    if (up)
        c.p.drawLine(8, 40, 42, 12);
    else
        c.p.drawLine(8, 12, 42, 40);
    c.p.setFont(font(11, true));
    c.p.setPen(QColor(20, 20, 20));
    c.p.drawText(QRect(2, up ? 30 : 2, 46, 18), up ? Qt::AlignRight : Qt::AlignLeft,
                 QString::fromUtf8(up ? "上" : "下"));
    return c.done();
}

Picture boardPicture(const std::string& kind) {
    Canvas c(100, 50, QColor(250, 250, 250));
    QPainter& p = c.p;
    p.setPen(QPen(QColor(20, 20, 20), 2));
    if (kind == "time") {
        p.setBrush(QColor(30, 80, 160));
        p.drawRect(2, 2, 95, 45);
        p.setPen(QColor(255, 255, 255));
        p.setFont(font(18, true));
        p.drawText(QRect(0, 0, 100, 50), Qt::AlignCenter, QString::fromUtf8("時間確認"));
    } else if (kind.rfind("limit", 0) == 0) {
        // A kind starting with limit shows the rest as the number, so limit45 shows 45. Any kind
        // not matched falls through to the tunnel board.
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(2, 2, 95, 45);
        p.setPen(QColor(20, 20, 20));
        p.setFont(font(12, true));
        p.drawText(QRect(4, 2, 40, 46), Qt::AlignCenter, QString::fromUtf8("制限"));
        p.setFont(font(30, true));
        p.drawText(QRect(40, 2, 58, 46), Qt::AlignCenter, QString::fromStdString(kind.substr(5)));
    } else if (kind == "whistle") {
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(2, 2, 95, 45);
        p.setPen(QColor(20, 20, 20));
        p.setFont(font(30, true));
        p.drawText(QRect(0, 0, 100, 50), Qt::AlignCenter, QString::fromUtf8("笛"));
    } else {
        p.setBrush(QColor(250, 220, 40));
        p.drawRect(2, 2, 95, 45);
        p.setPen(QColor(20, 20, 20));
        p.setFont(font(18, true));
        p.drawText(QRect(0, 0, 100, 50), Qt::AlignCenter, QString::fromUtf8("トンネル"));
    }
    return c.done();
}

namespace {
QString clock(int ticks) {
    // Ticks run at 30 per second: 108000 ticks is 3600 s, which reads 01:00:00. Hours are not
    // wrapped at 24.
    int s = ticks / 30;
    return QString::asprintf("%02d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
}
}  // namespace

Picture staffCard(const RoutePlan& r) {
    const int w = 160, h = r.staffHeight;
    // The card stands shown at the window's right edge, under the × button in
    // the bottom-right corner: right-aligned text ends short of the button's
    // column, so that no row is hidden wherever the card is scrolled to.
    const int textW = w - 12 - (640 - kCloseButtonX);
    // With kCloseButtonX at 600, textW would be 160 - 12 - 40 = 108.
    Canvas c(w, h, QColor(248, 246, 236));
    QPainter& p = c.p;
    p.setPen(QPen(QColor(30, 30, 30), 2));
    p.drawRect(1, 1, w - 3, h - 3);
    p.setFont(font(14, true));
    p.drawText(QRect(0, 6, w, 20), Qt::AlignCenter, QString::fromUtf8(r.lineName.c_str()));
    p.setFont(font(11));
    p.drawText(QRect(6, 28, w - 12, 16), Qt::AlignLeft, QString::fromUtf8("駅名"));
    p.drawText(QRect(6, 28, textW, 16), Qt::AlignRight, QString::fromUtf8("着 / 発"));
    p.drawLine(4, 46, w - 5, 46);
    // Rows are at least 40 px high. A card 400 high with 5 stations gives (400-60)/5 = 68.
    const int rowH = std::max(40, (h - 60) / int(r.stations.size()));
    int y = 52;
    for (std::size_t i = 0; i < r.stations.size(); ++i) {
        const auto& s = r.stations[i];
        p.setFont(font(14, true));
        p.drawText(QRect(6, y, w - 12, 18), Qt::AlignLeft, QString::fromUtf8(s.name.c_str()));
        QString times;
        // A passing stop shows its arrival time, the first station its departure and the last its
        // arrival; the others show both.
        if (s.kind == 1)
            times = QString::fromUtf8("通過 ") + clock(s.arrival);
        else if (i == 0)
            times = QString::fromUtf8("発 ") + clock(s.departure);
        else if (i + 1 == r.stations.size())
            times = QString::fromUtf8("着 ") + clock(s.arrival);
        else
            times = clock(s.arrival) + " / " + clock(s.departure);
        // Arrival and departure both to the second, in a font small enough to fit the card.
        QFont timeFont = font(12);
        // The time font shrinks one pixel at a time from 12 until the text fits textW, stopping at
        // 8 even if it still does not fit.
        while (QFontMetrics(timeFont).horizontalAdvance(times) > textW && timeFont.pixelSize() > 8)
            timeFont.setPixelSize(timeFont.pixelSize() - 1);
        p.setFont(timeFont);
        p.drawText(QRect(6, y + 18, textW, 16), Qt::AlignRight, times);
        y += rowH;
        // The separator uses a thin grey pen, then the dark pen is restored for the next row's
        // text.
        p.setPen(QPen(QColor(160, 160, 160), 1));
        p.drawLine(4, y - 4, w - 5, y - 4);
        p.setPen(QPen(QColor(30, 30, 30), 2));
    }
    return c.done();
}

Picture startPicture(const RoutePlan& r) {
    Canvas c(480, 240, QColor(20, 30, 50));
    QPainter& p = c.p;
    QLinearGradient g(0, 0, 0, 240);
    g.setColorAt(0, QColor(40, 70, 120));
    g.setColorAt(1, QColor(10, 15, 30));
    p.fillRect(0, 0, 480, 240, g);
    p.setPen(QColor(255, 255, 255));
    p.setFont(font(28, true));
    p.drawText(QRect(0, 40, 480, 40), Qt::AlignCenter, QString::fromUtf8(r.lineName.c_str()));
    p.setFont(font(16));
    // Uses the first and last stations, so the route needs at least one station.
    QString stops = QString::fromUtf8(r.stations.front().name.c_str()) + QString::fromUtf8(" → ") +
                    QString::fromUtf8(r.stations.back().name.c_str());
    p.drawText(QRect(0, 90, 480, 30), Qt::AlignCenter, stops);
    p.setFont(font(14));
    p.drawText(QRect(0, 150, 480, 30), Qt::AlignCenter,
               QString::fromUtf8("メニューの「開始」で運転を始めます"));
    p.drawText(QRect(0, 180, 480, 30), Qt::AlignCenter,
               QString::fromUtf8("発車 ") + clock(r.stations.front().departure));
    return c.done();
}

}  // namespace rv::demo
