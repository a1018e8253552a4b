/*
 * Lets the agent call a tool that the front end carries out, and words the failures of a chat.
 * FrontendTool::execute registers a fresh id with the bridge, sends the call as an event and
 * blocks until the bridge delivers an answer, closes the slot or the wait runs out.
 */
#include "chat/tools.hpp"

#include <sys/random.h>

#include <array>
#include <cstdint>

namespace calivorn_self_teaching_lib::chat {

std::string ToolBridgeError::to_string() const {
    if (const auto* b = std::get_if<Bridge>(&v)) return "Bridge error: " + b->message;
    return "Tool call cancelled";
}

std::string friendly_network_error(const qv::http::HttpError& error) {
    switch (error.kind) {
        case qv::http::ErrorKind::timeout: return "请求超时：AI 服务响应过慢或网络不畅，请稍后重试。";
        case qv::http::ErrorKind::connect: return "网络不可用：无法连接到 AI 服务，请检查网络后重试。";
        case qv::http::ErrorKind::other: break;
    }
    return "网络请求失败：" + error.message;
}

std::string new_request_id() {
    std::array<std::uint8_t, 16> b{};
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked for, so the loop requests the rest; an interrupted
    // call adds nothing and is repeated.
    while (got < b.size()) {
        ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    // Sets the version and variant bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0F];
    }
    return out;
}

qv::Result<std::string, ToolBridgeError> FrontendTool::execute(const nlohmann::json& arguments) const {
    const std::string request_id = new_request_id();
    // Registered before the event goes out; otherwise a quick answer could find no slot and be
    // refused as unknown.
    ToolReceiver receiver = bridge->register_call(request_id);
    if (!events.send(ChatStreamEvent{ChatStreamEvent::ToolCall{request_id, name, arguments}}))
        return qv::fail(ToolBridgeError{ToolBridgeError::Bridge{"Failed to send tool call: channel closed"}});
    auto waited = receiver.wait_for(wait);
    switch (waited.outcome) {
        case ToolReceiver::Outcome::result:
            if (waited.result.success) return std::move(waited.result.content);
            // A failure reported by the front end is still a value, not an error, so the caller
            // gets it as text. Cancelling through cancel_all also ends here, as "Error: Chat
            // cancelled"; the Cancelled error below is for a slot closed without a result.
            return "Error: " + waited.result.content;
        case ToolReceiver::Outcome::closed: return qv::fail(ToolBridgeError{ToolBridgeError::Cancelled{}});
        case ToolReceiver::Outcome::timed_out: break;
    }
    return qv::fail(
        ToolBridgeError{ToolBridgeError::Bridge{"Tool execution timed out after 30s (frontend did not respond)"}});
}

}  // namespace calivorn_self_teaching_lib::chat
