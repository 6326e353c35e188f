// The window tests' main: the Qt program runs on the xcb platform against an
// X server and window manager of its own, started before the QApplication
// and stopped after the tests.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_run.h"
#include "tests/wm/x_session.h"

int main(int argc, char** argv) {
    rvtest::XSession session;
    std::string error;
    if (!session.start(error)) {
        std::fprintf(stderr, "test_wm: no X display with a window manager: %s\n", error.c_str());
        return 1;
    }
    setenv("DISPLAY", session.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const int result = rvtest::runAllTests(argc, argv);
    session.stop();
    return result;
}
