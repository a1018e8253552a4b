/*
 * Runs jobs on three lanes, each an io_context with its own bounded set of threads, so that
 * blocking jobs on one lane take no threads from another. A posted job is counted as outstanding,
 * may cause a thread to start, and is counted down once it has run. Delayed jobs wait as timers,
 * uncounted, and enter by the same path when due. A mutex in each lane guards its count, thread
 * list and closing flag; closing a lane relies on the count to finish accepted jobs before the
 * threads are joined.
 */
#include "lib/worker_pool.hpp"

#include "common/logging/log_level.hpp"
#include "common/process/malloc_arenas.hpp"
#include "lib/panic_log.hpp"
#include "lib/thread_name.hpp"
#include "lib/timer.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

namespace calivorn_self_teaching_lib {

namespace {

constexpr std::string_view log_target = "calivorn_self_teaching_lib::worker_pool";
// The stack of each pool thread, whatever the process's stack limit says.
constexpr std::size_t thread_stack_bytes = std::size_t{8} << 20;

std::string failure_text(const std::exception_ptr& error) {
    PanicInfo info = PanicInfo::of(error);
    return info.message ? *info.message : std::string("unknown error");
}

class LanePool {
public:
    // The work guard keeps context_.run() from returning while the queue is empty. A bound of 0
    // becomes 1, as a lane without threads could run nothing.
    LanePool(unsigned bound, std::string name)
        : guard_(asio::make_work_guard(context_)), bound_(std::max(1u, bound)), name_(std::move(name)) {}

    // The order matters: new jobs are refused first, then accepted ones finish, and only then is
    // the context stopped, which would otherwise leave queued jobs unrun. The lock is released
    // before the joins because a timer falling due may still need it in post(). It must not run
    // inside one of the lane's own jobs, which would wait for itself.
    ~LanePool() {
        std::unique_lock lock(mutex_);
        closing_ = true;
        idle_.wait(lock, [&] { return outstanding_ == 0; });
        lock.unlock();
        // What is left in the context are timers not yet due: their jobs are dropped.
        guard_.reset();
        context_.stop();
        for (pthread_t t : threads_) pthread_join(t, nullptr);
    }

    qv::Status<std::string> post(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        if (closing_) return qv::fail(std::string("the worker pool is closing"));
        ++outstanding_;
        // With a bound of 2, a first job starts a thread (1 > 0), a second posted while it runs
        // starts another (2 > 1), and a third waits in the queue. Had the first finished already,
        // the second would reuse its thread, as 1 > 1 is false.
        if (outstanding_ > threads_.size() && threads_.size() < bound_) {
            // Failing to start a thread is an error only when the lane has none; otherwise a
            // running thread gets to the job later.
            if (auto started = start_thread(); !started && threads_.empty()) {
                --outstanding_;
                return started;
            }
        }
        try {
            asio::post(context_, [this, job = std::move(job)] { run(job); });
        } catch (...) {
            // Without this the destructor would wait for ever for a job that was never queued.
            --outstanding_;
            return qv::fail("cannot queue the job: " + failure_text(std::current_exception()));
        }
        return {};
    }

    qv::Status<std::string> post_after(std::chrono::steady_clock::duration delay, std::function<void()> job) {
        {
            std::unique_lock lock(mutex_);
            if (closing_) return qv::fail(std::string("the worker pool is closing"));
            // A timer needs one thread running the context to see it fall due.
            if (threads_.empty())
                if (auto started = start_thread(); !started) return started;
        }
        try {
            // Queued through post() when due, so that a thread is started for it when all are busy.
            run_after(context_, delay, [this, job = std::move(job)]() mutable {
                // post() refuses once the lane is closing, so a timer that falls due then ends in
                // this warning.
                if (auto queued = post(std::move(job)); !queued)
                    qv::log::write(qv::log::Level::warn, log_target,
                                   "a delayed job of " + name_ + " was dropped: " + queued.error());
            });
        } catch (...) {
            return qv::fail("cannot set the timer: " + failure_text(std::current_exception()));
        }
        return {};
    }

