#include "components/controller_sample.h"

#include <array>

#include "components/Ddidex.h"

namespace rv {
namespace {

// Wraps a sum to its 32-bit two's-complement pattern. In 64 bits first: axes
// read with a dead zone outside 0 to 100 can exceed the usual range.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

std::int32_t powerPattern(const ControllerSample& s) {
    return wrap32(static_cast<std::int64_t>(s.x) + s.y + s.buttonsA);
}

std::int32_t brakePattern(const ControllerSample& s) { return s.buttonsB; }

std::int32_t sampleSum(const ControllerSample& s) {
    return wrap32(static_cast<std::int64_t>(s.x) + s.y + s.buttonsA + s.buttonsB);
}

ControllerSample sampleController(TDDIDEX& input) {
    input.Update(2);
    std::array<std::int32_t, 12> axes{};
    input.GetAxes(axes);
    ControllerSample s;
    s.x = axes[0];
    s.y = axes[1];
    static const int weightsA[][2] = {{0, 1},   {1, 2},    {2, 4},    {3, 8},    {8, 16},    {9, 32},
                                      {10, 64}, {11, 128}, {12, 256}, {13, 512}, {14, 1024}, {15, 2048}};
    for (const auto& [button, weight] : weightsA)
        if (input.Button(button)) s.buttonsA += weight;
    for (int b = 4; b < 8; ++b)
        if (input.Button(b)) s.buttonsB += 1 << (b - 4);
    return s;
}

}  // namespace rv
