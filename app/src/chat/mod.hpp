// The tutor chat's managed state and its three commands.
#pragma once

#include "chat/agent.hpp"
#include "chat/channel.hpp"
#include "chat/tool_bridge.hpp"
#include "host/host.hpp"

#include <memory>
#include <string>

namespace calivorn_self_teaching_lib::chat {

struct ChatState {
    WatchCell cancel;
    std::shared_ptr<ToolBridge> tool_bridge = std::make_shared<ToolBridge>();
    AgentLimits limits;  // the run's limits (shortened by tests)
};

// Starts the agent for the conversation and forwards its events to `on_event`; null once the chat
// has ended, or "Invalid messages JSON: {}", "Invalid tools JSON: {}", "Failed to send error event: {}".
host::Outcome chat_stream(ChatState& state, const std::string& messages_json, const std::string& tools_json,
                          const std::string& context_json, const host::Channel& on_event);

// Hands the front end's result to the waiting tool call; null always.
host::Outcome chat_tool_result(ChatState& state, std::string id, bool success, std::string content);

// Answers every waiting tool call with "Chat cancelled" and stops running chats; null always.
host::Outcome cancel_chat(ChatState& state);

}  // namespace calivorn_self_teaching_lib::chat
