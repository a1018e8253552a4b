#include "lib/worker_pool.hpp"

#include "lib/panic_log.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <future>

namespace calivorn_self_teaching_lib {
namespace {

TEST(WorkerPool, ALongWaitNeverHoldsUpAShortJob) {
    WorkerPool pool({1, 1});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> long_started;
    pool.spawn(Lane::long_waits, [&] {
        long_started.set_value();
        released.wait();
    });
    long_started.get_future().wait();

    // Every long thread is busy: short jobs still run.
    std::promise<int> short_done;
    pool.spawn(Lane::short_jobs, [&] { short_done.set_value(42); });
    EXPECT_EQ(short_done.get_future().get(), 42);

    std::promise<void> second_long;
    pool.spawn(Lane::long_waits, [&] { second_long.set_value(); });
    release.set_value();
    second_long.get_future().wait();
}

TEST(WorkerPool, AJobThatThrowsIsRecordedAndTheLaneGoesOn) {
    testing::TempHome home;
    {
        WorkerPool pool({1, 1});
        pool.spawn(Lane::short_jobs, [] { throw std::runtime_error("job failed"); });
        std::promise<void> next;
        pool.spawn(Lane::short_jobs, [&] { next.set_value(); });
        next.get_future().wait();
    }
    EXPECT_TRUE(testing::read_test_file(panic_log_path()).ends_with("] panic in thread 'qv-worker-0' at <unknown>: job failed\n"));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib
