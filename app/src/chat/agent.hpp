// The tutor's agent loop: streamed chat-completions turns whose tool calls the front end carries out.
#pragma once

#include "chat/channel.hpp"
#include "chat/tools.hpp"
#include "common/http/client.hpp"
#include "config/config.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::chat {

// One element of `messagesJson`.
struct FrontendMessage {
    std::string role;
    std::string content;
    std::optional<nlohmann::json> tool_calls;
    std::optional<std::string> tool_call_id;
};

// One element of `toolsJson`.
struct ToolDef {
    std::string name;
    std::string description;
    nlohmann::json parameters;
};

inline constexpr int max_turns = 10;

struct StreamedToolCall {
    std::uint64_t index = 0;
    std::string id;
    std::string name;
    std::string arguments;
};

// One turn's event-stream body, chunk by chunk: the content streamed before the first tool-call
// fragment (each piece handed to `on_token` as its line is read) and the tool calls by index.
class TurnStream {
public:
    void feed(std::string_view chunk, const std::function<void(const std::string&)>& on_token);

    std::string turn_text;
    bool tool_call_seen = false;
    std::map<std::uint64_t, StreamedToolCall> calls;

private:
    void take(std::string_view payload, const std::function<void(const std::string&)>& on_token);
    std::string carry_;   // the start of a UTF-8 sequence that the next chunk completes
    std::string buffer_;  // decoded text not yet split into lines
};

// The limits of one run: the HTTP exchange (120 s whole, 15 s to connect) and the tool wait.
struct AgentLimits {
    qv::http::Limits http{std::chrono::seconds(120), std::chrono::seconds(15)};
    std::chrono::milliseconds tool_wait = tool_result_wait;
};

std::string build_system_prompt(std::string_view context, const std::vector<ToolDef>& tools);
std::vector<nlohmann::json> build_api_messages(const std::string& prompt, const std::vector<FrontendMessage>& messages);
std::vector<nlohmann::json> build_api_tools(const std::vector<ToolDef>& tools);
// "{base_url without trailing slashes}/chat/completions"
std::string chat_completions_url(std::string_view base_url);
// {"messages","model","stream":true,"tools"}, members sorted.
std::string agent_request_body(const std::vector<nlohmann::json>& messages, std::string_view model,
                               const std::vector<nlohmann::json>& tools);

// Runs the conversation; the failure text (for the log line) when the run did not end normally or
// by cancellation. A run whose event queue lost its receiver stops at its next turn or chunk.
std::optional<std::string> run_agent(const std::vector<FrontendMessage>& messages, const std::vector<ToolDef>& tools,
                                     std::string_view context, const config::LlmConfig& settings,
                                     const ChatEvents::Sender& events, const std::shared_ptr<ToolBridge>& bridge,
                                     const WatchCell::Observer& cancel, const AgentLimits& limits = {});

}  // namespace calivorn_self_teaching_lib::chat
