#pragma once
// What every test program's main does: a QApplication (on the offscreen
// platform unless QT_QPA_PLATFORM names another), a scratch config folder,
// silent sound, then GoogleTest. Returns the tests' exit status.
namespace rvtest {

int runAllTests(int argc, char** argv);

}  // namespace rvtest
