// The demo cab as a driver reads it: every needle stands out from the dial it
// sweeps, on the day panel and on the tunnel panel; no opaque picture shows
// the transparent key colour; and every row of every staff card shows whole
// beside the driving form's × button, in each place the card takes.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "tests/support/demo_data_set.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/cab/key_controls.h"
#include "simulator/core/drive_pictures.h"
#include "simulator/core/drive_session.h"
#include "simulator/core/drive_state.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/message_box.h"
#include "simulator/ui/picture_button.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/headless_drive.h"
#include "tools/demo-data/pictures.h"
#include "tools/demo-data/vehicles.h"

namespace {

using namespace rvtest::demo;

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// Contrast ratio of two luminances, 1 (none) to 21 (black on white).
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A picture as the panel loads it (metafiles included).
QImage pictureOf(const std::string& cp932Name) {
    QImage img;
    if (!rv::readPanelPicture(cp932Name, false, img)) return {};
    return img.convertToFormat(QImage::Format_RGB32);
}

// Every vehicle of the title menu once, with a route it drives.
std::vector<rv::TitleChoice> everyVehicle() {
    std::vector<rv::TitleChoice> out;
    std::set<std::string> seen;
    for (int route = 0; route < 4; ++route)
        for (bool alternate : {false, true}) {
            rv::TitleChoice c = rv::titleChoiceFor(route, alternate);
            if (seen.insert(c.VehicleFileName).second) out.push_back(c);
        }
    return out;
}

// The contrast a needle must have against the dial it sweeps: 4.5:1, what
// text needs to read at a glance (a light needle on a light face has about 1.1).
constexpr double kNeedleContrast = 4.5;

// What the driver sees of a needle over a dial: the luminance of its shaft
// (the hub and the key colour left out) and of the panel pixels the shaft
// covers at every angle of its scale, each as a median.
struct NeedleLook {
    double needle = 0, dial = 0;
};

NeedleLook lookOf(const QImage& needle, const rv::PanelControl& control, const rv::Meter& meter, double maxValue,
                  const QImage& panel, int panelX, int panelY) {
    NeedleLook out;
    const QRgb key = needle.pixel(0, needle.height() - 1);
    const double s = needle.width();
    struct Px {
        double dx, dy;
    };
    std::vector<Px> shaft;
    std::vector<double> own;
    for (int y = 0; y < needle.height(); ++y)
        for (int x = 0; x < needle.width(); ++x) {
            const QRgb c = needle.pixel(x, y);
            const double dx = x + 0.5 - s / 2, dy = y + 0.5 - needle.height() / 2.0;
            if (c == key || std::hypot(dx, dy) < 0.2 * s) continue;
            shaft.push_back({dx, dy});
            own.push_back(luminance(c));
        }
    out.needle = median(own);
    // The picture turns clockwise about its centre, which is the control's centre.
    const double cx = control.Left + control.Width / 2.0, cy = control.Top + control.Height / 2.0;
    std::vector<double> under;
    for (int k = 0; k <= 40; ++k) {
        const double value = maxValue * k / 40;
        const double a = (double(meter.ZeroAngle) + value * double(meter.Scale)) * std::numbers::pi / 180;
        for (const Px& p : shaft) {
            const int x = int(std::floor(cx + p.dx * std::cos(a) - p.dy * std::sin(a))) - panelX;
            const int y = int(std::floor(cy + p.dx * std::sin(a) + p.dy * std::cos(a))) - panelY;
            if (panel.valid(x, y)) under.push_back(luminance(panel.pixel(x, y)));
        }
    }
    out.dial = median(under);
    return out;
}

TEST(DemoCab, EveryNeedleStandsOutFromTheDialItSweepsOnBothPanels) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    const auto plans = planVehicles();
    for (const rv::TitleChoice& choice : everyVehicle()) {
        SCOPED_TRACE(choice.VehicleFileName);
        rvtest::HeadlessDrive d(choice.VehicleFileName, choice.RouteFileName);
        const rv::CabPanel& panel = d.panel();
        const auto plan = std::find_if(plans.begin(), plans.end(), [&](const VehiclePlan& v) {
            return v.file == choice.VehicleFileName;
        });
        ASSERT_NE(plan, plans.end());
        int needles = 0;
        for (int k = 0; k < rv::PanelMeterSlotCount; ++k) {
            const rv::PanelControl& c = panel.PanelMeters[std::size_t(k)];
            if (!c.Exists) continue;
            ++needles;
            SCOPED_TRACE(c.Name);
            const QImage needle = pictureOf(c.PictureFile);
            ASSERT_FALSE(needle.isNull());
            for (int p : {rv::LampPanel, rv::LampPanel2}) {
                const rv::PanelControl& dial = panel.PanelLamps[std::size_t(p)];
                SCOPED_TRACE(dial.Name);
                const QImage face = pictureOf(dial.PictureFile);
                ASSERT_FALSE(face.isNull());
                const NeedleLook look = lookOf(needle, c, d.vehicle().PanelMeters[std::size_t(k)],
                                               plan->gauges[std::size_t(k)].maxValue, face, dial.Left, dial.Top);
                EXPECT_GE(contrast(look.needle, look.dial), kNeedleContrast)
                    << "needle luminance " << look.needle << " on a dial of " << look.dial;
            }
        }
        EXPECT_GE(needles, 3) << "speed, brake cylinder and main reservoir at least";
    }
}

