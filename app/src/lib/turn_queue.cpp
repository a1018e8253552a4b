#include "lib/turn_queue.hpp"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace calivorn_self_teaching_lib {

struct TurnQueue::Impl {
    WorkerPool& pool;
    const Lane lane;
    std::mutex mutex;
    std::unordered_map<std::string, std::deque<std::function<void()>>> queues;
    std::deque<const std::string*> turns;  // keys of queues with jobs waiting, next first

    Impl(WorkerPool& p, Lane l) : pool(p), lane(l) {}

    // One turn: the next name's oldest job.
    void run_next() {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex);
            if (turns.empty()) return;
            const std::string* name = turns.front();
            turns.pop_front();
            auto it = queues.find(*name);
            job = std::move(it->second.front());
            it->second.pop_front();
            if (it->second.empty())
                queues.erase(it);
            else
                turns.push_back(name);
        }
        job();
    }
};

TurnQueue::TurnQueue(WorkerPool& pool, Lane lane) : impl_(std::make_shared<Impl>(pool, lane)) {}

TurnQueue::~TurnQueue() = default;

qv::Status<std::string> TurnQueue::post(std::string_view name, std::function<void()> job) {
    Impl& q = *impl_;
    // Held while the turn is handed to the pool: a failure takes back the job just queued, which no turn
    // can have taken meanwhile.
    std::lock_guard lock(q.mutex);
    auto [it, added] = q.queues.try_emplace(std::string(name));
    it->second.push_back(std::move(job));
    if (added) q.turns.push_back(&it->first);
    auto started = q.pool.try_spawn(q.lane, [impl = impl_] { impl->run_next(); });
    if (!started) {
        it->second.pop_back();
        if (added) {
            q.turns.pop_back();
            q.queues.erase(it);
        }
    }
    return started;
}

}  // namespace calivorn_self_teaching_lib
