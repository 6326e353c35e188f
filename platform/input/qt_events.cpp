/*
 * Feeds the shared input state table from Qt events and maps keys to keyboard scan codes.
 * installInputEventFilter puts one InputEventFilter on the application object, so it sees events
 * before their receivers. Key presses and releases become key state; mouse moves, buttons and
 * wheel turns become relative motion and button bytes; activation changes set the table's active
 * flag. Scan codes come from the native key code on xcb and Wayland, else from Qt's key value and
 * the keypad modifier.
 */
#include "platform/input/qt_events.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include "platform/dinput.h"

namespace rv::di {
namespace {

class InputEventFilter : public QObject {
public:
    // Returns false in every case, so each event still reaches its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        InputStateTable& t = inputStateTable();
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                // A key event travels from the window through its widgets;
                // setting the same key again changes nothing.
                auto* k = static_cast<QKeyEvent*>(event);
                // Auto-repeats are skipped: a key stays down from its first press to its release.
                if (k->isAutoRepeat()) break;
                t.setKey(scanCodeOf(*k), event->type() == QEvent::KeyPress);
                break;
            }
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::Wheel:
                // Counted once, where the event first arrives: at its window.
                if (watched->isWindowType()) mouseEvent(event);
                break;
            case QEvent::ApplicationStateChange:
                // Any state other than active clears held keys and buttons in the table.
                t.setActive(static_cast<QApplicationStateChangeEvent*>(event)->applicationState() ==
                            Qt::ApplicationActive);
                break;
            default: break;
        }
        return false;
    }

private:
    void mouseEvent(QEvent* event) {
        InputStateTable& t = inputStateTable();
        if (event->type() == QEvent::Wheel) {
            // Only the vertical angle delta counts, in Qt's eighths of a degree.
            t.addMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
            return;
        }
        auto* m = static_cast<QMouseEvent*>(event);
        // The global position is used because successive events can arrive at different windows
        // with their own local coordinates. The first event only sets the reference point, so no
        // jump from the origin is added.
        const QPoint p = m->globalPosition().toPoint();
        if (havePos_) t.addMouseMotion(p.x() - lastPos_.x(), p.y() - lastPos_.y());
        lastPos_ = p;
        havePos_ = true;
        // Indices 0 to 3 are left, right, middle and back. Every mouse event rewrites all four
        // from the current button mask, so a press or release missed elsewhere is corrected by the
        // next event.
        static const Qt::MouseButton buttons[4] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton,
                                                   Qt::BackButton};
        for (int i = 0; i < 4; ++i) t.setMouseButton(i, (m->buttons() & buttons[i]) != 0);
    }

    QPoint lastPos_;
    bool havePos_ = false;
};

}  // namespace

void installInputEventFilter() {
    // QPointer becomes null when the filter dies with its application, so a later application gets
    // a new filter. Without an application nothing is installed.
    static QPointer<QObject> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || installed) return;
    auto* filter = new InputEventFilter;
    // Owned by the application, which deletes it.
    filter->setParent(app);
    app->installEventFilter(filter);
    installed = filter;
}

// Maps a Linux key code to a scan code with 0x80 set for extended keys. Codes 1 to 88 pass through
// except 84 and 85, so code 30 gives 0x1E; 103 (Up) gives 0xC8. Anything unmapped gives 0, which
// setKey ignores.
int scanCodeOfLinuxKey(int code) {
    // Codes 1 to 88 of the main block, the numeric pad and F1 to F12 are the
    // scan codes themselves.
    if (code >= 1 && code <= 88 && code != 84 && code != 85) return code;
    switch (code) {
        case 89: return 0x73;   // ro
        case 92: return 0x79;   // henkan
        case 93: return 0x70;   // katakana/hiragana
        case 94: return 0x7B;   // muhenkan
        case 96: return 0x9C;   // numeric pad Enter
        case 97: return 0x9D;   // right Ctrl
        case 98: return 0xB5;   // numeric pad /
        case 99: return 0xB7;   // SysRq
        case 100: return 0xB8;  // right Alt
        case 102: return 0xC7;  // Home
        case 103: return 0xC8;  // Up
        case 104: return 0xC9;  // Page Up
        case 105: return 0xCB;  // Left
        case 106: return 0xCD;  // Right
        case 107: return 0xCF;  // End
        case 108: return 0xD0;  // Down
        case 109: return 0xD1;  // Page Down
        case 110: return 0xD2;  // Insert
        case 111: return 0xD3;  // Delete
        case 119: return 0xC5;  // Pause
        case 124: return 0x7D;  // yen
        case 125: return 0xDB;  // left Windows
        case 126: return 0xDC;  // right Windows
        case 127: return 0xDD;  // menu
        default: return 0;
    }
}