// The key colour, or a blend of it with what a picture draws beside it: a
// strong magenta, where red and blue stand well above green and close to
// each other.
bool keyish(QRgb c) { return std::min(qRed(c), qBlue(c)) - qGreen(c) >= 64 && std::abs(qRed(c) - qBlue(c)) <= 64; }

// The pixels of a picture the panel shows that are keyish: all of them on an
// opaque control; on a transparent one, those that neither are its key (the
// lower-left pixel) nor are left clear by the picture itself.
int keyishShown(const QImage& img, bool transparent) {
    const QRgb key = img.pixel(0, img.height() - 1);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qAlpha(c) == 0 || (transparent && c == key)) continue;
            if (keyish(c)) ++n;
        }
    return n;
}

// The image lists and the controls that draw them.
struct ListedControl {
    rv::PanelControl rv::CabPanel::*control;
    rv::ImageListId list;
};
const ListedControl kListed[] = {
    {&rv::CabPanel::Lamp_P, rv::ImageListId::NotchImageP},
    {&rv::CabPanel::Lamp_B, rv::ImageListId::NotchImageB},
    {&rv::CabPanel::Lamp_Gear, rv::ImageListId::GearImageList},
    {&rv::CabPanel::SignalImage, rv::ImageListId::SignalImageList},
    {&rv::CabPanel::SpeedLimitImage, rv::ImageListId::OtherImageList},
    {&rv::CabPanel::stop, rv::ImageListId::SignImageList},
};

