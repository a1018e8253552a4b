/*
 * Runs a loopback server with a replaceable canned reply and turns builtin calls and their results
 * into short test expressions. The server's handler and the reply setters share one reply under a
 * mutex, so a test can change the answer between calls.
 */
#include "marvex/marvex-runtime/builtins/io/http/http_test_support.hpp"

namespace marvex_runtime::testing::http {

using qv::http::testing::Reply;

Echo::Echo()
    : reply_(Reply::full(200, "", "text/plain")),
      server_([this](const qv::http::testing::ReceivedRequest&) {
          std::lock_guard lock(mutex_);
          return reply_;
      }) {}

void Echo::reply(Reply r) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(r);
}

void Echo::reply(std::uint16_t status, std::string_view header_lines, std::string_view body) {
    std::string extra(header_lines);
    extra += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    reply(Reply().send(Reply::head(status, extra) + std::string(body)));
}

qv::http::testing::ReceivedRequest Echo::last() const {
    auto all = server_.requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? qv::http::testing::ReceivedRequest{} : all.back();
}

BuiltinResult web_call(std::string_view builtin, std::string_view url, std::string_view args) {
    std::string text(args);
    // The search resumes behind the inserted url, so a url that itself contains "URL" is not
    // expanded again.
    for (std::size_t at = text.find("URL"); at != std::string::npos; at = text.find("URL", at + url.size())) {
        text.replace(at, 3, url);
    }
    return call(builtin, values_of(text));
}

std::string result_text(const BuiltinResult& r) {
    if (!r) return "<error: " + r.error().message + ">";
    if (auto* c = r->get_if<CharArray>()) return c->rows == 1 ? c->row_text(0) : "<char matrix>";
    if (auto* t = r->get_if<Tensor>()) {
        std::string out;
        // The cast goes through unsigned char, so 200.0 becomes the byte 0xC8; elements are
        // expected to lie in 0 to 255.
        for (double d : t->data) out.push_back(static_cast<char>(static_cast<unsigned char>(d)));
        return out;
    }
    return "<" + r->fmt_debug() + ">";
}

}  // namespace marvex_runtime::testing::http
