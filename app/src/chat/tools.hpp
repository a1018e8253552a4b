// Tools that the front end carries out, and the texts into which a chat turns its failures.
#pragma once

#include "chat/channel.hpp"
#include "chat/events.hpp"
#include "chat/tool_bridge.hpp"
#include "common/http/client.hpp"
#include "common/result/result.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <variant>

namespace calivorn_self_teaching_lib::chat {

using ChatEvents = EventQueue<ChatStreamEvent>;

// How long a tool call waits for the front end's result.
inline constexpr std::chrono::milliseconds tool_result_wait{std::chrono::seconds(30)};

// The failure of one front-end tool execution.
struct ToolBridgeError {
    struct Cancelled {};
    struct Bridge {
        std::string message;
    };
    std::variant<Cancelled, Bridge> v;
    // "Tool call cancelled", "Bridge error: {}"
    std::string to_string() const;
};

// The learner's text for a chat-completions request that failed or whose body broke off.
std::string friendly_network_error(const qv::http::HttpError& error);

struct FrontendTool {
    std::string name;
    std::string description;
    nlohmann::json parameters;
    ChatEvents::Sender events;
    std::shared_ptr<ToolBridge> bridge;
    std::chrono::milliseconds wait = tool_result_wait;

    // Sends a `tool_call` event under a fresh request id and waits for the front end's answer:
    // its content, or "Error: {}" with it when the front end reports a failure.
    qv::Result<std::string, ToolBridgeError> execute(const nlohmann::json& arguments) const;
};

// A random version-4 UUID in lower-case hexadecimal with hyphens.
std::string new_request_id();

}  // namespace calivorn_self_teaching_lib::chat
