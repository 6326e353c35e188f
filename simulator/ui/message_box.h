#pragma once
// Modal message boxes of the forms, through one replaceable handler so that
// tests can take the texts instead of blocking on a window.
#include <QString>
#include <functional>

class QWidget;

namespace rv {

enum class MessageKind { Error, Warning, Information };

using MessageBoxHandler =
    std::function<void(QWidget* parent, MessageKind kind, const QString& text)>;

// Shows a modal box with the text (the default handler uses QMessageBox).
void showMessageBox(QWidget* parent, MessageKind kind, const QString& text);

// The window a box goes over when its parent's window is hidden (the title
// menu); while that is hidden too, the box stands in the middle of the screen.
void setMessageBoxHome(QWidget* window);

// Replaces the handler; an empty one restores the default. Returns the old one.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

}  // namespace rv
