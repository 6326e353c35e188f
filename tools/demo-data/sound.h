#pragma once
// Sounds of the data set, synthesised at 22050 Hz: loops are built from whole
// periods (or cross-faded into themselves) so that they repeat without a
// click; one-shots fade in and out. Spoken clips come from espeak-ng.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rv::demo {

constexpr int kRate = 22050;
using Wave = std::vector<float>;  // samples in -1..1

// 8-bit unsigned samples (silence 128), clipped.
std::vector<std::uint8_t> toPcm8(const Wave& w);

// Deterministic noise: the same seed gives the same samples.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : s_(seed * 2654435761u + 1) {}
    float next();  // -1..1
private:
    std::uint32_t s_;
};

// Sound recipes by name. `kind` is one of the names listed in sound.cpp
// ("band3", "motor_power", "horn", "melody2", ...); throws on an unknown one.
Wave synth(const std::string& kind);

// Speaks Japanese text (kana) with espeak-ng and returns it at 22050 Hz.
// Throws with a clear message when espeak-ng is missing or fails. espeak-ng
// is started with an argument vector, never through a shell.
Wave speak(const std::string& utf8Text, const std::filesystem::path& scratchWav);

// Whether espeak-ng can be started at all.
bool speechAvailable();

}  // namespace rv::demo
