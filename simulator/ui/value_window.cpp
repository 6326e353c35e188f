/*
 * Builds the value display window from a table of caption and value label pairs plus three
 * progress bars, and refreshes them from a ValueFigures set. The constructor registers the window
 * as the current one: instance returns it, and the destructor clears it. Labels are kept in a map
 * by object name, so showFigures and outside callers find them by name. Value labels without a
 * fixed width carry a rightEdge property, so each new text is laid out growing leftwards from that
 * edge. Key presses typed here are passed on to the current driving form.
 */
#include "simulator/ui/value_window.h"

#include <QFont>
#include <QKeyEvent>

#include "platform/text.h"

namespace rv {
namespace {

// A function-local static holding the registered window; each constructor overwrites it, so the
// last window made is the one returned.
ValueWindow*& current() {
    static ValueWindow* window = nullptr;
    return window;
}

// One table row: a caption label at (x, y) and its value label at (vx, vy) with its starting text,
// both registered under their names for lookup.
struct Row {
    const char* name;
    const char* caption;
    int x, y;
    const char* value;
    int vx, vy, width;  // width 0: sized to its text, right edge at vx
    const char* text;
};

// Shared right edge of the three rows with width 0, whose values stay right-aligned to it as their
// texts change length.
constexpr int kRightEdge = 588;

const Row kRows[] = {
    {"Label10", "Speed", 8, 16, "Label1", 144, 16, 84, "0 km/h"},
    {"Label15", "Accelaration", 8, 32, "Label6", 144, 32, 84, "0 km/h/s"},
    {"Label26", "Slope", 8, 56, "Label27", 144, 56, 84, "0 Permil"},
    {"Label22", "Wheel statement", 8, 79, "Label23", 152, 79, 77, "Normal"},
    {"Label16", "Power", 8, 96, "Label7", 152, 96, 76, "0 N"},
    {"Label24", "Resistance", 8, 112, "Label25", 152, 112, 76, "0 N"},
    {"Label17", "Adhesive coefficient", 8, 128, "Label8", 168, 128, 60, "0"},
    {"Label18", "Adhesive limit(P)", 8, 144, "Label9", 152, 144, 76, "0 N"},
    {"Label19", "Adhesive limit(B)", 8, 160, "Label20", 152, 160, 76, "0 N"},
    {"Label11", "BC Pressure", 248, 16, "Label2", 360, 16, 60, "0 kPa"},
    {"Label12", "SAP Pressure", 248, 32, "Label3", 360, 32, 60, "0 kPa"},
    {"Label13", "ER Pressure", 248, 48, "Label4", 360, 48, 60, "0 kPa"},
    {"Label14", "MR Pressure", 248, 64, "Label5", 360, 64, 60, "0 kPa"},
    {"Label28", "Frame", 440, 16, "Label30", 528, 16, 60, "0"},
    {"Label29", "Projected", 440, 32, "Label31", 528, 32, 60, "0 km/h"},
    {"Label36", "Next station", 440, 55, "Label37", kRightEdge, 55, 0, "0"},
    {"Label32", "Remain", 440, 72, "Label33", kRightEdge, 72, 0, "0"},
    {"Label34", "Total", 440, 88, "Label35", kRightEdge, 88, 0, "0"},
};

constexpr int kLabelHeight = 13;

}  // namespace

ValueWindow* ValueWindow::instance() { return current(); }

ValueWindow::~ValueWindow() {
    // Clears the registration only when it still points here, so destroying an older window leaves
    // a newer one registered.
    if (current() == this) current() = nullptr;
}

ValueWindow::ValueWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    current() = this;
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Value Display"));
    setFixedSize(604, 195);
    QFont font(QStringLiteral("System"));
    font.setPixelSize(12);
    setFont(font);
    move(188, 573);
    // Creates a label sized to its text and stores it in labels_ under its name; a repeated name
    // would replace the earlier map entry.
    auto make = [this](const char* name, const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QString::fromUtf8(name));
        l->move(x, y);
        l->adjustSize();
        labels_[name] = l;
        return l;
    };
    for (const Row& r : kRows) {
        make(r.name, r.caption, r.x, r.y);
        QLabel* v = make(r.value, r.text, r.vx, r.vy);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A fixed-width value gets a box starting at vx with right-aligned text; Speed, for
        // example, spans 144 to 228.
        if (r.width > 0) {
            v->setGeometry(r.vx, r.vy, r.width, kLabelHeight);
        } else {
            // For width 0, vx is the right edge: a text w pixels wide spans 588 - w to 588, and
            // showFigures reads the stored edge to keep it there.
            v->setProperty("rightEdge", r.vx);
            v->setGeometry(r.vx - v->width(), r.vy, v->width(), kLabelHeight);
        }
    }
    make("Label21", "Brake               0               Power", 248, 112);
    const int tops[3] = {130, 146, 162};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QProgressBar(this);
        b->setObjectName(QStringLiteral("ProgressBar%1").arg(i + 1));
        b->setGeometry(248, tops[i], 265, 9);
        // The bars share the range -kValueBarLimit..kValueBarLimit; the first starts in the middle
        // at 0, and the other two start at the bottom.
        b->setRange(-kValueBarLimit, kValueBarLimit);
        b->setTextVisible(false);
        b->setValue(i == 0 ? 0 : -kValueBarLimit);
        bars_[i] = b;
    }
}

