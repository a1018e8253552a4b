// The messages of a chat's `onEvent` channel: one compact JSON object each.
#pragma once

#include "common/json/writer.hpp"
#include "common/result/result.hpp"
#include "host/host.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace calivorn_self_teaching_lib::chat {

struct ChatStreamEvent {
    struct Token {
        std::string token;
    };
    struct ToolCall {
        std::string id;
        std::string name;
        nlohmann::json arguments;
    };
    struct Done {};
    struct Error {
        std::string message;
    };
    std::variant<Token, ToolCall, Done, Error> v;

    bool is_final() const { return std::holds_alternative<Done>(v) || std::holds_alternative<Error>(v); }
    // {"type":"token","token":"..."} and so on; arguments with their members sorted by name.
    std::string to_json() const;
};

// A compact object whose members `Write` (a visitor over the writer) puts in for the held kind.
template <class Write, class Variant>
std::string event_object_json(const Variant& v) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    std::visit(Write{w}, v);
    w.end_object();
    return out;
}

// Writes the event and sends it on the channel; the channel's error when it cannot be sent.
qv::Status<std::string> send_chat_event(const host::Channel& on_event, const ChatStreamEvent& event);

}  // namespace calivorn_self_teaching_lib::chat