// The keypad table is tried first, and keys it lacks fall through to the main mapping. Main-block
// digits 1 to 9 follow on from 0x02, so Key_5 gives 0x06; Key_0 is handled separately, because its
// scan code 0x0B comes after nine's. F1 to F10 start at 0x3B, so F3 gives 0x3D. Unknown keys give
// 0.
int scanCodeOfKey(int key, bool keypad) {
    if (keypad) {
        switch (key) {
            // With Num Lock off the pad's keys arrive as the cursor keys.
            case Qt::Key_7: case Qt::Key_Home: return 0x47;
            case Qt::Key_8: case Qt::Key_Up: return 0x48;
            case Qt::Key_9: case Qt::Key_PageUp: return 0x49;
            case Qt::Key_Minus: return 0x4A;
            case Qt::Key_4: case Qt::Key_Left: return 0x4B;
            case Qt::Key_5: case Qt::Key_Clear: return 0x4C;
            case Qt::Key_6: case Qt::Key_Right: return 0x4D;
            case Qt::Key_Plus: return 0x4E;
            case Qt::Key_1: case Qt::Key_End: return 0x4F;
            case Qt::Key_2: case Qt::Key_Down: return 0x50;
            case Qt::Key_3: case Qt::Key_PageDown: return 0x51;
            case Qt::Key_0: case Qt::Key_Insert: return 0x52;
            case Qt::Key_Period: case Qt::Key_Delete: return 0x53;
            case Qt::Key_Asterisk: return 0x37;
            case Qt::Key_Slash: return 0xB5;
            case Qt::Key_Enter: return 0x9C;
            default: break;
        }
    }
    // Scan codes of A to Z.
    static const int letterCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // letterCodes is indexed by the letter's distance from A.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return letterCodes[key - Qt::Key_A];
    if (key >= Qt::Key_1 && key <= Qt::Key_9) return 0x02 + (key - Qt::Key_1);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F10) return 0x3B + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_0: return 0x0B;
        case Qt::Key_Escape: return 0x01;
        case Qt::Key_Minus: return 0x0C;
        case Qt::Key_Equal: case Qt::Key_AsciiCircum: return 0x0D;
        case Qt::Key_Backspace: return 0x0E;
        case Qt::Key_Tab: case Qt::Key_Backtab: return 0x0F;
        case Qt::Key_BracketLeft: case Qt::Key_At: return 0x1A;
        case Qt::Key_BracketRight: return 0x1B;
        case Qt::Key_Return: return 0x1C;
        case Qt::Key_Enter: return 0x1C;
        case Qt::Key_Control: return 0x1D;
        case Qt::Key_Semicolon: return 0x27;
        case Qt::Key_Apostrophe: case Qt::Key_Colon: return 0x28;
        case Qt::Key_QuoteLeft: return 0x29;
        case Qt::Key_Shift: return 0x2A;
        case Qt::Key_Backslash: return 0x2B;
        case Qt::Key_Comma: return 0x33;
        case Qt::Key_Period: return 0x34;
        case Qt::Key_Slash: return 0x35;
        case Qt::Key_Alt: return 0x38;
        case Qt::Key_Space: return 0x39;
        case Qt::Key_CapsLock: return 0x3A;
        case Qt::Key_NumLock: return 0x45;
        case Qt::Key_ScrollLock: return 0x46;
        case Qt::Key_F11: return 0x57;
        case Qt::Key_F12: return 0x58;
        case Qt::Key_Home: return 0xC7;
        case Qt::Key_Up: return 0xC8;
        case Qt::Key_PageUp: return 0xC9;
        case Qt::Key_Left: return 0xCB;
        case Qt::Key_Right: return 0xCD;
        case Qt::Key_End: return 0xCF;
        case Qt::Key_Down: return 0xD0;
        case Qt::Key_PageDown: return 0xD1;
        case Qt::Key_Insert: return 0xD2;
        case Qt::Key_Delete: return 0xD3;
        case Qt::Key_Pause: return 0xC5;
        case Qt::Key_Print: return 0xB7;
        case Qt::Key_yen: return 0x7D;
        default: return 0;
    }
}

// On xcb and Wayland the native code is an XKB keycode, the Linux code plus 8, so 38 becomes 30
// and gives 0x1E. Codes of 8 or less, or with no Linux mapping, fall back to the Qt key.
int scanCodeOf(const QKeyEvent& event) {
    const QString platform = QGuiApplication::platformName();
    const bool native = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    const quint32 code = event.nativeScanCode();
    if (native && code > 8) {
        if (int sc = scanCodeOfLinuxKey(static_cast<int>(code) - 8)) return sc;
    }
    return scanCodeOfKey(event.key(), (event.modifiers() & Qt::KeypadModifier) != 0);
}

}  // namespace rv::di
