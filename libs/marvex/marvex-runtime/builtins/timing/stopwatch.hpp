// The process-wide stopwatch of tic and toc: a LIFO stack of start instants on the monotonic
// clock, and the reference instant that timer handles count from.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace marvex_runtime::builtins::timing {

using Clock = std::chrono::steady_clock;

struct StopwatchState {
    std::mutex lock;
    std::vector<Clock::time_point> starts;  // the last is the most recent tic
};

StopwatchState& stopwatch_state();
// Read from the clock on first need, never changed afterwards.
Clock::time_point reference_instant();
// Seconds from `from` to `to` (whole seconds plus nanoseconds / 1e9); 0 when `to` is not later.
double elapsed_seconds(Clock::time_point from, Clock::time_point to);

}  // namespace marvex_runtime::builtins::timing