// Lamps whose transparency the load leaves as it is (the air lamp, the speed
// pattern's lamps) are drawn opaque, like the panels and the staff card: the
// key colour must not show in them anywhere. In a picture shown transparent,
// only its key may be the key colour: an edge blended into it (a smoothed
// metafile over the key) would show as a magenta seam. Every picture of every
// train and its route, the image lists' included; and the panel as the
// driving form shows it, with its lamps out and lit.
TEST(DemoCab, NoPictureShowsTheKeyColourOrASeamOfIt) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    std::set<std::string> checked;
    for (const rv::TitleChoice& choice : everyVehicle()) {
        SCOPED_TRACE(choice.VehicleFileName);
        rvtest::HeadlessDrive d(choice.VehicleFileName, choice.RouteFileName);
        ASSERT_TRUE(d.panel().PanelLamps[rv::LampAir].Exists);
        EXPECT_FALSE(d.panel().PanelLamps[rv::LampAir].Transparent);
        rv::forEachPanelControl(d.panel(), [&](rv::PanelControl& c) {
            // A control of an earlier drive that this one does not take stays on that drive's form.
            if (!c.Exists || c.Parent != d.session().formSerial() || c.PictureFile.empty()) return;
            SCOPED_TRACE(c.Name + " " + c.PictureFile);
            if (!c.Transparent) checked.insert(c.Name);
            QImage img;
            ASSERT_TRUE(rv::readPanelPicture(c.PictureFile, false, img));
            EXPECT_EQ(keyishShown(img, c.Transparent), 0);
        });
        for (const ListedControl& l : kListed) {
            const rv::PanelControl& c = d.panel().*l.control;
            const auto& pictures = d.pictures().list(l.list);
            for (std::size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(keyishShown(pictures[i], c.Transparent), 0) << c.Name << " picture " << i;
        }
    }
    for (const char* name : {"Panel", "Panel2", "Lamp_Air", "Lamp_Atsp1", "Lamp_Atsp2"})
        EXPECT_TRUE(checked.count(name)) << name << " was not looked at";

    std::vector<QString> shown;
    auto old = rv::setMessageBoxHandler([&](QWidget*, rv::MessageKind, const QString& t) { shown.push_back(t); });
    for (const rv::TitleChoice& choice : everyVehicle()) {
        SCOPED_TRACE(choice.VehicleFileName);
        rv::titleChoice() = choice;
        auto form = std::make_unique<rv::DrivingForm>();
        form->FormCreate();
        form->show();
        const auto seams = [&] {
            const QImage shot = form->centralWidget()->grab().toImage();
            int n = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) n += keyish(shot.pixel(x, y));
            return n;
        };
        EXPECT_EQ(seams(), 0) << "with the lamps as the load leaves them";
        for (rv::PanelControl& c : rv::cabPanel().PanelLamps)
            if (c.Exists && !c.PictureFile.empty()) c.Visible = true;
        for (rv::PanelControl& c : rv::cabPanel().OtherPanelImages)
            if (c.Exists) c.Visible = true;
        form->refreshPanel();
        EXPECT_EQ(seams(), 0) << "with every lamp lit";
        form->close();
    }
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].toStdString());
    rv::setMessageBoxHandler(old);
}

// A BMP of the demo data saved again as today's editors save it: 32 bits with
// an alpha mask whose alpha runs through 0, partial values and 255
// (ImageMagick's 124-byte header), or 24 bits with the 56-byte header of
// Photoshop's advanced modes.
std::string resaved(const fs::path& file, bool alpha) {
    const QImage img(QString::fromStdString(file.string()), "bmp");
    rv::test::BmpSpec s;
    s.width = img.width();
    s.height = img.height();
    s.bits = alpha ? 32 : 24;
    s.biSize = alpha ? 124 : 56;
    if (alpha) {
        s.biCompression = 3;
        s.masks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
    }
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            s.pixels.push_back((img.pixel(x, y) & 0xFFFFFFu) | (alpha ? std::uint32_t((x * 37 + y * 11) % 256) << 24 : 0));
    const auto bytes = rv::test::buildBmp(s);
    return std::string(bytes.begin(), bytes.end());
}

// The driving form's panel of route 2 with every lamp lit.
QImage litPanel() {
    rv::titleChoice() = rv::titleChoiceFor(1, false);
    auto form = std::make_unique<rv::DrivingForm>();
    form->FormCreate();
    form->show();
    for (rv::PanelControl& c : rv::cabPanel().PanelLamps)
        if (c.Exists && !c.PictureFile.empty()) c.Visible = true;
    form->refreshPanel();
    QImage shot = form->centralWidget()->grab().toImage();
    form->close();
    return shot;
}

