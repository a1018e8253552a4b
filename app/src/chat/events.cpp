/*
 * Writes each chat event as one compact JSON object, picking the members by the kind of event
 * held, and sends that text over the host channel.
 */
#include "chat/events.hpp"

#include "common/json/writer.hpp"

namespace calivorn_self_teaching_lib::chat {

namespace {
// Each overload writes only members, with "type" first. The visited object's braces are not
// written here.
struct Write {
    qv::json::Writer& w;
    void operator()(const ChatStreamEvent::Token& e) const {
        w.key("type"), w.string("token");
        w.key("token"), w.string(e.token);
    }
    void operator()(const ChatStreamEvent::ToolCall& e) const {
        w.key("type"), w.string("tool_call");
        w.key("id"), w.string(e.id);
        w.key("name"), w.string(e.name);
        w.key("arguments"), w.value(e.arguments);
    }
    void operator()(const ChatStreamEvent::Done&) const { w.key("type"), w.string("done"); }
    void operator()(const ChatStreamEvent::Error& e) const {
        w.key("type"), w.string("error");
        w.key("message"), w.string(e.message);
    }
};
}  // namespace

std::string ChatStreamEvent::to_json() const { return event_object_json<Write>(v); }

// The channel's status goes back unchanged, so the caller can notice a closed channel.
qv::Status<std::string> send_chat_event(const host::Channel& on_event, const ChatStreamEvent& event) {
    return on_event.send(event.to_json());
}

}  // namespace calivorn_self_teaching_lib::chat
