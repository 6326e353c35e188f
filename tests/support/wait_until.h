#pragma once
// Waiting for what another thread or process does: by its condition, looked
// at every millisecond, with a deadline that a loaded machine does not reach
// (a passing test never waits it out).
#include <chrono>
#include <thread>

namespace rvtest {

constexpr std::chrono::seconds kGenerousWait{30};

// Waits until `done()` holds; false when the deadline passed first.
template <class Pred>
bool waitUntil(Pred done, std::chrono::milliseconds limit = kGenerousWait) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace rvtest