    unsigned threads() const {
        std::lock_guard lock(mutex_);
        return static_cast<unsigned>(threads_.size());
    }

private:
    // Under the lock. A thread of its own making, for a stack of a known size: the default follows
    // the process's stack limit, which may be unlimited.
    qv::Status<std::string> start_thread() {
        std::unique_ptr<Start> start;
        try {
            start = std::make_unique<Start>(Start{this, name_ + "-" + std::to_string(threads_.size())});
            // Room is made before the thread exists, so that the push_back after its creation
            // cannot throw and leave a running thread that nobody joins.
            threads_.reserve(threads_.size() + 1);
        } catch (...) {
            return qv::fail("cannot start a worker thread: " + failure_text(std::current_exception()));
        }
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, thread_stack_bytes);
        pthread_t thread;
        // The new thread takes over the Start object only if creation succeeds; on failure the
        // unique_ptr still frees it.
        const int err = pthread_create(&thread, &attr, &LanePool::thread_main, start.get());
        pthread_attr_destroy(&attr);
        if (err != 0) {
            const std::string why = std::error_code(err, std::system_category()).message();
            qv::log::write(qv::log::Level::warn, log_target,
                           "cannot start a thread of " + name_ + " (" + std::to_string(threads_.size()) + " running): " + why);
            return qv::fail("cannot start a worker thread: " + why);
        }
        start.release();  // the thread owns it now
        threads_.push_back(thread);
        return {};
    }

    struct Start {
        LanePool* pool;
        std::string name;
    };

    static void* thread_main(void* arg) {
        std::unique_ptr<Start> start(static_cast<Start*>(arg));
        set_current_thread_name(start->name);
        // run() returns normally once the context is stopped, which ends the thread. An exception
        // that escapes a handler is recorded and run() is entered again, so the lane does not lose
        // a thread.
        for (;;) {
            try {
                start->pool->context_.run();
                return nullptr;
            } catch (...) {
                write_panic_log(PanicInfo::of(std::current_exception()));
            }
        }
    }

    // A job that throws is recorded and still counted down, or the destructor would never see
    // zero. The job object belongs to the queued handler and is destroyed only after this returns,
    // so what it captured can briefly outlive its count.
    void run(const std::function<void()>& job) {
        try {
            job();
        } catch (...) {
            write_panic_log(PanicInfo::of(std::current_exception()));
        }
        std::lock_guard lock(mutex_);
        if (--outstanding_ == 0 && closing_) idle_.notify_all();
    }

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    const unsigned bound_;
    const std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<pthread_t> threads_;
    std::size_t outstanding_ = 0;  // jobs queued or running
    bool closing_ = false;
};

}  // namespace

// Members are destroyed in reverse order: automation closes first, then the long waits, then the
// short jobs, each waiting for its own accepted jobs.
struct WorkerPool::Impl {
    LanePool short_jobs;
    LanePool long_waits;
    LanePool automation;
    explicit Impl(Size size)
        : short_jobs(size.short_threads, "qv-worker"),
          long_waits(size.long_threads, "qv-wait"),
          automation(size.automation_threads, "qv-auto") {}
    LanePool& lane(Lane l) {
        switch (l) {
            case Lane::short_jobs: return short_jobs;
            case Lane::long_waits: return long_waits;
            case Lane::automation: break;
        }
        return automation;
    }
};

WorkerPool::Size WorkerPool::default_size() {
    // Bounded on a large machine too: each thread reserves its stack.
    unsigned cores = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
    // An evaluation's poll is a few microseconds: two threads keep up with thousands waiting.
    return {cores, std::max(16u, 2 * cores), 2};
}

WorkerPool::WorkerPool(Size size) : impl_(std::make_unique<Impl>(size)) {}

WorkerPool::~WorkerPool() = default;

qv::Status<std::string> WorkerPool::try_spawn(Lane lane, std::function<void()> job) {
    return impl_->lane(lane).post(std::move(job));
}

void WorkerPool::spawn(Lane lane, std::function<void()> job) {
    if (auto started = try_spawn(lane, std::move(job)); !started)
        qv::log::write(qv::log::Level::error, log_target, "a background job could not start: " + started.error());
}

qv::Status<std::string> WorkerPool::spawn_after(Lane lane, std::chrono::steady_clock::duration delay,
                                                std::function<void()> job) {
    return impl_->lane(lane).post_after(delay, std::move(job));
}

unsigned WorkerPool::threads(Lane lane) const { return impl_->lane(lane).threads(); }

WorkerPool& runtime() {
    // Built once, at the first call, even if several threads make it together. Its destructor
    // never runs, so exit does not wait for outstanding jobs.
    static WorkerPool* pool = [] {
        qv::process::bound_malloc_arenas();
        return new WorkerPool(WorkerPool::default_size());  // never joined at exit
    }();
    return *pool;
}

// True means that the timer was set, not that the job has run or will.
bool schedule_automation(std::chrono::milliseconds delay, std::function<void()> job) {
    return static_cast<bool>(runtime().spawn_after(Lane::automation, delay, std::move(job)));
}

}  // namespace calivorn_self_teaching_lib
