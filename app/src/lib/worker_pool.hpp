// The worker pool on which asynchronous commands run. Three lanes with threads of their own: short
// jobs, jobs that mostly wait (network, child processes, the tutor's streams), and the automation
// server's action evaluations, so that a long wait never holds up a short job and no burst of
// automation requests holds up the page's commands. Threads start as work needs them, up to each
// lane's bound; a delayed job waits on a timer, not on a thread.
#pragma once

#include "common/result/result.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace calivorn_self_teaching_lib {

enum class Lane { short_jobs, long_waits, automation };

class WorkerPool {
public:
    struct Size {
        unsigned short_threads;
        unsigned long_threads;
        unsigned automation_threads = 1;
    };
    static Size default_size();

    // Starts no thread yet.
    explicit WorkerPool(Size size);
    // Lets the queued jobs finish (delayed jobs not yet due are dropped), then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job` on a thread of the lane; nobody waits for it. A thread is started when every
    // started one has a job and the lane is below its bound; otherwise the job queues. Fails, with
    // nothing queued, only when the lane has no thread and none can be started (or the job cannot be
    // stored). A job that throws is recorded in the panic log and the thread goes on with the next.
    qv::Status<std::string> try_spawn(Lane lane, std::function<void()> job);
    // As try_spawn, for background work whose starter has no one to tell: a failure is logged.
    void spawn(Lane lane, std::function<void()> job);
    // Runs `job` on the lane once `delay` has passed; no thread is held meanwhile.
    qv::Status<std::string> spawn_after(Lane lane, std::chrono::steady_clock::duration delay,
                                        std::function<void()> job);

    // Threads started so far in the lane.
    unsigned threads(Lane lane) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process-wide pool, created on first use (after bounding the arenas) and kept until the
// process ends.
WorkerPool& runtime();

// Runs `job` on the process-wide pool's automation lane once `delay` has passed: the scheduler of
// the automation server's action evaluations. False when it cannot be scheduled.
bool schedule_automation(std::chrono::milliseconds delay, std::function<void()> job);

}  // namespace calivorn_self_teaching_lib
