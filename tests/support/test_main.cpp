// One main for every test program: a QApplication on the offscreen platform,
// so widget tests run without a display, then GoogleTest.
#include <gtest/gtest.h>
#include <QApplication>
#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", "/tmp", 1);
    // Sound goes to OpenAL's silent output: no test touches a sound card.
    if (!std::getenv("ALSOFT_DRIVERS")) setenv("ALSOFT_DRIVERS", "null", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // QApplication adopts the user's locale; the data-file parsers must not depend on it.
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
