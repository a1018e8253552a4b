/*
 * Answers the front end's debug commands by passing each one to a store owned by the caller; no
 * state is kept here. Writes answer with JSON null, reads with what the store holds. The pending
 * queue has two consumers: push_debug_state takes out the kinds it can send as events, while
 * get_pending_commands takes everything, so a command goes to whichever runs first.
 */
#include "debug/commands.hpp"

#include "common/logging/log.hpp"

namespace calivorn_self_teaching_lib::debug {

namespace {
constexpr std::string_view log_target = "calivorn_self_teaching_lib::debug";
}

host::Outcome push_debug_state(host::Host& host, DebugStateStore& state, PendingCommandStore& pending,
                               std::string json) {
    // Logged before the next line moves the text away, as its size is no longer meaningful
    // afterwards.
    qv::log::info(log_target, "[debug] push_debug_state called, json len: {}", json.size());
    state.replace(std::move(json));
    std::size_t emitted = 0;
    std::size_t requeued = 0;
    // The queue is emptied first and the loop runs over the drained commands, so one that is
    // pushed back isn't met again in this pass.
    for (auto& command : pending.drain()) {
        if (command.command == "reload") {
            (void)host.emit("app:control:reload", "null");
            // Counts the events handed to the host. The result of emit is discarded and the
            // command does not return to the queue.
            ++emitted;
        } else if (command.command == "operation") {
            (void)host.emit("app:control:operation", command.payload);
            ++emitted;
        } else if (command.command == "chat") {
            (void)host.emit("app:control:chat", command.payload);
            ++emitted;
        } else {
            pending.push(std::move(command));
            ++requeued;
        }
    }
    if (emitted > 0) qv::log::info(log_target, "[debug] Emitted {} pending commands via push_debug_state", emitted);
    if (requeued > 0) {
        qv::log::info(log_target, "[debug] Re-queued {} course commands via push_debug_state", requeued);
    }
    return host::json_null();
}

// The snapshot is answered as a JSON string, whereas the log and command lists are already JSON
// text and go out raw.
host::Outcome get_debug_state(const DebugStateStore& state) { return host::json_string(state.snapshot()); }

host::Outcome push_debug_log(DebugLogStore& logs, std::string level, std::string source, std::string action,
                             std::optional<std::uint64_t> duration_ms, std::string status, std::string detail) {
    logs.push(std::move(level), std::move(source), std::move(action), duration_ms, std::move(status),
              std::move(detail));
    return host::json_null();
}

host::Outcome get_debug_logs(const DebugLogStore& logs, const std::optional<std::string>& action) {
    auto entries = logs.entries();
    // Without an action all entries are returned; an empty action is still a filter.
    if (action) entries = with_action(std::move(entries), *action);
    return host::JsonText::raw(entries_to_json(entries));
}

host::Outcome push_chat_state(ChatStore& chat, std::string json) {
    chat.replace(std::move(json));
    return host::json_null();
}

host::Outcome set_app_ready(AppReadyStore& ready) {
    // Asked before the flag is set, so repeated calls don't log again while the store stays ready.
    if (!ready.is_ready()) qv::log::info(log_target, "[debug] set_app_ready: the front end is ready");
    ready.set_ready();
    return host::json_null();
}

host::Outcome get_pending_commands(PendingCommandStore& pending) {
    auto commands = pending.drain();
    // An empty queue is answered without a log line, so regular polling doesn't fill the log.
    if (!commands.empty()) {
        qv::log::info(log_target, "[debug] get_pending_commands returning {} commands", commands.size());
    }
    return host::JsonText::raw(pending_to_json(commands));
}

host::Outcome push_viz_result(VizResultStore& viz, std::string_view question_id, std::string_view json) {
    viz.put(question_id, json);
    return host::json_null();
}

}  // namespace calivorn_self_teaching_lib::debug
