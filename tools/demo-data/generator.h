#pragma once
// Writes a whole demo data set into one folder: the data files, pictures,
// sounds, the cab-ride videos of the four routes and the opening movie, then
// the marker file ".complete" last.
#include "tools/demo-data/plan.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace rv::demo {

// Where the opening movie goes in the data set. The simulator looks for it
// in its own program folder; scripts/run links that folder's "move" here.
constexpr const char* kOpeningMovie = "move\\opening.avi";

struct Options {
    std::filesystem::path out;
    Size size = Size::Full;
    unsigned threads = 2;
    std::function<void(const std::string&)> progress;  // optional
};

struct Summary {
    int files = 0;
    std::uintmax_t bytes = 0;
    double seconds = 0;
};

// Throws std::runtime_error with a clear message on any failure (espeak-ng
// missing, a file that cannot be written, a video whose frame count is off).
Summary generate(const Options& options);

}  // namespace rv::demo
