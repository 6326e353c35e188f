#pragma once
// Waits for what the window manager does with the program's windows: each
// wait ends when its condition holds or after a generous deadline.
#include <QRect>
#include <QSize>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "tests/wm/x_session.h"

namespace rvtest {

inline constexpr int kWindowDeadlineMs = 30000;

// A rectangle of that size in the middle of the screen (the server's screen
// has no panels, so its work area is the whole screen).
inline QRect centredOnScreen(QSize size) {
    return QRect(QPoint((kScreenWidth - size.width()) / 2, (kScreenHeight - size.height()) / 2), size);
}

inline std::string describe(const QRect& r) {
    std::ostringstream s;
    s << r.width() << " x " << r.height() << " at " << r.x() << ", " << r.y();
    return s.str();
}

class WindowManagerView {
public:
    WindowManagerView() : x_(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") {}
    bool connected() const { return x_.connected(); }
    XWindows& x() { return x_; }

    // The frame of a window as the window manager has it now.
    QRect frame(QWidget& w) { return last_ = x_.frameOf(w.winId()); }
    // Waits until the window's frame is that rectangle.
    bool frameBecomes(QWidget& w, const QRect& expected) {
        return QTest::qWaitFor([&] { return frame(w) == expected; }, kWindowDeadlineMs);
    }
    // Waits until the window manager shows the window in a frame.
    bool frameShows(QWidget& w) {
        return QTest::qWaitFor([&] { return !frame(w).isEmpty(); }, kWindowDeadlineMs);
    }
    // The frame the last look saw, for a failure's message.
    std::string lastFrame() const { return "the frame is " + (last_.isEmpty() ? std::string("not shown") : describe(last_)); }

private:
    XWindows x_;
    QRect last_;
};

}  // namespace rvtest
