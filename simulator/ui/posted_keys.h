#pragma once
// Keys posted to a driving form's window: they wait in the event queue and
// reach its key handlers later, as typed keys do. A posted character goes to
// the character handler alone; a posted key-down to the key-down handler
// alone. Posts to a form that is gone are dropped with it.
#include <QEvent>

#include "simulator/ui/driving_keys.h"

class QObject;

namespace rv {

void postChar(QObject* form, char ch);
void postKeyDown(QObject* form, VirtualKey key, ShiftState shift);

// For the form's event(): hands a posted key to the target's handler;
// false for any other event.
bool deliverPostedKey(DrivingKeyTarget& target, QObject* sender, QEvent* event);

}  // namespace rv
