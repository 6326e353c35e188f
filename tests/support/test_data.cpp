/*
 * When RV_TEST_DATA is unset or empty, the path falls back to tests/data under the working
 * directory.
 */
#include "tests/support/test_data.h"

#include <cstdlib>

namespace rvtest {

std::filesystem::path testData(std::string_view relative) {
    const char* root = std::getenv("RV_TEST_DATA");
    return std::filesystem::path(root && *root ? root : "tests/data") / relative;
}

}  // namespace rvtest
