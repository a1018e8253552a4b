// Request options of webread and webwrite: the option records and their parsers, the texts of query
// and header values, form encoding and the Basic credentials rule. The twins' messages differ only
// in the builtin name they start with, so each helper takes that name ("webread" or "webwrite").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::io::http {

enum class ResponseFormat : uint8_t { Auto = 0, Text = 1, Json = 2, Binary = 3 };
enum class HttpMethod : uint8_t { Get = 0, Post = 1, Put = 2, Patch = 3, Delete = 4 };
enum class MediaKind : uint8_t { Unset = 0, Form = 1, Json = 2, Text = 3, Other = 4 };

struct Duration {
    uint64_t seconds = 60;
    uint32_t nanos = 0;
};

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct WebReadOptions {
    TextPairs headers;
    std::optional<std::string> user_agent;
    std::optional<std::string> username;
    std::optional<std::string> password;
    Duration timeout;
    ResponseFormat content_type = ResponseFormat::Auto;
    HttpMethod method = HttpMethod::Get;
};

struct WebWriteOptions {
    TextPairs headers;
    std::optional<std::string> user_agent;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> media_type;
    Duration timeout;
    bool has_media_type = false;
    ResponseFormat content_type = ResponseFormat::Auto;
    HttpMethod method = HttpMethod::Post;
    MediaKind media_kind = MediaKind::Unset;
};

using WebStatus = qv::Result<void, RuntimeError>;
using TextResult = qv::Result<std::string, RuntimeError>;

// "<message>" naming the builtin, with "Marvex:<builtin>:<id>" when an id is given.
RuntimeError web_error(std::string_view builtin, std::string message, std::optional<std::string_view> id = std::nullopt);
RuntimeError webread_error(std::string_view message, std::optional<std::string_view> id = std::nullopt);
RuntimeError webread_error_text(std::string message, std::optional<std::string_view> id = std::nullopt);
RuntimeError webwrite_error(std::string_view message, std::optional<std::string_view> id = std::nullopt);
RuntimeError webwrite_error_text(std::string message, std::optional<std::string_view> id = std::nullopt);
RuntimeError weboptions_error(std::string message, std::optional<std::string_view> id = std::nullopt);
// "<builtin>: <inner message>" with the identifier Marvex:<builtin>:Flow and the inner error as source.
RuntimeError web_flow_error(std::string_view builtin, RuntimeError inner);

// The text of a string, a one-element string array or a one-row char array.
std::optional<std::string> value_text(const Value& value);
// value_text, or `message` with the builtin's InvalidArgument identifier.
TextResult text_scalar(std::string_view builtin, const Value& value, std::string_view message);
// The Username or Password field of an options struct as text; none when missing or not text.
std::optional<std::string> struct_text_field(const StructValue& s, std::string_view field);

// The shortest round-trip decimal text of x without exponent; NaN, inf, -inf.
std::string number_text(double x);
TextResult query_value_text(std::string_view builtin, const Value& value, std::string_view name);
WebStatus query_pairs_from_cell(std::string_view builtin, const CellArray& cell, TextPairs& query);

WebStatus parse_webread_option(std::string_view name, Value value, WebReadOptions& options, TextPairs& query);
WebStatus parse_webwrite_option(std::string_view name, Value value, WebWriteOptions& options, TextPairs& query);

// The application/x-www-form-urlencoded serialisation of the UTF-8 bytes.
std::string form_urlencode(std::string_view text);
// "n1=v1&n2=v2", each side form-encoded.
std::string form_pairs_text(const TextPairs& pairs);
std::string base64_encode(std::string_view bytes);

// The credentials check and the generated Authorization header.
WebStatus basic_authorization(std::string_view builtin, TextPairs& headers, const std::optional<std::string>& username,
                              const std::optional<std::string>& password);

// The request URL: the text parsed as an absolute URL and the query appended; else
// "<builtin>: invalid URL '<text>': <reason>" (user information hidden) with InvalidUrl.
TextResult request_url(std::string_view builtin, std::string_view text, const TextPairs& query);

// The union type both builtins return.
Type web_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& context);

}  // namespace marvex_runtime::builtins::io::http
