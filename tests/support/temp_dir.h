#pragma once
// A scratch folder for one test, removed when it goes out of scope.
#include <filesystem>
#include <string>
#include <string_view>

namespace rvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes bytes exactly as given (no line-end conversion) and returns the full path.
    std::filesystem::path write(const std::string& name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

// Runs a scope with the process's current directory set to a folder.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();

private:
    std::filesystem::path old_;
};

}  // namespace rvtest
