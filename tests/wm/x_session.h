#pragma once
// A display of the test program's own: an X server (Xvfb) on a free display
// number with the openbox window manager on it, so that the tests see where
// a real window manager puts the program's windows. Both are waited for by
// condition and stopped with the session; they also end when the test
// program dies.
#include <QImage>
#include <QRect>
#include <string>

#include "tests/support/temp_dir.h"

struct xcb_connection_t;

namespace rvtest {

// The size of the test server's one screen.
inline constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

class XSession {
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts the server and the window manager; false with the reason in
    // `error` when either does not come up within a generous deadline.
    bool start(std::string& error);
    void stop();
    // The DISPLAY value of the server, e.g. ":3".
    const std::string& display() const { return display_; }

private:
    bool waitForWindowManager(std::string& error);
    std::string logTail() const;
    TempDir home_;
    std::string display_;
    int server_ = -1, manager_ = -1;  // process ids
};

// What the window manager says about the program's windows, read on a
// connection of the test's own.
class XWindows {
public:
    explicit XWindows(const std::string& display);
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;
    bool connected() const { return conn_ != nullptr; }

    // The frame the window manager put around a client window (its ancestor
    // that is a child of the root), in root coordinates; an empty rectangle
    // while the window is not mapped in a frame.
    QRect frameOf(unsigned long window);
    // The client window's own place and size in root coordinates.
    QRect clientOf(unsigned long window);
    // What the screen shows in an area of the root window.
    QImage grab(const QRect& rootArea);

private:
    unsigned long parentOf(unsigned long window, unsigned long* root);
    xcb_connection_t* conn_ = nullptr;
};

}  // namespace rvtest
