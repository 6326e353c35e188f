/*
 * Tracks which driving form takes keys, and turns Qt key events into the virtual key, shift flags
 * and typed character that a DrivingKeyTarget expects. deliverKeyPress runs keydowns and then
 * AsciiDown, and reports whether either handler took its key by setting it to zero.
 */
#include "simulator/ui/driving_keys.h"

#include <QKeyEvent>

namespace rv {
namespace {

// Main thread only. The form's constructor sets it and its destructor clears it.
DrivingKeyTarget* g_current = nullptr;

}  // namespace

DrivingKeyTarget* currentDrivingForm() { return g_current; }
void setCurrentDrivingForm(DrivingKeyTarget* form) { g_current = form; }
void clearCurrentDrivingForm(DrivingKeyTarget* form) {
    // An older form destroyed after a newer one was set leaves the newer one in place.
    if (g_current == form) g_current = nullptr;
}

VirtualKey virtualKeyOf(const QKeyEvent& event) {
    const int k = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return static_cast<VirtualKey>((keypad ? 0x60 : 0x30) + (k - Qt::Key_0));
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<VirtualKey>(0x41 + (k - Qt::Key_A));
    // F1 maps to 0x70, so F12 gives 0x7B.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<VirtualKey>(0x70 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Asterisk: return keypad ? 0x6A : 0xBA;  // "*" shares the ":" key
    // Off the keypad, plus gives the same code as semicolon below.
    case Qt::Key_Plus: return keypad ? 0x6B : 0xBB;
    case Qt::Key_Minus: return keypad ? 0x6D : 0xBD;
    case Qt::Key_Period: return keypad ? 0x6E : 0xBE;
    case Qt::Key_Slash: return keypad ? 0x6F : 0xBF;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Semicolon: return 0xBB;
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_At: return 0xC0;
    case Qt::Key_BracketLeft: return 0xDB;
    case Qt::Key_Backslash: return 0xDC;
    case Qt::Key_BracketRight: return 0xDD;
    case Qt::Key_AsciiCircum: return 0xDE;
    default: return 0;
    }
}

ShiftState shiftStateOf(const QKeyEvent& event) {
    ShiftState s = 0;
    const auto m = event.modifiers();
    if (m & Qt::ShiftModifier) s |= kShift;
    if (m & Qt::AltModifier) s |= kAlt;
    if (m & Qt::ControlModifier) s |= kCtrl;
    return s;
}

char typedCharOf(const QKeyEvent& event) {
    const QString text = event.text();
    // Only a single UTF-16 unit below 0x80 counts, so an accented letter or a two-character text
    // types nothing.
    if (text.size() != 1 || text[0].unicode() >= 0x80) return 0;
    return static_cast<char>(text[0].unicode());
}

bool deliverKeyPress(DrivingKeyTarget& target, QObject* sender, const QKeyEvent& event) {
    const VirtualKey vk = virtualKeyOf(event);
    VirtualKey key = vk;
    target.keydowns(sender, key, shiftStateOf(event));
    // A key with no virtual key never counts as taken, even though it is already 0.
    bool taken = vk != 0 && key == 0;
    // The character follows its key-down whatever the key-down handler did.
    if (char c = typedCharOf(event)) {
        target.AsciiDown(sender, c);
        // A character handler that sets its character to zero also marks the press as taken.
        taken = taken || c == 0;
    }
    return taken;
}

}  // namespace rv
