#include "simulator/ui/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace rv {
namespace {

void defaultBox(QWidget* parent, MessageKind kind, const QString& text) {
    const QString caption = QApplication::applicationName();
    switch (kind) {
    case MessageKind::Error: QMessageBox::critical(parent, caption, text); break;
    case MessageKind::Warning: QMessageBox::warning(parent, caption, text); break;
    case MessageKind::Information: QMessageBox::information(parent, caption, text); break;
    }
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

}  // namespace rv
