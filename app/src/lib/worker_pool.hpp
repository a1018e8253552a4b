// The worker pool on which asynchronous commands run. Two lanes with threads of their own: short
// jobs, and jobs that mostly wait (network, child processes, the tutor's streams), so that a long
// wait never holds up a short job.
#pragma once

#include <functional>
#include <memory>

namespace calivorn_self_teaching_lib {

enum class Lane { short_jobs, long_waits };

class WorkerPool {
public:
    struct Size {
        unsigned short_threads;
        unsigned long_threads;
    };
    static Size default_size();

    explicit WorkerPool(Size size);
    // Lets the queued jobs finish, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job` on a thread of the lane; nobody waits for it. A job that throws is recorded in the
    // panic log and the thread goes on with the next job.
    void spawn(Lane lane, std::function<void()> job);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process-wide pool, created on first use and kept until the process ends.
WorkerPool& runtime();

}  // namespace calivorn_self_teaching_lib
