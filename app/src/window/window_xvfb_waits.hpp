// How the tests of the real window wait: for what they expect to come, never for a time. A wait that sees
// nothing come gives up after the hang guard, far beyond any delay a loaded machine makes and well within
// the time their test runs are given.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace calivorn_self_teaching_lib::testing {

inline constexpr std::chrono::seconds hang_guard{120};

// Asks `check` again every `every` until it holds (true) or the hang guard has passed (false).
inline bool wait_until(const std::function<bool()>& check, std::chrono::milliseconds every = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + hang_guard;
    while (true) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(every);
    }
}

}  // namespace calivorn_self_teaching_lib::testing
