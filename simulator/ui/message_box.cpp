#include "simulator/ui/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>

namespace rv {
namespace {

QPointer<QWidget>& homeWindow() {
    static QPointer<QWidget> window;
    return window;
}

// A box wide enough for its caption. A centred box stands in the middle of
// its parent, or of the screen without one: a window manager puts a window
// where it is asked to, while a hidden parent may never have been placed.
class Box : public QMessageBox {
public:
    Box(Icon icon, const QString& caption, const QString& text, QWidget* parent, bool centred)
        : QMessageBox(icon, caption, text, Ok, parent), centred_(centred) {
        // The window manager writes the caption in the title bar beside its
        // icon and buttons, which take about eight lines of the bold title
        // font; a box too narrow for all of them gets its caption cut short.
        // A row across the whole grid holds the box at least that wide
        // whenever it sizes itself to its text.
        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics title(bold);
        const int wide = title.horizontalAdvance(caption) + 8 * title.height();
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addItem(new QSpacerItem(wide, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                          grid->columnCount());
    }

protected:
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);  // sizes the box to its text
        if (!centred_) return;
        QRect area;
        if (parentWidget())
            area = parentWidget()->window()->frameGeometry();
        else if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
            area = s->availableGeometry();
        if (!area.isEmpty()) move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }

private:
    bool centred_;
};

void defaultBox(QWidget* parent, MessageKind kind, const QString& text) {
    const QString caption = QApplication::applicationName();
    const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                   : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                  : QMessageBox::Information;
    if (parent && parent->window()->isVisible()) {
        Box box(icon, caption, text, parent, false);
        box.exec();
        return;
    }
    // A hidden parent (a form still loading, a window not shown yet) would
    // put the box where that window was never placed: the box goes over the
    // program's main window while it shows, else over the screen.
    QWidget* home = homeWindow();
    if (home && !home->isVisible()) home = nullptr;
    Box box(icon, caption, text, home, true);
    box.exec();
}

MessageBoxHandler& handler() {
    static MessageBoxHandler h = defaultBox;
    return h;
}

}  // namespace

void showMessageBox(QWidget* parent, MessageKind kind, const QString& text) {
    handler()(parent, kind, text);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler h) {
    MessageBoxHandler old = std::move(handler());
    handler() = h ? std::move(h) : MessageBoxHandler(defaultBox);
    return old;
}

void setMessageBoxHome(QWidget* window) { homeWindow() = window; }

}  // namespace rv
