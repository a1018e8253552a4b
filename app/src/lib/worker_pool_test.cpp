/*
 * Drives the pool with real threads but without sleeping: promises, a shared future and a gate
 * hold jobs at known points, so the tests don't depend on how fast threads run. Lanes are built
 * with very few threads, which makes one blocked job enough to fill a lane. The jobs capture the
 * tests' locals by reference, so a test waits for the jobs it lets run before it returns.
 */
#include "lib/turn_queue.hpp"
#include "lib/worker_pool.hpp"

#include "lib/panic_log.hpp"
#include "testing/gate.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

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
    // Makes sure the blocking job holds the lane's one thread before the short job is posted;
    // otherwise the short job could finish first and the test would show nothing.
    long_started.get_future().wait();

    // Every long thread is busy: short jobs still run.
    std::promise<int> short_done;
    pool.spawn(Lane::short_jobs, [&] { short_done.set_value(42); });
    EXPECT_EQ(short_done.get_future().get(), 42);

    // This job can't start yet, as its lane is at its bound of one. Once `release` is set the same
    // thread returns from its wait and takes it.
    std::promise<void> second_long;
    pool.spawn(Lane::long_waits, [&] { second_long.set_value(); });
    release.set_value();
    second_long.get_future().wait();
}

TEST(WorkerPool, AJobThatThrowsIsRecordedAndTheLaneGoesOn) {
    testing::TempHome home;
    {
        // The inner block ends the pool, and so joins its worker, before the log is read and while
        // the temporary home still exists.
        WorkerPool pool({1, 1});
        pool.spawn(Lane::short_jobs, [] { throw std::runtime_error("job failed"); });
        std::promise<void> next;
        pool.spawn(Lane::short_jobs, [&] { next.set_value(); });
        next.get_future().wait();
    }
    EXPECT_TRUE(testing::read_test_file(panic_log_path()).ends_with("] panic in thread 'qv-worker-0' at <unknown>: job failed\n"));
}

TEST(WorkerPool, ThreadsStartAsWorkNeedsThemUpToTheBound) {
    WorkerPool pool({3, 2});
    EXPECT_EQ(pool.threads(Lane::short_jobs), 0u);
    EXPECT_EQ(pool.threads(Lane::long_waits), 0u);
    testing::Gate gate;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.try_spawn(Lane::short_jobs, gate.job()));
    // Five jobs meet a bound of three, and the started ones stay inside the gate, so the count of
    // threads can be read while it is stable.
    gate.wait_started(3);
    // Three run, two queue; the other lanes have started nothing.
    EXPECT_EQ(pool.threads(Lane::short_jobs), 3u);
    EXPECT_EQ(pool.threads(Lane::long_waits), 0u);
    EXPECT_EQ(pool.threads(Lane::automation), 0u);
    gate.release();
    // The gate's count is cumulative: the two queued jobs bring it from 3 to 5, run by threads
    // that were already there.
    gate.wait_started(5);
    EXPECT_EQ(pool.threads(Lane::short_jobs), 3u);
}

TEST(WorkerPool, ADelayedJobHoldsNoThreadWhileItWaits) {
    WorkerPool pool({1, 1});
    std::atomic<bool> late_ran{false};
    ASSERT_TRUE(pool.spawn_after(Lane::short_jobs, std::chrono::hours(1), [&] { late_ran = true; }));
    std::promise<void> soon;
    ASSERT_TRUE(pool.spawn_after(Lane::short_jobs, std::chrono::milliseconds(1), [&] { soon.set_value(); }));
    soon.get_future().wait();
    // The lane's one thread is free for other work while the hour runs.
    std::promise<int> now;
    ASSERT_TRUE(pool.try_spawn(Lane::short_jobs, [&] { now.set_value(7); }));
    EXPECT_EQ(now.get_future().get(), 7);
    EXPECT_EQ(pool.threads(Lane::short_jobs), 1u);
    EXPECT_FALSE(late_ran);
    // Destroying the pool drops the job not yet due instead of waiting for it.
}

TEST(WorkerPool, NamesTakeTurnsSoAFloodOfOneHoldsUpNoOther) {
    WorkerPool pool({1, 1});
    TurnQueue turns(pool, Lane::short_jobs);
    testing::Gate gate;
    // Occupies the only thread until all 52 posts are in; without it the first jobs could run
    // before the other names had queued.
    ASSERT_TRUE(pool.try_spawn(Lane::short_jobs, gate.job()));
    gate.wait_started(1);
    // The lane's one thread is busy while a flood of one name and two other calls queue.
    std::mutex mutex;
    std::vector<std::string> ran;
    std::promise<void> all_ran;
    constexpr int flood = 50;
    auto job = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
            // The mutex makes the count exact, so only the 52nd job sets the promise; setting it
            // twice would throw.
            if (ran.size() == flood + 2) all_ran.set_value();
        };
    };
    for (int i = 0; i < flood; ++i) ASSERT_TRUE(turns.post("get_learning_activity_summary", job("flood")));
    ASSERT_TRUE(turns.post("get_mistake_book", job("mistakes")));
    ASSERT_TRUE(turns.post("list_courses", job("courses")));
    gate.release();
    all_ran.get_future().wait();
    ASSERT_EQ(ran.size(), flood + 2u);
    // Plain arrival order would give "flood" four times. Taking turns by name gives one job of
    // each name, then the flood's second.
    EXPECT_EQ((std::vector<std::string>(ran.begin(), ran.begin() + 4)),
              (std::vector<std::string>{"flood", "mistakes", "courses", "flood"}));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib
