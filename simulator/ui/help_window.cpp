/*
 * Shows the operating instructions from a help file in a read-only memo, taking the window caption
 * from the file's first line and passing every key typed in the memo on to the current driving
 * form. The constructor registers the window in a shared static pointer, builds the memo, and then
 * calls create(), which fills the memo. An event filter on the memo catches key presses and routes
 * them through keydowns() and asciidown() to whatever driving form is current, so keys reach the
 * drive while this window has the focus.
 */
#include "simulator/ui/help_window.h"

#include <QFont>
#include <QKeyEvent>

#include "platform/text.h"
#include "simulator/core/files/text_file.h"
#include "simulator/ui/message_box.h"

namespace rv {
namespace {

// The help file is CP932 text, so it goes through UTF-8 before it becomes a QString.
QString fromCp932(const std::string& bytes) {
    return QString::fromStdString(cp932ToUtf8(bytes));
}

// The Japanese font that stands in for "FixedSys".
QFont helpFont() {
    QFont f(QStringLiteral("IPAGothic"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(16);
    return f;
}


// The pointer is returned by reference so that the constructor and the destructor can both write
// it, and instance() can read it.
HelpWindow*& current() {
    static HelpWindow* window = nullptr;
    return window;
}

}  // namespace

HelpWindow* HelpWindow::instance() { return current(); }

HelpWindow::~HelpWindow() {
    // The pointer is cleared only while it still names this window; a window made later that took
    // the slot stays registered.
    if (current() == this) current() = nullptr;
}

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    // The last window constructed becomes the one instance() returns.
    current() = this;
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Help"));
    setFixedSize(227, 331);
    setFont(helpFont());

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The memo is 2 pixels smaller than the fixed window on each axis, which leaves a thin strip
    // at the right and bottom.
    Memo1->setGeometry(0, 0, 225, 329);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the filter on the memo, key presses reach eventFilter() before the memo handles them.
    Memo1->installEventFilter(this);

    // create() must run after Memo1 exists, because it appends the file's lines to it.
    create();
}

void HelpWindow::create() {
    constexpr const char* kHelpFile = "operation.dat";
    std::string bytes;
    try {
        bytes = readFileBytes(kHelpFile);
    } catch (const FileReadError& e) {
        // The error's own text, and which file it is about.
        showMessageBox(this, MessageKind::Error, QString::fromUtf8(e.what()) + QStringLiteral(": ") + kHelpFile);
        return;
    }
    LineReader lines(std::move(bytes), kHelpFile);
    setWindowTitle(fromCp932(lines.readLine()));
    std::string line;
    while (!lines.eof()) {
        lines.readLine(line);
        // Each remaining line becomes its own paragraph in the memo.
        Memo1->appendPlainText(fromCp932(line));
    }
    // appendPlainText leaves the cursor at the end, so moving it back to the start shows the top
    // of the instructions.
    Memo1->moveCursor(QTextCursor::Start);
}

void HelpWindow::keydowns(QObject*, VirtualKey& key, ShiftState shift) {
    if (DrivingKeyTarget* form = currentDrivingForm()) form->keydowns(this, key, shift);
}

void HelpWindow::asciidown(QObject*, char& key) {
    if (DrivingKeyTarget* form = currentDrivingForm()) form->AsciiDown(this, key);
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        KeyHandlers forward(
            [this](QObject* sender, VirtualKey& key, ShiftState shift) { keydowns(sender, key, shift); },
            [this](QObject* sender, char& key) { asciidown(sender, key); });
        // When deliverKeyPress reports that it handled the key, the memo never sees it. Otherwise
        // the base filter returns false and the memo handles the key as usual.
        if (deliverKeyPress(forward, Memo1, *static_cast<QKeyEvent*>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace rv
