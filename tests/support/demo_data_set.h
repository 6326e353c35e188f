#pragma once
// The small demo data set the drives and the demo tests read: written once
// per test program into a scratch folder (and a second time, for the
// reproducibility check), with helpers to read its CP932 files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/temp_dir.h"
#include "tools/demo-data/generator.h"

namespace rvtest::demo {

using namespace rv::demo;
namespace fs = std::filesystem;
using namespace rv::demo;

inline std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lines of a CP932 file with CR LF line ends, as UTF-8.
inline std::vector<std::string> linesOf(const fs::path& p) {
    std::string utf8 = rv::cp932ToUtf8(bytesOf(p));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t cr = utf8.find("\r\n", at);
        if (cr == std::string::npos) cr = utf8.size();
        lines.push_back(utf8.substr(at, cr - at));
        at = cr + 2;
    }
    return lines;
}

// The lines after a key up to its "#" line.
inline std::vector<std::string> listAfter(const std::vector<std::string>& lines, const std::string& key) {
    auto it = std::find(lines.begin(), lines.end(), key);
    std::vector<std::string> out;
    if (it == lines.end()) return out;
    for (++it; it != lines.end() && (it->empty() || (*it)[0] != '#'); ++it) out.push_back(*it);
    return out;
}

inline std::string valueAfter(const std::vector<std::string>& lines, const std::string& key, int n = 1) {
    auto it = std::find(lines.begin(), lines.end(), key);
    if (it == lines.end() || std::distance(it, lines.end()) <= n) return {};
    return *(it + n);
}

inline fs::path onDisk(const fs::path& root, std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return root / name;
}

// One small data set per test program run, generated on first use; a second
// one only for the reproducibility check (secondRoot()).
struct Generated {
    rvtest::TempDir first, second;
    std::string failure;
    bool secondDone = false;
    Generated() { make(first.path()); }
    fs::path root() const { return first.path() / "demo"; }
    fs::path secondRoot() {
        if (!secondDone) {
            secondDone = true;
            make(second.path());
        }
        return second.path() / "demo";
    }

private:
    void make(const fs::path& dir) {
        try {
            Options o;
            o.out = dir / "demo";
            o.size = Size::Small;
            o.threads = 4;
            generate(o);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
};

inline Generated& generated() {
    static Generated g;
    return g;
}

#define REQUIRE_SET()                                          \
    do {                                                       \
        ASSERT_EQ(generated().failure, "") << "generation failed"; \
    } while (0)

inline const char* const kVehicles[] = {"train_785.dat", "train_731.dat", "train_721.dat", "train_40.dat", "train_711.dat"};
inline const char* const kRouteFiles[] = {"line_exp.dat", "line_local.dat", "line_local2.dat", "line_rapid.dat"};

inline std::vector<fs::path> filesUnder(const fs::path& root, const std::string& ext) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

struct BmpHeader {
    bool ok = false;
    int width = 0, height = 0, bits = 0, compression = -1;
};
inline BmpHeader bmpHeader(const std::string& b) {
    BmpHeader h;
    if (b.size() < 54 || b.compare(0, 2, "BM") != 0) return h;
    auto le32 = [&](std::size_t at) {
        return std::int32_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8 | std::uint8_t(b[at + 2]) << 16 |
                            std::uint32_t(std::uint8_t(b[at + 3])) << 24);
    };
    h.width = le32(18);
    h.height = le32(22);
    h.bits = std::uint8_t(b[28]) | std::uint8_t(b[29]) << 8;
    h.compression = le32(30);
    h.ok = true;
    return h;
}

// Width and height from a baseline JPEG's frame header.
inline std::pair<int, int> jpegSize(const std::string& b) {
    for (std::size_t i = 2; i + 9 < b.size();) {
        if (std::uint8_t(b[i]) != 0xFF) return {0, 0};
        std::uint8_t m = std::uint8_t(b[i + 1]);
        std::size_t len = std::uint8_t(b[i + 2]) << 8 | std::uint8_t(b[i + 3]);
        if (m == 0xC0)
            return {std::uint8_t(b[i + 7]) << 8 | std::uint8_t(b[i + 8]), std::uint8_t(b[i + 5]) << 8 | std::uint8_t(b[i + 6])};
        i += 2 + len;
    }
    return {0, 0};
}

}  // namespace rvtest::demo
