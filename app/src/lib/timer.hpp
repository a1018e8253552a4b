// A timer on an io_context, in a unit of its own: asio's timer machinery is the heaviest part of the
// worker pool to compile.
#pragma once

#include <chrono>
#include <functional>

namespace asio {
class io_context;
}

namespace calivorn_self_teaching_lib {

// Runs `job` on a thread of `context` once `delay` has passed; no thread waits meanwhile. A context
// stopped first drops it. Throws what setting the timer throws.
void run_after(asio::io_context& context, std::chrono::steady_clock::duration delay, std::function<void()> job);

}  // namespace calivorn_self_teaching_lib
