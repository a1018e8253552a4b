// One HTTP client for every caller: libcurl with OpenSSL behind a small interface. A client holds
// its limits; each request is an exchange of its own (no connection is kept between requests).
#pragma once

#include "common/result/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::http {

// Limits of one exchange; zero means none. `total` runs from sending the request to the end of
// the body, `connect` bounds establishing the connection.
struct Limits {
    std::chrono::milliseconds total{0};
    std::chrono::milliseconds connect{0};
};

// Trust settings: `ca_file` names a PEM file of the certificates to trust in place of the system's
// (tests hand their own authority here); peer and host verification always stay on.
struct Tls {
    std::string ca_file;
};

// Bodies read whole stop here unless the caller says otherwise.
inline constexpr std::size_t default_max_text_body = std::size_t{32} << 20;

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
};

enum class ErrorKind : std::uint8_t { timeout, connect, other };

struct HttpError {
    ErrorKind kind = ErrorKind::other;
    std::string message;
    const std::string& to_string() const { return message; }
};

// The final response head (after redirects).
struct Head {
    std::uint16_t status = 0;
    // The body length when the response states it exactly (a plain Content-Length).
    std::optional<std::uint64_t> content_length;
    // The header lines of the final head in order: names ASCII-lower-cased, values without the
    // surrounding white space.
    std::vector<Header> headers;

    bool success() const { return status >= 200 && status <= 299; }
    // "404 Not Found"; a code without a standard phrase reads "599 <unknown status code>".
    std::string status_text() const;
};

// The standard reason phrase of a status code, or empty.
std::string_view reason_phrase(std::uint16_t status);

// A response whose head arrived: the body, or why reading it failed.
struct TextResponse {
    Head head;
    Result<std::string, HttpError> body = std::string();
};

// Receives a streamed exchange. Both calls run on the thread that called `stream`; what they throw
// ends the exchange and leaves `stream` once the transfer is cleaned up.
class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    // Once, when the final head has arrived. False ends the exchange without reading the body.
    virtual bool on_head(const Head& head) = 0;
    // Once per body chunk, in order. False ends the exchange.
    virtual bool on_chunk(std::string_view chunk) = 0;
};

class Client {
public:
    explicit Client(Limits limits = {}, Tls tls = {});

    const Limits& limits() const { return limits_; }

    // Sends the request and reads the whole body as bytes, at most `max_body` of them. A failure
    // before the head arrives is the outer error; a failure while the body arrives (the total
    // limit included, or a body over `max_body`) is the body's.
    Result<TextResponse, HttpError> fetch_text(const Request& request,
                                               std::size_t max_body = default_max_text_body) const;

    // Sends the request and hands the head and the body chunks to `handler`. The error is the
    // transfer's: before the head when `on_head` was not called, else while the body arrived.
    // An exchange that the handler ended is no error.
    // Redirects: at most 10, http and https only, never from https to http; a header named
    // Authorization goes to the first origin only.
    Status<HttpError> stream(const Request& request, StreamHandler& handler) const;

private:
    Limits limits_;
    Tls tls_;
};

}  // namespace qv::http
