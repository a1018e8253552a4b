// The chat-completions client: a system prompt and a user message in, the assistant's text out,
// in one reply or as an event stream handed to a callback fragment by fragment.
#pragma once

#include "common/http/client.hpp"
#include "common/result/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace calivorn_llm_client::client {

inline constexpr std::string_view default_llm_provider = "deepseek";
inline constexpr std::string_view default_llm_base_url = "https://api.deepseek.com/v1";
inline constexpr std::string_view default_llm_model = "deepseek-chat";

// The `llm` section of the settings; the members' initial values are the defaults.
struct LlmConfig {
    std::string provider{default_llm_provider};
    std::string base_url{default_llm_base_url};
    std::string api_key;  // never logged, never in an error text
    std::string model{default_llm_model};

    bool operator==(const LlmConfig&) const = default;
};

struct LlmClientError {
    enum class Kind : std::uint8_t { Http, Api, Parse, EmptyResponse };
    Kind kind = Kind::EmptyResponse;
    std::uint16_t status = 0;  // Api
    std::string text;          // Http: the transport's text; Api: the body; Parse: the reader's text

    // "HTTP request failed: {}", "API error ({}): {}", "Failed to parse response: {}", "Empty response"
    std::string to_string() const;
};

template <class T>
using LlmResult = qv::Result<T, LlmClientError>;

using TokenCallback = std::function<void(std::string_view fragment)>;

class LlmProvider {
public:
    virtual ~LlmProvider() = default;
    virtual LlmResult<std::string> chat_completion(std::string_view system_prompt, std::string_view user_message,
                                                   float temperature) const = 0;
    virtual LlmResult<std::string> chat_completion_stream(std::string_view system_prompt, std::string_view user_message,
                                                          float temperature,
                                                          const std::shared_ptr<TokenCallback>& on_token) const = 0;
};

// Limits of the plain call (shared by every call) and of each streaming call.
struct ClientLimits {
    qv::http::Limits plain{std::chrono::seconds(45), std::chrono::seconds(10)};
    qv::http::Limits stream{std::chrono::seconds(120), std::chrono::seconds(10)};
};

class LlmClient final : public LlmProvider {
public:
    // Keeps the base URL without its trailing "/" characters, the key and the model.
    explicit LlmClient(const LlmConfig& config, ClientLimits limits = {});

    LlmResult<std::string> chat_completion(std::string_view system_prompt, std::string_view user_message,
                                           float temperature) const override;
    LlmResult<std::string> chat_completion_stream(std::string_view system_prompt, std::string_view user_message,
                                                  float temperature,
                                                  const std::shared_ptr<TokenCallback>& on_token) const override;

    const std::string& base_url() const { return base_url_; }

private:
    qv::http::Request request(std::string_view system_prompt, std::string_view user_message, float temperature,
                              bool stream) const;

    std::string base_url_;
    std::string api_key_;
    std::string model_;
    ClientLimits limits_;
    std::shared_ptr<const qv::http::Client> http_client_;
};

// The request body: members in ascending name order, the temperature widened to a double.
std::string chat_request_body(std::string_view model, std::string_view system_prompt, std::string_view user_message,
                              float temperature, bool stream);

// Reads a server-sent-event body chunk by chunk and hands out the choices[0].delta.content fragments.
class EventStreamReader {
public:
    // Appends a chunk (UTF-8, invalid sequences replaced; a sequence split between chunks is kept
    // whole) and scans the complete lines, up to a "data: [DONE]" line.
    void feed(std::string_view chunk, const std::function<void(std::string_view)>& on_fragment);

private:
    std::string carry_;   // the bytes of a sequence cut at the end of the last chunk
    std::string buffer_;  // decoded text not yet scanned
};

}  // namespace calivorn_llm_client::client
