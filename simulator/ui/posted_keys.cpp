/*
 * Queues key input for a driving form as a custom event type, registered once. postChar() and
 * postKeyDown() post an event carrying either a character or a key with its shift state.
 * deliverPostedKey() recognises that type and calls the matching handler on the target, passing
 * local copies of the values.
 */
#include "simulator/ui/posted_keys.h"

#include <QCoreApplication>

namespace rv {
namespace {

QEvent::Type postedKeyType() {
    // Because the type is a function-local static, every post and every check uses the same
    // registered id.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class PostedKeyEvent : public QEvent {
public:
    PostedKeyEvent(bool isChar, char ch, VirtualKey key, ShiftState shift)
        : QEvent(postedKeyType()), IsChar(isChar), Char(ch), Key(key), Shift(shift) {}
    bool IsChar;
    char Char;
    VirtualKey Key;
    ShiftState Shift;
};

}  // namespace

void postChar(QObject* form, char ch) {
    // The key and shift fields are zero for a character. A null form posts nothing.
    if (form) QCoreApplication::postEvent(form, new PostedKeyEvent(true, ch, 0, 0));
}

void postKeyDown(QObject* form, VirtualKey key, ShiftState shift) {
    if (form) QCoreApplication::postEvent(form, new PostedKeyEvent(false, 0, key, shift));
}

bool deliverPostedKey(DrivingKeyTarget& target, QObject* sender, QEvent* event) {
    if (!event || event->type() != postedKeyType()) return false;
    auto* posted = static_cast<PostedKeyEvent*>(event);
    if (posted->IsChar) {
        // The handlers take the value by reference, so they receive a copy, and changes they make
        // never reach the event.
        char ch = posted->Char;
        target.AsciiDown(sender, ch);
    } else {
        VirtualKey key = posted->Key;
        target.keydowns(sender, key, posted->Shift);
    }
    // Returning true marks the event as consumed.
    return true;
}

}  // namespace rv
