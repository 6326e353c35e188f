#include "tests/support/test_run.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace rvtest {

int runAllTests(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", "/tmp", 1);
    // The registry store lives in a scratch config folder of this run, so no
    // test reads or overwrites the user's own controller calibration.
    std::string config = (std::filesystem::temp_directory_path() / "railvane-test-XXXXXX").string();
    if (!mkdtemp(config.data())) return 1;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Sound goes to OpenAL's silent output: no test touches a sound card.
    if (!std::getenv("ALSOFT_DRIVERS")) setenv("ALSOFT_DRIVERS", "null", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // QApplication adopts the user's locale; the data-file parsers must not depend on it.
    std::setlocale(LC_NUMERIC, "C");
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    return result;
}

}  // namespace rvtest
