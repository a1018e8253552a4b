// The front-end commands of the debug stores. All run synchronously.
#pragma once

#include "debug/stores.hpp"
#include "host/host.hpp"

namespace calivorn_self_teaching_lib::debug {

// Stores the snapshot, then hands queued "reload", "operation" and "chat" commands to the front
// end as events and puts every other drained command back at the end of the queue.
host::Outcome push_debug_state(host::Host& host, DebugStateStore& state, PendingCommandStore& pending,
                               std::string json);
host::Outcome get_debug_state(const DebugStateStore& state);
host::Outcome push_debug_log(DebugLogStore& logs, std::string level, std::string source, std::string action,
                             std::optional<std::uint64_t> duration_ms, std::string status, std::string detail);
host::Outcome get_debug_logs(const DebugLogStore& logs, const std::optional<std::string>& action);
host::Outcome push_chat_state(ChatStore& chat, std::string json);
host::Outcome set_app_ready(AppReadyStore& ready);
host::Outcome get_pending_commands(PendingCommandStore& pending);
host::Outcome push_viz_result(VizResultStore& viz, std::string_view question_id, std::string_view json);

}  // namespace calivorn_self_teaching_lib::debug
