// Reading one automation request from the bytes of a connection, and writing its response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib::debug {

struct HttpRequest {
    std::string method;
    std::string path;
    std::string query;  // empty without "?"
    std::string body;

    bool operator==(const HttpRequest&) const = default;
};

struct HttpResponse {
    std::string status;  // "200 OK"
    std::string content_type;
    std::string body;
    // A body held by a store, sent in place of `body` without being copied.
    std::shared_ptr<const std::string> shared_body;

    std::string_view body_text() const { return shared_body ? std::string_view(*shared_body) : std::string_view(body); }
};

// Most bytes read from one connection.
inline constexpr std::size_t request_buffer_size = 16384;

// The reply to a request whose line is unusable or whose framing is contradictory.
inline constexpr std::string_view bad_request_reply = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";

// Where a request's head ends and how long its body is. The head ends at the first CR LF CR LF,
// else at the first LF LF. Every head line starting "content-length:" (any case) counts: its trimmed
// value is a decimal number with an optional "+", else 0; lines giving different values conflict.
struct RequestFraming {
    std::size_t body_start = 0;
    std::size_t content_length = 0;
    bool conflicting = false;

    // The bytes a reader needs in all, capped at the buffer size.
    std::size_t wanted() const;
};

// Null while the bytes hold no blank line.
std::optional<RequestFraming> find_framing(std::string_view bytes);

// The request in the bytes read, decoded as UTF-8 with replacement; null when nothing arrived, the
// request line has no target, or the framing conflicts (answered with `bad_request_reply`).
std::optional<HttpRequest> parse_request(std::string_view bytes);

// Whether a request may come from a web page rather than a local driver: it carries an `Origin`
// header, more than one `Host`, or a `Host` other than 127.0.0.1:<port> or localhost:<port> (the
// name alone only on port 80; names compared without regard to ASCII case). No `Host` passes.
bool is_foreign_request(std::string_view bytes, std::uint16_t port);

// "403 Forbidden" {"error":"forbidden","success":false}.
HttpResponse forbidden_response();

// The status line, the six header lines and the blank line.
std::string response_head(const HttpResponse& response);
// The head and the body.
std::string write_response(const HttpResponse& response);

}  // namespace calivorn_self_teaching_lib::debug
