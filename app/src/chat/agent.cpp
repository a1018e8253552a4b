#include "chat/agent.hpp"

#include "common/json/record.hpp"
#include "common/json/writer.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

#include <algorithm>

namespace calivorn_self_teaching_lib::chat {

using nlohmann::json;

namespace {

constexpr std::string_view viewer_prompt =
    "You are a VTK visualization assistant. Always respond in the user's language.\n\n"
    "ABSOLUTE RULE — When you need to call a function, output NOTHING but the function call.\n"
    "Do NOT output text like \"好的\" or \"已开始播放\" before the function result is returned.\n"
    "Any text you output alongside function calls will be DISCARDED.\n"
    "Wait for the function result in the NEXT turn, then summarize based on the result.\n\n"
    "CORE RULE — the viewer CANNOT be controlled by text. For EVERY user request involving\n"
    "play/pause/stop/switch variable/change colormap/jump to frame/query state/etc., you MUST\n"
    "call a function. Replying \"已暂停\" or \"已开始播放\" WITHOUT calling the function is a lie —\n"
    "nothing happens in the viewer if you don't call the function.\n\n"
    "If no function matches the user's request, say so clearly and suggest alternatives.\n\n";

constexpr std::string_view course_prompt =
    "You are a course learning assistant for the calivorn-self-teaching app.\n"
    "Always respond in the student's language.\n\n"
    "Answer questions based on the CURRENT COURSE / QUESTION context provided below. When the\n"
    "student refers to \"this question\" / \"this problem\" / \"这道题\" / \"本题\", it means the\n"
    "question described in CURRENT CONTEXT. Do NOT reveal the reference answer directly unless\n"
    "the student explicitly asks for it — guide understanding, give hints, explain concepts.\n\n";

constexpr std::string_view course_tool_rules =
    "ABSOLUTE RULE — When you need to call a function, output NOTHING but the function call.\n"
    "Any text you output alongside function calls will be DISCARDED; wait for the function\n"
    "result in the NEXT turn, then summarize.\n\n";

constexpr std::string_view max_turns_text = "\n\n(Maximum turns reached. Conversation may be incomplete.)";

// Bytes at the end of `s` that begin a UTF-8 sequence the next chunk completes.
std::size_t incomplete_tail(std::string_view s) {
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        auto c = static_cast<unsigned char>(s[s.size() - back]);
        if (c >= 0x80 && c <= 0xBF) continue;
        std::size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

// The first `n` Unicode scalar values of `s` (ill-formed bytes already replaced).
std::string first_chars(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) i += std::max<std::size_t>(1, qv::text::utf8_sequence_length(s, i));
    return s.substr(0, i);
}

// What an HTTP header value may hold: visible bytes, blanks and tabs, no control characters.
bool valid_header_value(std::string_view v) {
    return std::none_of(v.begin(), v.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

// One turn's reply: the event-stream lines of a 2xx body, or the start of an error body.
class TurnReader final : public qv::http::StreamHandler {
public:
    TurnReader(const ChatEvents::Sender& events, const WatchCell::Observer& cancel) : events_(events), cancel_(cancel) {}

    bool on_head(const qv::http::Head& head) override {
        head_ = head;
        return true;
    }

    bool on_chunk(std::string_view chunk) override {
        if (!head_.success()) {
            if (error_body_.size() < 4096) error_body_.append(chunk.substr(0, 4096 - error_body_.size()));
            return true;
        }
        if (cancel_.get()) {
            cancelled = true;
            return false;
        }
        if (events_.closed()) {
            aborted = true;
            return false;
        }
        stream.feed(chunk, [this](const std::string& token) { events_.send(ChatStreamEvent{ChatStreamEvent::Token{token}}); });
        return true;
    }

    const qv::http::Head& head() const { return head_; }
    std::string error_body() const { return qv::text::to_utf8_lossy(error_body_); }

    bool cancelled = false;
    bool aborted = false;
    TurnStream stream;

private:
    const ChatEvents::Sender& events_;
    const WatchCell::Observer& cancel_;
    qv::http::Head head_;
    std::string error_body_;
};

std::string status_message(const qv::http::Head& head, const std::string& body) {
    const std::string status = head.status_text();
    if (head.status == 401 || head.status == 403) return "AI 服务鉴权失败（" + status + "）：请检查 API Key 配置。";
    if (head.status == 429) return "请求过于频繁（429）：请稍后重试。";
    if (head.status >= 500) return "AI 服务暂时不可用（" + status + "）：请稍后重试。";
    return "AI 服务返回错误（" + status + "）：" + first_chars(body, 200);
}

void send(const ChatEvents::Sender& events, ChatStreamEvent::Token t) { events.send(ChatStreamEvent{std::move(t)}); }
void send_error(const ChatEvents::Sender& events, std::string message) {
    events.send(ChatStreamEvent{ChatStreamEvent::Error{std::move(message)}});
}

}  // namespace

void TurnStream::feed(std::string_view chunk, const std::function<void(const std::string&)>& on_token) {
    carry_.append(chunk);
    const std::size_t keep = incomplete_tail(carry_);
    buffer_ += qv::text::to_utf8_lossy(std::string_view(carry_).substr(0, carry_.size() - keep));
    carry_.erase(0, carry_.size() - keep);
    std::size_t start = 0;
    while (true) {
        const std::size_t lf = buffer_.find('\n', start);
        if (lf == std::string::npos) break;
        std::string_view line = qv::text::trim(std::string_view(buffer_).substr(start, lf - start));
        start = lf + 1;
        if (line.empty() || line.starts_with(':') || line.size() < 6 || !line.starts_with("data: ")) continue;
        std::string_view payload = qv::text::trim(line.substr(6));
        if (payload == "[DONE]") break;
        take(payload, on_token);
    }
    buffer_.erase(0, start);
}

void TurnStream::take(std::string_view payload, const std::function<void(const std::string&)>& on_token) {
    auto parsed = qv::json::from_text<json>(payload);
    if (!parsed || !parsed->is_object()) return;
    auto choices = parsed->find("choices");
    if (choices == parsed->end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) return;
    auto delta = (*choices)[0].find("delta");
    if (delta == (*choices)[0].end() || !delta->is_object()) return;
    auto tool_calls = delta->find("tool_calls");
    if (tool_calls != delta->end()) tool_call_seen = true;
    auto content = delta->find("content");
    if (content != delta->end() && content->is_string() && !tool_call_seen) {
        const auto& text = content->get_ref<const std::string&>();
        turn_text += text;
        on_token(text);
    }
    if (tool_calls == delta->end() || !tool_calls->is_array()) return;
    for (const json& element : *tool_calls) {
        std::uint64_t index = 0;
        if (element.is_object()) {
            auto i = element.find("index");
            if (i != element.end() && i->is_number_unsigned()) index = i->get<std::uint64_t>();
        }
        StreamedToolCall& call = calls[index];
        call.index = index;
        if (!element.is_object()) continue;
        if (auto id = element.find("id"); id != element.end() && id->is_string()) call.id = id->get<std::string>();
        auto function = element.find("function");
        if (function == element.end() || !function->is_object()) continue;
        if (auto name = function->find("name"); name != function->end() && name->is_string())
            call.name = name->get<std::string>();
        if (auto args = function->find("arguments"); args != function->end() && args->is_string())
            call.arguments += args->get_ref<const std::string&>();
    }
}

std::string build_system_prompt(std::string_view context, const std::vector<ToolDef>& tools) {
    json value;
    if (auto parsed = qv::json::from_text<json>(context)) value = std::move(*parsed);
    std::string prompt;
    bool course = false;
    if (value.is_object()) {
        auto app = value.find("app");
        course = app != value.end() && app->is_string() && app->get_ref<const std::string&>() == "calivorn-self-teaching";
    }
    if (course) {
        prompt = course_prompt;
        if (!tools.empty()) prompt += course_tool_rules;
    } else {
        prompt = viewer_prompt;
    }
    if (value.is_object()) {
        prompt += "CURRENT CONTEXT:\n";
        for (const auto& [key, member] : value.items()) prompt += "  " + key + ": " + qv::json::to_text(member) + "\n";
        prompt += "\n";
    }
    if (!tools.empty()) {
        prompt += "AVAILABLE FUNCTIONS:\n";
        for (const ToolDef& tool : tools) {
            std::string description = tool.description;
            std::replace(description.begin(), description.end(), '\n', ' ');
            prompt += "  " + tool.name + " — " + description + "\n";
        }
        prompt += "\n";
        prompt +=
            "NEVER invent variable names, file paths, or parameter values. If unsure, call get_available_options or "
            "get_viewer_state first, then act.\n";
    }
    return prompt;
}

std::vector<json> build_api_messages(const std::string& prompt, const std::vector<FrontendMessage>& messages) {
    std::vector<json> out;
    out.reserve(messages.size() + 1);
    out.push_back(json{{"role", "system"}, {"content", prompt}});
    for (const FrontendMessage& m : messages) {
        json message{{"role", m.role}, {"content", m.content}};
        if (m.tool_calls) message["tool_calls"] = *m.tool_calls;
        if (m.tool_call_id) message["tool_call_id"] = *m.tool_call_id;
        out.push_back(std::move(message));
    }
    return out;
}

std::vector<json> build_api_tools(const std::vector<ToolDef>& tools) {
    std::vector<json> out;
    out.reserve(tools.size());
    for (const ToolDef& t : tools)
        out.push_back(json{{"type", "function"},
                           {"function", {{"name", t.name}, {"description", t.description}, {"parameters", t.parameters}}}});
    return out;
}

std::string chat_completions_url(std::string_view base_url) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return std::string(base_url) + "/chat/completions";
}

std::string agent_request_body(const std::vector<json>& messages, std::string_view model, const std::vector<json>& tools) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("messages");
    w.begin_array();
    for (const json& m : messages) w.value(m);
    w.end_array();
    w.key("model"), w.string(model);
    w.key("stream"), w.boolean(true);
    w.key("tools");
    w.begin_array();
    for (const json& t : tools) w.value(t);
    w.end_array();
    w.end_object();
    return out;
}

std::optional<std::string> run_agent(const std::vector<FrontendMessage>& messages, const std::vector<ToolDef>& tools,
                                     std::string_view context, const config::LlmConfig& settings,
                                     const ChatEvents::Sender& events, const std::shared_ptr<ToolBridge>& bridge,
                                     const WatchCell::Observer& cancel, const AgentLimits& limits) {
    const std::string prompt = build_system_prompt(context, tools);
    std::map<std::string, FrontendTool, std::less<>> table;
    for (const ToolDef& t : tools)
        table.insert_or_assign(t.name, FrontendTool{t.name, t.description, t.parameters, events, bridge, limits.tool_wait});
    std::vector<json> history = build_api_messages(prompt, messages);
    const std::vector<json> api_tools = build_api_tools(tools);
    const std::string url = chat_completions_url(settings.base_url);
    const qv::http::Client client(limits.http);

    for (int turn = 0; turn < max_turns; ++turn) {
        if (events.closed()) return std::nullopt;
        if (cancel.get()) {
            send_error(events, "Chat cancelled");
            return std::nullopt;
        }
        qv::http::Request request;
        request.method = "POST";
        request.url = url;
        request.headers.push_back({"Content-Type", "application/json"});
        if (!settings.api_key.empty()) {
            const std::string value = "Bearer " + settings.api_key;
            if (!valid_header_value(value)) {
                std::string message = "Invalid API key: failed to parse header value";
                send_error(events, message);
                return message;
            }
            request.headers.push_back({"Authorization", value});
        }
        request.body = agent_request_body(history, settings.model, api_tools);

        TurnReader reader(events, cancel);
        auto status = client.stream(request, reader);
        if (reader.cancelled) {
            send_error(events, "Chat cancelled");
            return std::nullopt;
        }
        if (reader.aborted) return std::nullopt;
        if (reader.head().status != 0 && !reader.head().success()) {
            const std::string message = status_message(reader.head(), status ? reader.error_body() : std::string());
            send_error(events, message);
            return message;
        }
        if (!status) {
            std::string message = friendly_network_error(status.error());
            send_error(events, message);
            return message;
        }
        if (reader.stream.calls.empty()) {
            events.send(ChatStreamEvent{ChatStreamEvent::Done{}});
            return std::nullopt;
        }

        json calls = json::array();
        for (const auto& [index, call] : reader.stream.calls)
            calls.push_back(json{{"id", call.id},
                                 {"type", "function"},
                                 {"function", {{"name", call.name}, {"arguments", call.arguments}}}});
        history.push_back(json{{"role", "assistant"}, {"content", reader.stream.turn_text}, {"tool_calls", std::move(calls)}});
        for (const auto& [index, call] : reader.stream.calls) {
            json arguments = json::object();
            if (auto parsed = qv::json::from_text<json>(call.arguments)) arguments = std::move(*parsed);
            std::string result;
            auto tool = table.find(call.name);
            if (tool == table.end()) {
                result = "Unknown tool: " + call.name;
            } else {
                auto executed = tool->second.execute(arguments);
                result = executed ? std::move(*executed) : "Tool execution failed: " + executed.error().to_string();
            }
            history.push_back(json{{"role", "tool"}, {"tool_call_id", call.id}, {"content", std::move(result)}});
        }
        if (turn == max_turns - 1) send(events, ChatStreamEvent::Token{std::string(max_turns_text)});
    }
    events.send(ChatStreamEvent{ChatStreamEvent::Done{}});
    return std::nullopt;
}

}  // namespace calivorn_self_teaching_lib::chat