QLabel* ValueWindow::label(const char* name) const {
    auto it = labels_.find(name);
    return it == labels_.end() ? nullptr : it->second;
}

// Bars are numbered 1 to 3, as in ProgressBar1..3; any other n gives null.
QProgressBar* ValueWindow::bar(int n) const { return n >= 1 && n <= 3 ? bars_[n - 1] : nullptr; }

void ValueWindow::showFigures(const ValueFigures& f) {
    // Each name here is created by the constructor from kRows, so label() finds every one of them.
    const std::pair<const char*, const std::string*> texts[] = {
        {"Label1", &f.Label1},   {"Label6", &f.Label6},   {"Label27", &f.Label27}, {"Label23", &f.Label23},
        {"Label7", &f.Label7},   {"Label25", &f.Label25}, {"Label8", &f.Label8},   {"Label9", &f.Label9},
        {"Label20", &f.Label20}, {"Label2", &f.Label2},   {"Label3", &f.Label3},   {"Label4", &f.Label4},
        {"Label5", &f.Label5},   {"Label30", &f.Label30}, {"Label31", &f.Label31}, {"Label37", &f.Label37},
        {"Label33", &f.Label33}, {"Label35", &f.Label35},
    };
    for (const auto& [name, text] : texts) {
        QLabel* l = label(name);
        const QString t = QString::fromStdString(*text);
        // An unchanged text is skipped, so ticks that repeat the same figures cause no new layout.
        if (l->text() == t) continue;
        l->setText(t);
        const QVariant edge = l->property("rightEdge");
        if (edge.isValid()) {
            // Resizes a right-edge label to the new text's size hint and moves its left side, so
            // its right side stays at the stored edge.
            const int w = l->sizeHint().width();
            l->setGeometry(edge.toInt() - w, l->y(), w, kLabelHeight);
        }
    }
    // The values are kept to the bars' range already.
    bars_[0]->setValue(f.ProgressBar1);
    bars_[1]->setValue(f.ProgressBar2);
    bars_[2]->setValue(f.ProgressBar3);
}

void ValueWindow::showCaption(const std::string& cp932) {
    // An empty caption keeps the current title; any other caption is converted from CP932 to UTF-8
    // first.
    if (!cp932.empty()) setWindowTitle(QString::fromStdString(cp932ToUtf8(cp932)));
}

void ValueWindow::keydowns(QObject*, VirtualKey& key, ShiftState shift) {
    if (DrivingKeyTarget* form = currentDrivingForm()) form->keydowns(this, key, shift);
}

void ValueWindow::asciidowns(QObject*, char& key) {
    if (DrivingKeyTarget* form = currentDrivingForm()) form->AsciiDown(this, key);
}

void ValueWindow::keyPressEvent(QKeyEvent* event) {
    // Wraps both handlers so deliverKeyPress can call whichever fits the key; if it reports the
    // press was not delivered, the base QWidget handling runs.
    KeyHandlers forward([this](QObject* sender, VirtualKey& key, ShiftState shift) { keydowns(sender, key, shift); },
                        [this](QObject* sender, char& key) { asciidowns(sender, key); });
    if (!deliverKeyPress(forward, this, *event)) QWidget::keyPressEvent(event);
}

}  // namespace rv
