/*
 * Keeps the process-wide stopwatch data in function-local statics, set up on first use, and turns
 * pairs of instants into seconds.
 */
#include "marvex/marvex-runtime/builtins/timing/stopwatch.hpp"

namespace marvex_runtime::builtins::timing {

StopwatchState& stopwatch_state() {
    static StopwatchState state;
    return state;
}

Clock::time_point reference_instant() {
    static const Clock::time_point reference = Clock::now();
    return reference;
}

double elapsed_seconds(Clock::time_point from, Clock::time_point to) {
    if (to <= from) return 0.0;
    const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    // Both parts convert exactly before they are added: 2500000000 ns gives 0.5 + 2.0.
    return static_cast<double>(span % 1'000'000'000) / 1e9 + static_cast<double>(span / 1'000'000'000);
}

}  // namespace marvex_runtime::builtins::timing