// The panels, lamps, needles, notch pictures and staff card of route 2, saved
// again with an alpha channel or a 56-byte header, draw the same panel as the
// 24-bit originals, to the pixel.
TEST(DemoCab, PicturesSavedWithAlphaOrANewerHeaderDrawTheSamePanel) {
    REQUIRE_SET();
    std::vector<QString> shown;
    auto old = rv::setMessageBoxHandler([&](QWidget*, rv::MessageKind, const QString& t) { shown.push_back(t); });
    QImage original;
    {
        rvtest::ScopedCwd cwd(generated().root());
        original = litPanel();
    }
    rvtest::TempDir dir;
    for (const auto& e : fs::directory_iterator(generated().root()))
        if (e.path().filename() != "panel" && e.path().filename() != "route")
            fs::create_symlink(e.path(), dir.path() / e.path().filename());
    int alpha = 0, header = 0;
    for (const char* top : {"panel", "route"}) {
        fs::copy(generated().root() / top, dir.path() / top, fs::copy_options::recursive);
        for (const fs::path& f : filesUnder(dir.path() / top, ".bmp")) {
            // Needles go through their own intake, which takes no alpha mask.
            const bool needle = f.filename().string().rfind("needle", 0) == 0;
            const bool withAlpha = !needle && (alpha + header) % 2 == 0;
            const std::string bytes = resaved(f, withAlpha);
            std::ofstream(f, std::ios::binary | std::ios::trunc) << bytes;
            ++(withAlpha ? alpha : header);
        }
    }
    EXPECT_GT(alpha, 20);
    EXPECT_GT(header, 20);
    rvtest::ScopedCwd cwd(dir.path());
    const QImage again = litPanel();
    ASSERT_EQ(again.size(), original.size());
    int differ = 0;
    for (int y = 0; y < again.height(); ++y)
        for (int x = 0; x < again.width(); ++x) differ += again.pixel(x, y) != original.pixel(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].toStdString());
    rv::setMessageBoxHandler(old);
}

// Text in a card picture: pixels near the ink's black (the grey rules between
// the rows are lighter), except the card's own frame along its edges.
int inkUnder(const QImage& card, QRect r) {
    const QRect inner = card.rect().adjusted(5, 5, -5, -5);
    r = r.intersected(inner);
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (luminance(card.pixel(x, y)) < 0.2) ++ink;
    return ink;
}

TEST(DemoCab, EveryRowOfEachStaffCardShowsBesideTheCloseButton) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    std::vector<QString> shown;
    auto old = rv::setMessageBoxHandler([&](QWidget*, rv::MessageKind, const QString& t) { shown.push_back(t); });
    for (int route = 0; route < 4; ++route) {
        SCOPED_TRACE(route);
        rv::titleChoice() = rv::titleChoiceFor(route, false);
        auto form = std::make_unique<rv::DrivingForm>();
        form->FormCreate();
        form->show();
        const rv::PanelControl& card = rv::cabPanel().StaffImage;
        ASSERT_TRUE(card.Exists);
        const QImage picture = pictureOf(card.PictureFile);
        ASSERT_EQ(picture.width(), card.Width);
        const QRect button = form->back->geometry();
        auto slideIn = [&] {
            for (int i = 0; i < 20 && card.Left > 640 - card.Width; ++i) form->Timer1Timer();
            ASSERT_EQ(card.Left, 640 - card.Width);
        };
        // F1 brings the card in at the top; a card taller than the window
        // shows its lower part after F3.
        form->session().pressKey(rv::kVkF1, 0);
        slideIn();
        std::vector<int> tops = {card.Top};
        if (card.Height > 440) {
            form->session().pressKey(static_cast<std::uint16_t>(rv::kVkF1 + 2), 0);
            form->Timer1Timer();
            tops.push_back(card.Top);
            EXPECT_EQ(card.Top, 440 - card.Height);
        }
        for (int top : tops) {
            SCOPED_TRACE(top);
            const QRect hidden = button.translated(-card.Left, -top);
            EXPECT_EQ(inkUnder(picture, hidden), 0) << "the × button hides part of a row";
            // The rest of the card shows inside the client area.
            const QRect client = QRect(0, 0, 640, 440).translated(-card.Left, -top);
            EXPECT_TRUE(client.intersects(picture.rect()));
        }
        form->close();
    }
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].toStdString());
    rv::setMessageBoxHandler(old);
}

}  // namespace
