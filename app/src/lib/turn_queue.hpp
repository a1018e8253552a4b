// Jobs of a worker lane run in turns by name.
#pragma once

#include "lib/worker_pool.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib {

// Jobs for one lane of a pool, queued by name and run in turns: every name with jobs waiting runs one
// before any runs its next, so that a flood of calls of one command (the queries that a burst of
// automation actions makes the page send) never holds up the calls of another.
class TurnQueue {
public:
    TurnQueue(WorkerPool& pool, Lane lane);
    ~TurnQueue();
    TurnQueue(const TurnQueue&) = delete;
    TurnQueue& operator=(const TurnQueue&) = delete;

    // Queues `job` under `name` and gives the lane a turn to run. Fails, with nothing queued, as the
    // pool's try_spawn does. Queued jobs outlive the queue object.
    qv::Status<std::string> post(std::string_view name, std::function<void()> job);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace calivorn_self_teaching_lib
