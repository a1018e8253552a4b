/*
 * Connects the automation store, chat and action pipeline commands to the debug, chat and
 * llm_pipeline code. An adapter reads its arguments, then looks up the managed objects it needs,
 * and QV_TRY returns the first failure before the body starts. Commands work together through
 * those shared objects: chat_stream, cancel_chat and chat_tool_result look up the same ChatState,
 * and push_debug_state and get_pending_commands the same PendingCommandStore.
 */
#include "lib/command_calls.hpp"

#include "chat/mod.hpp"
#include "debug/commands.hpp"
#include "llm_pipeline/mod.hpp"

namespace calivorn_self_teaching_lib::command_calls {

using host::Outcome;

// ----- Automation store commands

Outcome set_app_ready(Invocation& in) {
    auto ready = QV_TRY(managed<debug::AppReadyStore>(in.host));
    return debug::set_app_ready(*ready);
}

Outcome push_debug_state(Invocation& in) {
    auto json = QV_TRY(in.args.text("json"));
    auto state = QV_TRY(managed<debug::DebugStateStore>(in.host));
    // A push needs this store as well as the state store, and both are looked up before the body
    // can change either.
    auto pending = QV_TRY(managed<debug::PendingCommandStore>(in.host));
    return debug::push_debug_state(in.host, *state, *pending, std::move(json));
}

Outcome get_debug_state(Invocation& in) {
    auto state = QV_TRY(managed<debug::DebugStateStore>(in.host));
    return debug::get_debug_state(*state);
}

Outcome push_debug_log(Invocation& in) {
    auto level = QV_TRY(in.args.text("level"));
    auto source = QV_TRY(in.args.text("source"));
    auto action = QV_TRY(in.args.text("action"));
    // Optional, so a log entry without a duration is accepted and the value stays absent on its
    // way to the store.
    auto duration_ms = QV_TRY(in.args.optional_u64("durationMs"));
    auto status = QV_TRY(in.args.text("status"));
    auto detail = QV_TRY(in.args.text("detail"));
    auto logs = QV_TRY(managed<debug::DebugLogStore>(in.host));
    // The strings are moved because the adapter has no further use for them. Neighbouring ones
    // share a type, so swapping level and source would still compile.
    return debug::push_debug_log(*logs, std::move(level), std::move(source), std::move(action), duration_ms,
                                 std::move(status), std::move(detail));
}

Outcome get_debug_logs(Invocation& in) {
    // A call without an action is no error; the empty optional goes on to debug::get_debug_logs.
    auto action = QV_TRY(in.args.optional_text("action"));
    auto logs = QV_TRY(managed<debug::DebugLogStore>(in.host));
    return debug::get_debug_logs(*logs, action);
}

Outcome push_chat_state(Invocation& in) {
    auto json = QV_TRY(in.args.text("json"));
    auto chat = QV_TRY(managed<debug::ChatStore>(in.host));
    return debug::push_chat_state(*chat, std::move(json));
}

Outcome get_pending_commands(Invocation& in) {
    auto pending = QV_TRY(managed<debug::PendingCommandStore>(in.host));
    return debug::get_pending_commands(*pending);
}

Outcome push_viz_result(Invocation& in) {
    auto question_id = QV_TRY(in.args.text("questionId"));
    auto json = QV_TRY(in.args.text("json"));
    auto viz = QV_TRY(managed<debug::VizResultStore>(in.host));
    return debug::push_viz_result(*viz, question_id, json);
}

// ----- AI tutor and action pipeline commands

Outcome chat_stream(Invocation& in) {
    auto messages_json = QV_TRY(in.args.text("messagesJson"));
    auto tools_json = QV_TRY(in.args.text("toolsJson"));
    auto context_json = QV_TRY(in.args.text("contextJson"));
    // A channel is read with the host as well as the key. It comes after the three texts, so a
    // call with an unreadable text fails before the channel is touched.
    auto on_event = QV_TRY(in.args.channel("onEvent", in.host));
    auto state = QV_TRY(managed<chat::ChatState>(in.host));
    return chat::chat_stream(*state, messages_json, tools_json, context_json, on_event);
}

Outcome cancel_chat(Invocation& in) {
    // No request id is read: the cancel acts on the ChatState that chat_stream is given too.
    auto state = QV_TRY(managed<chat::ChatState>(in.host));
    return chat::cancel_chat(*state);
}

Outcome chat_tool_result(Invocation& in) {
    auto id = QV_TRY(in.args.text("id"));
    auto success = QV_TRY(in.args.boolean("success"));
    auto content = QV_TRY(in.args.text("content"));
    auto state = QV_TRY(managed<chat::ChatState>(in.host));
    return chat::chat_tool_result(*state, std::move(id), success, std::move(content));
}

Outcome llm_pipeline_start(Invocation& in) {
    auto user_message = QV_TRY(in.args.text("userMessage"));
    auto context_json = QV_TRY(in.args.text("contextJson"));
    auto on_event = QV_TRY(in.args.channel("onEvent", in.host));
    // Separate from ChatState, so cancel_chat is not handed this object; cancel_pipeline is the
    // call that looks it up.
    auto state = QV_TRY(managed<llm_pipeline::PipelineState>(in.host));
    return llm_pipeline::llm_pipeline_start(*state, user_message, context_json, on_event);
}

Outcome cancel_pipeline(Invocation& in) {
    auto state = QV_TRY(managed<llm_pipeline::PipelineState>(in.host));
    return llm_pipeline::cancel_pipeline(*state);
}

Outcome get_action_schemas(Invocation& in) {
    auto state = QV_TRY(managed<llm_pipeline::PipelineState>(in.host));
    return llm_pipeline::get_action_schemas(*state);
}

}  // namespace calivorn_self_teaching_lib::command_calls
