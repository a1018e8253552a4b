/*
 * Sets a one-shot timer that its own completion handler keeps alive, since destroying it would
 * cancel the wait before the job ran.
 */
#include "lib/timer.hpp"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <memory>

namespace calivorn_self_teaching_lib {

void run_after(asio::io_context& context, std::chrono::steady_clock::duration delay, std::function<void()> job) {
    auto timer = std::make_shared<asio::steady_timer>(context, delay);
    timer->async_wait([timer, job = std::move(job)](const std::error_code& ec) {
        if (!ec) job();
    });
}

}  // namespace calivorn_self_teaching_lib
