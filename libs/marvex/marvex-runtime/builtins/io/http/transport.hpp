// The HTTP transport of webread and webwrite: one blocking exchange through the application's HTTP
// client, its failure kinds and messages, and the decoding of a reply by content type and charset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtins/io/http/response_text.hpp"
#include "marvex/marvex-runtime/builtins/io/http/web_options.hpp"

namespace marvex_runtime::builtins::io::http {

struct TransportRequest {
    std::string url;  // serialised, query appended
    TextPairs headers;
    std::string user_agent;
    std::optional<std::string> body;
    Duration timeout;
    HttpMethod method = HttpMethod::Get;
    // How the reply will be decoded: a reply read as bytes goes straight into `byte_values`.
    ResponseFormat format = ResponseFormat::Text;
    // The most body bytes taken: a reply announcing more, or sending more, ends the exchange with
    // an Other failure.
    std::optional<std::size_t> max_body;
};

struct TransportResponse {
    TextPairs headers;  // names lower-cased; a value with bytes outside tab and 32..126 reads empty
    std::string body;
    // The body as the elements of a byte row, when the request's format reads it as bytes (the
    // body text is then empty).
    std::optional<std::vector<double>> byte_values;
};

enum class TransportErrorKind : uint8_t { Timeout, Connect, Status, InvalidHeader, Other };

struct TransportError {
    TransportErrorKind kind = TransportErrorKind::Other;
    uint16_t status = 0;      // Status
    std::string header_name;  // InvalidHeader
    std::string url;          // user information hidden
    std::string detail;
    std::string message;

    static TransportError make(TransportErrorKind kind, std::string_view url, std::string detail, uint16_t status = 0,
                               std::string header_name = {});
};

qv::Result<TransportResponse, TransportError> send_request(const TransportRequest& request);

// The PEM file of the authorities to trust in place of the system's (tests only); empty restores.
void set_transport_ca_file(std::string path);
// The most bytes of a reply's body held in memory while it is read (raw bytes and their numbers),
// past which the exchange fails as when memory runs out (tests only); 0 restores no bound.
void set_transport_memory_bound(std::size_t bytes);

std::optional<std::string_view> find_content_type(const TextPairs& headers);
// The class a reply is decoded as: the format's, or by the content type for Auto.
BodyClass body_class(ResponseFormat format, std::optional<std::string_view> content_type);
BuiltinResult decode_response_json(std::string_view text, std::string_view builtin);
BuiltinResult decode_response_body(ResponseFormat format, TransportResponse response, std::string_view builtin);

// "<builtin>: <transport message>" with Marvex:<builtin>:Transport and the error as its source.
RuntimeError transport_failure(std::string_view builtin, TransportError error);

}  // namespace marvex_runtime::builtins::io::http

namespace marvex_runtime::builtins::io::http {
// The transport failure a builtin error carries as its source, if any.
const TransportError* transport_error_of(const RuntimeError& error);
}  // namespace marvex_runtime::builtins::io::http

namespace marvex_runtime::builtins::io::http {

// One request of webread or webwrite after its options are read: credentials, URL and query, user
// agent, headers (an explicit Content-Type unless the headers name one), the exchange and decoding.
struct WebCall {
    std::string_view builtin;
    std::string_view default_user_agent;
    std::string url_text;
    TextPairs query;
    TextPairs headers;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> user_agent;
    std::optional<std::string> content_type;
    std::optional<std::string> body;
    Duration timeout;
    HttpMethod method = HttpMethod::Get;
    ResponseFormat format = ResponseFormat::Auto;
};
BuiltinResult web_exchange(WebCall call);

// The arguments brought to the host in order; a failure is the builtin's Flow error.
WebStatus gather_web_arguments(std::string_view builtin, std::span<Value> args);

}  // namespace marvex_runtime::builtins::io::http
