/*
 * Builds a chat request, sends it and extracts the assistant's text. The plain call reads the
 * whole reply as one JSON document. The streaming call gives the transport a StreamBody, which
 * passes successful chunks to an EventStreamReader and collects the fragments while also handing
 * them to the callback; chunks of a refused reply are gathered as error text instead. Transport,
 * status, parse and empty-answer failures all end up as an LlmClientError.
 */
#include "quorvel_core/calivorn-llm-client/client.hpp"

#include "common/json/record.hpp"
#include "common/json/writer.hpp"
#include "common/text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <exception>

namespace calivorn_llm_client::client {

namespace {

using nlohmann::json;

// choices[0].<member>.content when it is a non-empty string.
const std::string* first_content(const json& v, std::string_view member) {
    // The shape of the reply is not assumed: each level is tested before it is entered, and any
    // mismatch gives null. The returned pointer refers into v, so v must outlive its use.
    if (!v.is_object()) return nullptr;
    auto choices = v.find("choices");
    if (choices == v.end() || !choices->is_array() || choices->empty()) return nullptr;
    const json& first = (*choices)[0];
    if (!first.is_object()) return nullptr;
    auto m = first.find(member);
    if (m == first.end() || !m->is_object()) return nullptr;
    auto content = m->find("content");
    if (content == m->end() || !content->is_string()) return nullptr;
    const std::string& text = content->get_ref<const std::string&>();
    return text.empty() ? nullptr : &text;
}

LlmClientError http_error(const qv::http::HttpError& e) { return {LlmClientError::Kind::Http, 0, e.message}; }

// When the body itself could not be read, the status is still reported, with an empty text.
LlmClientError api_error(std::uint16_t status, const qv::Result<std::string, qv::http::HttpError>& body) {
    return {LlmClientError::Kind::Api, status, body ? qv::text::to_utf8_lossy(*body) : std::string()};
}

// How many bytes at the end of `s` begin a sequence that the next chunk may complete.
std::size_t incomplete_tail(std::string_view s) {
    // Looks back at most three bytes, because a four-byte sequence lacks at least one byte when
    // cut. For a tail of E2 82, the second step finds E2, which needs 3 bytes but has 2, so 2 are
    // held back; a complete E2 82 AC gives 0.
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        auto c = static_cast<unsigned char>(s[s.size() - back]);
        if (c >= 0x80 && c <= 0xBF) continue;  // continuation byte: look further back
        std::size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

// The body of a streamed reply: event-stream lines on success, the error text otherwise.
class StreamBody final : public qv::http::StreamHandler {
public:
    explicit StreamBody(const std::shared_ptr<TokenCallback>& on_token) : on_token_(on_token) {}

    bool on_head(const qv::http::Head& head) override {
        head_ = head;
        return true;
    }
    // Needs on_head to have run first, because the status decides how the bytes are read.
    bool on_chunk(std::string_view chunk) override {
        if (!head_->success()) {
            // error_body_ never grows past the limit, so the subtraction cannot wrap around. An
            // oversized chunk is dropped whole and false is returned to the transport.
            if (chunk.size() > qv::http::default_max_text_body - error_body_.size()) {
                error_body_too_large_ = true;
                return false;
            }
            error_body_.append(chunk);
            return true;
        }
        reader_.feed(chunk, [&](std::string_view fragment) {
            if (on_token_ && *on_token_) (*on_token_)(fragment);
            answer_.append(fragment);
        });
        return true;
    }

    std::optional<qv::http::Head> head_;
    std::string error_body_;
    bool error_body_too_large_ = false;
    std::string answer_;

private:
    std::shared_ptr<TokenCallback> on_token_;
    EventStreamReader reader_;
};

}  // namespace

std::string LlmClientError::to_string() const {
    switch (kind) {
        case Kind::Http: return "HTTP request failed: " + text;
        case Kind::Api: return "API error (" + std::to_string(status) + "): " + text;
        case Kind::Parse: return "Failed to parse response: " + text;
        case Kind::EmptyResponse: break;
    }
    return "Empty response";
}

std::string chat_request_body(std::string_view model, std::string_view system_prompt, std::string_view user_message,
                              float temperature, bool stream) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("messages");
    w.begin_array();
    // Each pair holds content before role to match the order the members are written in.
    for (auto [content, role] : {std::pair{system_prompt, std::string_view("system")}, std::pair{user_message, std::string_view("user")}}) {
        w.begin_object();
        w.key("content");
        w.string(content);
        w.key("role");
        w.string(role);
        w.end_object();
    }
    w.end_array();
    w.key("model");
    w.string(model);
    if (stream) {
        w.key("stream");
        w.boolean(true);
    }
    w.key("temperature");
    w.f64(static_cast<double>(temperature));
    w.end_object();
    return out;
}

// The plain client is created once here and shared by copies of this object. Stripping trailing
// slashes keeps the joined request path from getting a double slash.
LlmClient::LlmClient(const LlmConfig& config, ClientLimits limits)
    : base_url_(config.base_url), api_key_(config.api_key), model_(config.model), limits_(limits),
      http_client_(std::make_shared<const qv::http::Client>(limits.plain)) {
    while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

qv::http::Request LlmClient::request(std::string_view system_prompt, std::string_view user_message, float temperature,
                                     bool stream) const {
    qv::http::Request r;
    r.method = "POST";
    r.url = base_url_ + "/chat/completions";
    r.headers.push_back({"Content-Type", "application/json"});
    // With an empty key the header is left out rather than sent with a bare "Bearer ".
    if (!api_key_.empty()) r.headers.push_back({"Authorization", "Bearer " + api_key_});
    r.body = chat_request_body(model_, system_prompt, user_message, temperature, stream);
    return r;
}

LlmResult<std::string> LlmClient::chat_completion(std::string_view system_prompt, std::string_view user_message,
                                                  float temperature) const {
    auto response = http_client_->fetch_text(request(system_prompt, user_message, temperature, false));
    if (!response) return qv::fail(http_error(response.error()));
    if (!response->head.success()) return qv::fail(api_error(response->head.status, response->body));
    // A success status whose body could not be read counts as a parse failure, not a transport
    // one.
    if (!response->body) return qv::fail(LlmClientError{LlmClientError::Kind::Parse, 0, response->body.error().message});
    auto value = qv::json::from_text<json>(*response->body);
    if (!value) return qv::fail(LlmClientError{LlmClientError::Kind::Parse, 0, value.error().to_string()});
    // content points into value, so the text is copied out on return before value is destroyed.
    const std::string* content = first_content(*value, "message");
    if (!content) return qv::fail(LlmClientError{});
    return *content;
}

LlmResult<std::string> LlmClient::chat_completion_stream(std::string_view system_prompt, std::string_view user_message,
                                                         float temperature,
                                                         const std::shared_ptr<TokenCallback>& on_token) const {
    qv::http::Client client(limits_.stream);
    StreamBody body(on_token);
    auto sent = client.stream(request(system_prompt, user_message, temperature, true), body);
    // Without a head there is no status to report, so this is a transport error; if sending still
    // claimed success, its text comes from a default HttpError.
    if (!body.head_) return qv::fail(http_error(sent ? qv::http::HttpError{} : sent.error()));
    if (!body.head_->success()) {
        qv::Result<std::string, qv::http::HttpError> text = std::move(body.error_body_);
        // An incomplete or oversized error body is discarded, so the API error carries the status
        // and no partial text.
        if (!sent || body.error_body_too_large_) text = qv::fail(qv::http::HttpError{});
        return qv::fail(api_error(body.head_->status, text));
    }
    // Fragments may already have reached the callback by now; the call still fails instead of
    // returning a truncated answer.
    if (!sent) return qv::fail(http_error(sent.error()));
    if (body.answer_.empty()) return qv::fail(LlmClientError{});
    return std::move(body.answer_);
}

// Works in two stages: bytes are first decoded up to the last complete sequence, then the decoded
// text is cut into lines.
void EventStreamReader::feed(std::string_view chunk, const std::function<void(std::string_view)>& on_fragment) {
    carry_.append(chunk);
    std::size_t keep = incomplete_tail(carry_);
    // Decoding the cut-off tail now would replace a character whose remaining bytes arrive with
    // the next chunk.
    buffer_ += qv::text::to_utf8_lossy(std::string_view(carry_).substr(0, carry_.size() - keep));
    carry_.erase(0, carry_.size() - keep);

    std::size_t start = 0;
    while (true) {
        std::size_t lf = buffer_.find('\n', start);
        if (lf == std::string::npos) break;
        std::string_view line = qv::text::trim(std::string_view(buffer_).substr(start, lf - start));
        // Advanced before any check, so skipped lines and the "[DONE]" line are erased below as
        // well.
        start = lf + 1;
        if (line.empty() || line.starts_with(':')) continue;
        if (line == "data: [DONE]") break;
        if (!line.starts_with("data: ")) continue;
        auto value = qv::json::from_text<json>(line.substr(6));
        // A data line that is not valid JSON is passed over without ending the stream.
        if (!value) continue;
        if (const std::string* fragment = first_content(*value, "delta")) on_fragment(*fragment);
    }
    // Text after the last line break stays for the next chunk: "data: {" waits here until its line
    // is complete.
    buffer_.erase(0, start);
}

}  // namespace calivorn_llm_client::client
