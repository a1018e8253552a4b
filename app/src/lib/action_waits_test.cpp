// Action evaluations on the worker pool: between polls they are timers, so a pool of one thread a lane
// still runs the application's own work while many wait for checkpoints that never hold.
#include "action/evaluator.hpp"
#include "lib/worker_pool.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace calivorn_self_teaching_lib {
namespace {

namespace evaluator = action::evaluator;

TEST(ActionWaits, PendingEvaluationsLeaveThePoolFree) {
    std::mutex mutex;
    std::condition_variable cv;
    int scheduled = 0;
    auto state = std::make_shared<debug::DebugStateStore>();
    auto results = std::make_shared<action::result_store::ActionResultStore>();
    WorkerPool pool({1, 1});
    evaluator::Scheduler schedule = [&](std::chrono::milliseconds delay, std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            ++scheduled;
        }
        cv.notify_all();
        return static_cast<bool>(pool.spawn_after(Lane::short_jobs, delay, std::move(job)));
    };
    constexpr int pending = 40;
    for (int i = 0; i < pending; ++i) {
        evaluator::EvaluationRequest r;
        r.request_id = "a" + std::to_string(i);
        r.action_type = "ui.set_answer";
        r.expect = R"({"never":true})";
        r.timeout_ms = 3'600'000;
        r.before_snapshot = state->shared();
        r.definition = action::registry::find_action(r.action_type);
        evaluator::evaluate_action(std::move(r), state, results, schedule);
    }
    {
        // Every evaluation has polled once and waits for its next poll.
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return scheduled >= 2 * pending; });
    }
    std::promise<void> short_job, long_job;
    ASSERT_TRUE(pool.try_spawn(Lane::short_jobs, [&] { short_job.set_value(); }));
    ASSERT_TRUE(pool.try_spawn(Lane::long_waits, [&] { long_job.set_value(); }));
    short_job.get_future().wait();
    long_job.get_future().wait();
    for (int i = 0; i < pending; ++i) EXPECT_FALSE(results->get("a" + std::to_string(i))) << i;
    EXPECT_EQ(pool.threads(Lane::short_jobs), 1u);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib
