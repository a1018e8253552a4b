// The tool bridge: one reply slot per tool call that waits for the front end's result.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace calivorn_self_teaching_lib::chat {

struct ToolResult {
    std::string id;  // empty in a cancellation result
    std::string content;
    bool success = false;
};

namespace detail {
struct Slot;
}

// The waiting end of one reply slot.
class ToolReceiver {
public:
    enum class Outcome { result, closed, timed_out };
    struct Waited {
        Outcome outcome = Outcome::closed;
        ToolResult result;  // with Outcome::result
    };
    explicit ToolReceiver(std::shared_ptr<detail::Slot> slot) : slot_(std::move(slot)) {}
    // Waits for a result, the sending end being dropped, or the limit.
    Waited wait_for(std::chrono::milliseconds limit);

private:
    std::shared_ptr<detail::Slot> slot_;
};

class ToolBridge {
public:
    ~ToolBridge();
    // Stores a new slot under `id` (an older slot under it is dropped, closing it) and returns its
    // waiting end.
    ToolReceiver register_call(const std::string& id);
    // Delivers the result into the slot under its id and removes the slot; false when none.
    bool resolve(ToolResult result);
    // Empties the table and delivers "Chat cancelled" (success false) to every slot it held.
    void cancel_all();
    std::size_t pending_count() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<detail::Slot>> pending_;
};

}  // namespace calivorn_self_teaching_lib::chat
