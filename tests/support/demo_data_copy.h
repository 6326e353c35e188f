#pragma once
// Copies of the demo data in which a test replaces or leaves out single files:
// the rest stays linked to the generated set.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/demo_data_set.h"

namespace rvtest::demo {

// A copy of the demo data made of links, where a test can replace or leave
// out single files.
struct LinkedData {
    rvtest::TempDir dir;
    explicit LinkedData(const fs::path& from, const std::vector<std::string>& leaveOut = {}) {
        for (const auto& e : fs::directory_iterator(from)) {
            const std::string name = e.path().filename().string();
            if (std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end()) continue;
            fs::create_symlink(e.path(), dir.path() / name);
        }
    }
    fs::path root() const { return dir.path(); }
};

// The demo data with one file (a data-file name, CP932 with backslashes)
// replaced by `bytes`: the top folder that holds it is a real copy, the rest
// is linked.
struct DemoDataWith : LinkedData {
    DemoDataWith(const std::string& cp932Name, const std::string& bytes)
        : LinkedData(generated().root(), {topFolder(cp932Name)}) {
        const std::string top = topFolder(cp932Name);
        fs::copy(generated().root() / top, root() / top, fs::copy_options::recursive);
        std::ofstream(root() / pathOf(cp932Name), std::ios::binary | std::ios::trunc) << bytes;
    }
    // The name as a path below the data folder.
    static std::string pathOf(const std::string& cp932Name) {
        std::string name = rv::cp932ToUtf8(cp932Name);
        std::replace(name.begin(), name.end(), '\\', '/');
        return name;
    }
    static std::string topFolder(const std::string& cp932Name) {
        const std::string name = pathOf(cp932Name);
        return name.substr(0, name.find('/'));
    }
};

}  // namespace rvtest::demo
