/*
 * Matches tool results from the front end with the agent calls that wait for them, across threads.
 * register_call puts a slot into the table and hands its waiting end to the caller; resolve or
 * cancel_all takes the slot out and fills it, which wakes wait_for. The table and each slot have a
 * mutex of their own, and where both are held the table's is taken first.
 */
#include "chat/tool_bridge.hpp"

#include <condition_variable>
#include <optional>
#include <vector>

namespace calivorn_self_teaching_lib::chat {

namespace detail {
struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<ToolResult> result;
    bool closed = false;

    void deliver(ToolResult r) {
        std::lock_guard lock(mutex);
        // The first result stays; a second one, or one that comes after close, is dropped.
        if (closed || result) return;
        result = std::move(r);
        cv.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        cv.notify_all();
    }
};
}  // namespace detail

ToolReceiver::Waited ToolReceiver::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(slot_->mutex);
    // The predicate covers spurious wakeups and a result delivered before the wait began, in which
    // case it returns at once.
    const bool woke = slot_->cv.wait_for(lock, limit, [&] { return slot_->result.has_value() || slot_->closed; });
    // Checked before `closed`, so a result that arrived ahead of the closing is not lost.
    if (slot_->result) return {Outcome::result, *slot_->result};
    return {woke ? Outcome::closed : Outcome::timed_out, {}};
}

ToolBridge::~ToolBridge() {
    for (auto& [id, slot] : pending_) slot->close();
}

ToolReceiver ToolBridge::register_call(const std::string& id) {
    auto slot = std::make_shared<detail::Slot>();
    std::shared_ptr<detail::Slot> replaced;
    {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = pending_.try_emplace(id, slot);
        if (!inserted) {
            // A reused id must not leave its earlier waiter hanging until the limit: that slot is
            // closed below, and its wait ends as `closed`.
            replaced = std::move(it->second);
            it->second = slot;
        }
    }
    if (replaced) replaced->close();
    return ToolReceiver(slot);
}

bool ToolBridge::resolve(ToolResult result) {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(result.id);
    if (it == pending_.end()) return false;
    auto slot = std::move(it->second);
    pending_.erase(it);
    slot->deliver(std::move(result));
    return true;
}

void ToolBridge::cancel_all() {
    std::map<std::string, std::shared_ptr<detail::Slot>> taken;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock empties the table in one step; a call registered afterwards
        // lands in the new table and is not cancelled.
        taken.swap(pending_);
    }
    for (auto& [id, slot] : taken) slot->deliver(ToolResult{"", "Chat cancelled", false});
}

std::size_t ToolBridge::pending_count() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace calivorn_self_teaching_lib::chat
