/*
 * Runs the tutor's agent on a detached thread and passes its events to the front end, while two
 * further commands feed tool results and cancellation into the run. chat_stream parses its JSON
 * input, then blocks, forwarding what the agent queues until a final event, a failed send or the
 * end of the queue. chat_tool_result and cancel_chat are meant to arrive during that time; they
 * reach the agent through the tool bridge and the cancel flag in ChatState.
 */
#include "chat/mod.hpp"

#include "common/json/record.hpp"
#include "common/logging/log.hpp"
#include "llm_pipeline/mod.hpp"

#include <thread>

namespace calivorn_self_teaching_lib::chat {
constexpr std::string_view log_target = "calivorn_self_teaching_lib::chat";
}

// The specialization has to stand before chat_stream's from_text call, which instantiates it, and
// outside the chat namespace, which does not enclose qv::json.
template <>
struct qv::json::RecordTraits<calivorn_self_teaching_lib::chat::FrontendMessage> {
    using M = calivorn_self_teaching_lib::chat::FrontendMessage;
    static constexpr std::string_view expecting = "struct FrontendMessage";
    static constexpr auto fields = field_list(required("role", &M::role), required("content", &M::content),
                                                   optional("tool_calls", &M::tool_calls),
                                                   optional("tool_call_id", &M::tool_call_id));
};

template <>
struct qv::json::RecordTraits<calivorn_self_teaching_lib::chat::ToolDef> {
    using T = calivorn_self_teaching_lib::chat::ToolDef;
    static constexpr std::string_view expecting = "struct ToolDef";
    static constexpr auto fields = field_list(required("name", &T::name), required("description", &T::description),
                                                   required("parameters", &T::parameters));
};

namespace calivorn_self_teaching_lib::chat {

host::Outcome chat_stream(ChatState& state, const std::string& messages_json, const std::string& tools_json,
                          const std::string& context_json, const host::Channel& on_event) {
    WatchCell::Observer cancel = state.cancel.subscribe();
    // Clears a cancellation left over from an earlier chat, which would otherwise stop this one at
    // once.
    state.cancel.send(false);

    auto messages = qv::json::from_text<std::vector<FrontendMessage>>(messages_json);
    if (!messages) return qv::fail("Invalid messages JSON: " + messages.error().to_string());
    auto tools = qv::json::from_text<std::vector<ToolDef>>(tools_json);
    if (!tools) return qv::fail("Invalid tools JSON: " + tools.error().to_string());

    config::LlmConfig settings = llm_pipeline::load_llm_config();
    // The "ollama" provider is the one that may run without a key. For others the learner gets an
    // error event, and the command itself still succeeds with null.
    if (settings.api_key.empty() && settings.provider != "ollama") {
        auto sent = send_chat_event(on_event, ChatStreamEvent{ChatStreamEvent::Error{"请先配置 LLM API Key（点击工具栏齿轮图标）"}});
        if (!sent) return qv::fail("Failed to send error event: " + sent.error());
        return host::json_null();
    }

    // The lambda holds its own copies and a shared pointer to the bridge, never a reference to
    // `state` or the arguments, because the detached thread can still be running after this call
    // returns.
    auto [sender, receiver] = ChatEvents::make();
    // The agent runs on a thread of its own; every sending end lives there, so the queue closes
    // when it ends. It outlives this call only until its next turn or chunk.
    std::thread([messages = std::move(*messages), tools = std::move(*tools), context = context_json, settings,
                 sender = std::move(sender), bridge = state.tool_bridge, cancel, limits = state.limits]() mutable {
        auto failure = run_agent(messages, tools, context, settings, sender, bridge, cancel, limits);
        if (failure) qv::log::error(log_target, "Agent loop error: {}", *failure);
    }).detach();

    while (auto event = receiver.next()) {
        if (!send_chat_event(on_event, *event)) {
            // With nobody left to read the events, the flag tells the agent to stop instead of
            // finishing its run.
            state.cancel.send(true);
            break;
        }
        if (event->is_final()) break;
    }
    receiver.close();
    return host::json_null();
}

host::Outcome chat_tool_result(ChatState& state, std::string id, bool success, std::string content) {
    // Copied before the move below, so that the warning can still name the id.
    std::string shown = id;
    if (!state.tool_bridge->resolve(ToolResult{std::move(id), std::move(content), success}))
        qv::log::warn(log_target, "Tool result for unknown call id: {}", shown);
    return host::json_null();
}

host::Outcome cancel_chat(ChatState& state) {
    // The flag goes first: a waiter woken by cancel_all then finds it set at its next turn.
    state.cancel.send(true);
    state.tool_bridge->cancel_all();
    return host::json_null();
}

}  // namespace calivorn_self_teaching_lib::chat
