#pragma once
// Checked-in fixtures under tests/data (RV_TEST_DATA when the tests run
// through CTest, else tests/data of the current directory).
#include <filesystem>
#include <string_view>

namespace rvtest {

std::filesystem::path testData(std::string_view relative);

}  // namespace rvtest
