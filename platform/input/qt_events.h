#pragma once
// Keeps the input state table (platform/dinput.h) up to date from the Qt
// application's key, mouse and application-state events.
#include <QtGlobal>

class QKeyEvent;

namespace rv::di {

// Installs the event filter on the running application once; does nothing
// without an application.
void installInputEventFilter();

// The PC scan code of a key event, or 0 for a key without one. Uses the
// native scan code on the X11 and Wayland platforms, else the Qt key (with
// the keypad modifier telling the numeric pad apart).
int scanCodeOf(const QKeyEvent& event);
// The scan code of a Qt key alone, or 0.
int scanCodeOfKey(int qtKey, bool keypad);
// The scan code of a Linux input key code (the native code less 8), or 0.
int scanCodeOfLinuxKey(int code);

}  // namespace rv::di
