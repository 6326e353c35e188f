// One main for every test program: a QApplication on the offscreen platform,
// so widget tests run without a display, then GoogleTest.
#include "tests/support/test_run.h"

int main(int argc, char** argv) { return rvtest::runAllTests(argc, argv); }
