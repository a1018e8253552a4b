// The texts of a failed LLM connection test: the tool's for the automation server, the learner's for the
// settings view.
#include "commands/settings.hpp"

#include "common/text/utf8.hpp"

#include <fmt/format.h>

namespace calivorn_self_teaching_lib::commands::settings {

namespace {

constexpr std::string_view where = "「设置 › AI 服务」";

// The text with every occurrence of the key hidden (a service may echo the key it refused).
std::string without_key(std::string text, std::string_view key) {
    // An empty key is found at every position, so the loop below would go on inserting stars
    // without end.
    if (key.empty()) return text;
    // The search resumes behind the three stars, so a key that itself contains "*" is not matched
    // again inside its replacement.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3))
        text.replace(at, key.size(), "***");
    return text;
}

// The first 300 characters of a reply body, on one line.
std::string body_excerpt(std::string_view body) {
    std::string out;
    std::size_t at = 0;
    // `n` counts characters, not bytes: 300 Chinese characters take 900 bytes of the body.
    for (int n = 0; n < 300 && at < body.size(); ++n) {
        // At least one byte is taken each time, so the loop moves on even where no sequence length
        // is found.
        const std::size_t len = std::max<std::size_t>(1, qv::text::utf8_sequence_length(body, at));
        const std::string_view ch = body.substr(at, len);
        out += ch == "\n" || ch == "\r" || ch == "\t" ? std::string_view(" ") : ch;
        at += len;
    }
    // The ellipsis marks text left over; a body of exactly 300 characters gets none.
    if (at < body.size()) out += "…";
    return std::string(qv::text::trim(out));
}

// The base URL without user name, password, query or fragment.
std::string shown_url(std::string_view url) {
    url = qv::text::trim(url);
    // The query and fragment go first, so that a "/" or "@" inside them cannot mislead the
    // searches below.
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = url.find("://");
    const std::size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t path = url.find('/', host);
    const std::size_t at = url.substr(0, path).rfind('@');
    if (at == std::string_view::npos || at < host) return std::string(url);
    return std::string(url.substr(0, host)) + std::string(url.substr(at + 1));
}

std::string api_text(std::uint16_t status, const std::string& body) {
    // An empty body drops the colon too, so the sentence closes right after the status code.
    const std::string said = body.empty() ? std::string() : "：" + body_excerpt(body);
    if (status == 401 || status == 403)
        return fmt::format("连接失败：服务拒绝了请求（HTTP {}）{}。请检查{}中的「API Key」。", status, said, where);
    if (status == 404)
        return fmt::format("连接失败：服务上没有这个地址（HTTP 404）{}。请检查{}中的「Base URL」（通常以 /v1 结尾）和「Model」。",
                           said, where);
    if (status == 429)
        return fmt::format("连接失败：请求过于频繁或账户额度不足（HTTP 429）{}。请稍后重试，或到服务商处查看账户额度。", said);
    if (status == 400 || status == 422)
        return fmt::format("连接失败：服务无法处理请求（HTTP {}）{}。请检查{}中的「Model」是否为该服务支持的模型名。", status,
                           said, where);
    if (status >= 500)
        return fmt::format("连接失败：服务出错（HTTP {}）{}。请稍后重试；若一直出错，请检查{}中的「Base URL」。", status,
                           said, where);
    // Takes the codes not matched above, such as 418, and names all three settings since the
    // status points to none of them.
    return fmt::format("连接失败：服务返回了错误（HTTP {}）{}。请检查{}中的「Base URL」、「API Key」和「Model」。", status,
                       said, where);
}

}  // namespace

std::string ConnectionFailure::to_string() const {
    switch (kind) {
        case Kind::no_base_url: return "Base URL is empty";
        case Kind::client: return client.to_string();
        // Leaves the switch for the shared return below, which also gives a value for a kind
        // outside the listed cases.
        case Kind::empty_reply: break;
    }
    return "LLM returned empty response";
}

// An empty answer can arrive as this object's own kind or as the client's EmptyResponse, and both
// get the same text. The client's kind is consulted only after this object's own kinds have been
// ruled out.
std::string ConnectionFailure::learner_text(const config::LlmConfig& config) const {
    using ClientKind = calivorn_llm_client::client::LlmClientError::Kind;
    std::string text;
    if (kind == Kind::no_base_url) {
        text = fmt::format("连接失败：未填写 Base URL。请在{}的「Base URL」一栏填写服务地址。", where);
    } else if (kind == Kind::empty_reply || client.kind == ClientKind::EmptyResponse) {
        text = fmt::format("连接失败：模型返回了空回复。请检查{}中的「Model」是否正确。", where);
    } else if (client.kind == ClientKind::Http) {
        text = fmt::format("连接失败：无法连接到 {}（{}）。请检查{}中的「Base URL」是否正确，以及网络是否可用。",
                           shown_url(config.base_url), client.text, where);
    } else if (client.kind == ClientKind::Api) {
        text = api_text(client.status, client.text);
    } else {
        text = fmt::format("连接失败：服务的回复不是有效的 JSON（{}）。请确认{}中的「Base URL」指向 OpenAI 兼容的接口（通常以 /v1 结尾）。",
                           client.text, where);
    }
    // The key is replaced once in the finished message, whichever branch built it, so a new branch
    // needs no call of its own.
    return without_key(std::move(text), config.api_key);
}

}  // namespace calivorn_self_teaching_lib::commands::settings
