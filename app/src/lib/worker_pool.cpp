#include "lib/worker_pool.hpp"

#include "lib/panic_log.hpp"
#include "lib/thread_name.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace calivorn_self_teaching_lib {

namespace {

struct LanePool {
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;

    LanePool(unsigned count, const std::string& name) : guard(asio::make_work_guard(context)) {
        threads.reserve(count);
        for (unsigned k = 0; k < count; ++k) {
            threads.emplace_back([this, thread_name = name + "-" + std::to_string(k)] {
                set_current_thread_name(thread_name);
                context.run();
            });
        }
    }

    ~LanePool() {
        guard.reset();
        for (auto& t : threads) t.join();
    }
};

}  // namespace

struct WorkerPool::Impl {
    LanePool short_jobs;
    LanePool long_waits;
    Impl(Size size)
        : short_jobs(std::max(1u, size.short_threads), "qv-worker"), long_waits(std::max(1u, size.long_threads), "qv-wait") {}
};

WorkerPool::Size WorkerPool::default_size() {
    unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    return {cores, std::max(16u, 2 * cores)};
}

WorkerPool::WorkerPool(Size size) : impl_(std::make_unique<Impl>(size)) {}

WorkerPool::~WorkerPool() = default;

void WorkerPool::spawn(Lane lane, std::function<void()> job) {
    LanePool& pool = lane == Lane::short_jobs ? impl_->short_jobs : impl_->long_waits;
    asio::post(pool.context, [job = std::move(job)] {
        try {
            job();
        } catch (...) {
            write_panic_log(PanicInfo::of(std::current_exception()));
        }
    });
}

WorkerPool& runtime() {
    static WorkerPool* pool = new WorkerPool(WorkerPool::default_size());  // never joined at exit
    return *pool;
}

}  // namespace calivorn_self_teaching_lib
