/*
 * Turns the options of webread and webwrite into typed records, and their texts into the pieces of
 * a request. parse_webread_option and parse_webwrite_option match an option name in any ASCII case
 * and store the checked value in the options record; a name they do not know becomes a query
 * parameter instead. request_url then form-encodes the collected pairs onto the parsed URL, and
 * basic_authorization turns the credentials into a header, so it has to run once the caller's
 * headers are in the list. Failures come back as RuntimeError results whose identifiers are built
 * from the builtin name.
 */
#include "marvex/marvex-runtime/builtins/io/http/web_options.hpp"

#include <cmath>
#include <limits>

#include "common/http/url.hpp"
#include "marvex/marvex-builtins/number_text.hpp"

namespace marvex_runtime::builtins::io::http {

namespace {

std::string prefixed(std::string_view builtin, std::string_view rest) {
    std::string s(builtin);
    s += ": ";
    s += rest;
    return s;
}

RuntimeError invalid(std::string_view builtin, std::string_view rest) {
    return web_error(builtin, prefixed(builtin, rest), "InvalidArgument");
}

// Keyword values are compared in this form, so ' JSON ' reads as 'json'.
std::string lower_trimmed(std::string_view text) { return ascii_lower(trim_unicode_space(text)); }

// Seconds from a double, an integer or a one-element numeric array.
std::optional<double> timeout_number(const Value& v) {
    // The cases cover numbers only; a text or an array of another size falls through to none,
    // which set_timeout reports with its own message.
    if (auto* i = v.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

// Rounded to the nearest nanosecond; none when it does not fit the duration.
std::optional<Duration> duration_of(double seconds) {
    // Casting 2^64 or more to uint64_t would be undefined. The negated comparison also turns NaN
    // away, since a comparison with NaN is false.
    if (!(seconds < 18446744073709551616.0)) return std::nullopt;
    double whole = std::floor(seconds);
    double nanos = std::round((seconds - whole) * 1e9);
    // Rounding the fraction can reach a whole second: 1.9999999999 gives whole 1 and nanos
    // 1000000000, which is carried to 2 seconds and 0 nanos. Without the carry, nanos would hold a
    // full second.
    if (nanos >= 1e9) {
        whole += 1;
        nanos -= 1e9;
    }
    // The carry may have raised whole, so the bound is tested again before the cast.
    if (!(whole < 18446744073709551616.0)) return std::nullopt;
    return Duration{static_cast<uint64_t>(whole), static_cast<uint32_t>(nanos)};
}

// webwrite passes zero_ok as true and webread as false, which changes both the accepted range and
// the message. On failure `out` keeps its earlier value.
WebStatus set_timeout(std::string_view builtin, const Value& value, Duration& out, bool zero_ok) {
    const std::string_view message = zero_ok ? "Timeout must be a finite, non-negative scalar numeric value"
                                             : "Timeout must be a finite, positive scalar";
    auto x = timeout_number(value);
    if (!x || !std::isfinite(*x) || (zero_ok ? *x < 0 : *x <= 0)) return qv::fail(invalid(builtin, message));
    // Negative zero passes the sign test, because -0.0 < 0 is false, and is replaced by plain 0.0
    // here.
    auto d = duration_of(*x == 0 ? 0.0 : *x);
    if (!d) return qv::fail(invalid(builtin, "Timeout is too large"));
    out = *d;
    return {};
}

WebStatus set_text(std::string_view builtin, const Value& value, std::string_view option, std::optional<std::string>& out) {
    // QV_TRY leaves the function on failure, before `out` is assigned. An empty text is stored as
    // a present but empty value, which basic_authorization treats like a missing one.
    out = QV_TRY(text_scalar(builtin, value, prefixed(builtin, std::string(option) + " must be a character vector or string scalar")));
    return {};
}

// Header pairs from a struct or a two-column cell, appended only when every row reads.
WebStatus header_fields(std::string_view builtin, const Value& value, TextPairs& headers, std::string_view other_kind) {
    TextPairs pairs;
    const std::string values_msg = prefixed(builtin, "header values must be character vectors or string scalars");
    if (auto* s = value.get_if<StructValue>()) {
        for (const auto& [name, v] : s->fields) pairs.emplace_back(name, QV_TRY(text_scalar(builtin, v, values_msg)));
    } else if (auto* c = value.get_if<CellArray>()) {
        if (c->cols != 2) return qv::fail(invalid(builtin, "HeaderFields cell array must have exactly two columns"));
        for (uint64_t r = 0; r < c->rows; ++r) {
            auto n = c->get(r, 0);
            auto v = c->get(r, 1);
            // A failed cell read carries its reason as text; when both reads fail, the one for the
            // name is reported.
            if (!n || !v) return qv::fail(invalid(builtin, !n ? n.error() : v.error()));
            std::string name = QV_TRY(text_scalar(builtin, *n, prefixed(builtin, "header names must be character vectors or string scalars")));
            // Trimming serves the blank test alone: the name is stored below with whatever spaces
            // it came with.
            if (trim_unicode_space(name).empty()) return qv::fail(invalid(builtin, "header names must not be empty"));
            pairs.emplace_back(std::move(name), QV_TRY(text_scalar(builtin, *v, values_msg)));
        }
    } else {
        return qv::fail(invalid(builtin, other_kind));
    }
    // Pairs are added behind those already there, so a second HeaderFields option extends the list
    // and repeated names stay as separate entries.
    headers.insert(headers.end(), std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
    return {};
}

// `other_id` exists because the two builtins report a value of the wrong type under different
// identifiers: InvalidOptionValue for webread, InvalidArgument for webwrite. Pairs go straight
// into `query`, so a failure partway leaves the earlier ones there and the caller must give up on
// the request.
WebStatus query_parameters(std::string_view builtin, const Value& value, TextPairs& query, std::string_view other_id) {
    if (auto* c = value.get_if<CellArray>()) return query_pairs_from_cell(builtin, *c, query);
    if (auto* s = value.get_if<StructValue>()) {
        for (const auto& [name, v] : s->fields) query.emplace_back(name, QV_TRY(query_value_text(builtin, v, name)));
        return {};
    }
    return qv::fail(web_error(builtin, prefixed(builtin, "QueryParameters must be a struct or cell array"), other_id));
}

// The options both builtins share; false when `key` is none of them.
template <class Options>
qv::Result<bool, RuntimeError> common_option(std::string_view builtin, std::string_view key, const Value& value, Options& o) {
    // `key` must already be lower-cased. The pointer selects the member to fill, which works for
    // both records because they name these three members alike. Null means the option is not
    // shared, and the caller goes on to its own names.
    std::optional<std::string>* field = key == "username"  ? &o.username
                                        : key == "password"  ? &o.password
                                        : key == "useragent" ? &o.user_agent
                                                             : nullptr;
    if (!field) return false;
    // The message needs the documented spelling, which the lower-cased key has lost.
    const std::string_view option = key == "username" ? "Username" : key == "password" ? "Password" : "UserAgent";
    QV_CHECK(set_text(builtin, value, option, *field));
    return true;
}

}  // namespace

RuntimeError web_error(std::string_view builtin, std::string message, std::optional<std::string_view> id) {
    RuntimeError e = marvex_builtins::build_runtime_error(std::move(message), builtin);
    if (id) e = error_with_identifier(std::move(e), "Marvex:" + std::string(builtin) + ":" + std::string(*id));
    return e;
}

namespace {
// Takes the identifier whole, such as 'Marvex:weboptions:UnknownOption', where web_error takes its
// last part and builds the rest. The message is used as given, so it must already name the
// builtin.
RuntimeError with_full_id(std::string_view builtin, std::string message, std::optional<std::string_view> id) {
    RuntimeError e = marvex_builtins::build_runtime_error(std::move(message), builtin);
    if (id) e = error_with_identifier(std::move(e), *id);
    return e;
}
}  // namespace

RuntimeError webread_error(std::string_view message, std::optional<std::string_view> id) {
    return with_full_id("webread", std::string(message), id);
}
RuntimeError webread_error_text(std::string message, std::optional<std::string_view> id) {
    return with_full_id("webread", std::move(message), id);
}
RuntimeError webwrite_error(std::string_view message, std::optional<std::string_view> id) {
    return with_full_id("webwrite", std::string(message), id);
}
RuntimeError webwrite_error_text(std::string message, std::optional<std::string_view> id) {
    return with_full_id("webwrite", std::move(message), id);
}
RuntimeError weboptions_error(std::string message, std::optional<std::string_view> id) {
    return with_full_id("weboptions", std::move(message), id);
}

RuntimeError web_flow_error(std::string_view builtin, RuntimeError inner) {
    // The outer message is built from the inner error before that error is moved in as the source;
    // swapping the two steps would read a moved-from message.
    RuntimeError e = web_error(builtin, prefixed(builtin, inner.message), "Flow");
    return error_with_source(std::move(e), std::move(inner));
}

// A string array without exactly one element, or a char array without exactly one row, gives none
// and so counts as not being text. An empty string still gives a value, so callers that refuse
// blanks must test for them.
std::optional<std::string> value_text(const Value& value) {
    if (auto* s = value.get_if<std::string>()) return *s;
    if (auto* a = value.get_if<StringArray>(); a && a->data.size() == 1) return a->data[0];
    if (auto* c = value.get_if<CharArray>(); c && c->rows == 1) return c->row_text(0);
    return std::nullopt;
}

// `message` must already start with the builtin name, since web_error adds it to the identifier
// but not to the text.
TextResult text_scalar(std::string_view builtin, const Value& value, std::string_view message) {
    if (auto t = value_text(value)) return std::move(*t);
    return qv::fail(web_error(builtin, std::string(message), "InvalidArgument"));
}

std::optional<std::string> struct_text_field(const StructValue& s, std::string_view field) {
    const Value* v = s.fields.find(field);
    return v ? value_text(*v) : std::nullopt;
}

std::string number_text(double x) { return marvex_builtins::f64_plain_shortest(x); }

// `name` is used for the error messages alone. A double 2.5 gives '2.5' and a bool gives 'true' or
// 'false' rather than 1 or 0.
TextResult query_value_text(std::string_view builtin, const Value& value, std::string_view name) {
    if (auto* i = value.get_if<IntValue>()) return std::to_string(i->to_i64());
    if (auto* d = value.get_if<double>()) return number_text(*d);
    if (auto* b = value.get_if<bool>()) return std::string(*b ? "true" : "false");
    const std::string quoted = "'" + std::string(name) + "'";
    if (auto* t = value.get_if<Tensor>()) {
        // A one-element array counts as a scalar. Larger and empty arrays are refused rather than
        // joined, because a parameter carries a single text.
        if (t->data.size() == 1) return number_text(t->data[0]);
        return qv::fail(invalid(builtin, "query parameter " + quoted + " must be scalar"));
    }
    if (auto* l = value.get_if<LogicalArray>()) {
        if (l->data.size() == 1) return std::string(l->data[0] ? "true" : "false");
        return qv::fail(invalid(builtin, "query parameter " + quoted + " must be scalar"));
    }
    if (auto t = value_text(value)) return std::move(*t);
    return qv::fail(invalid(builtin, "unsupported value type for query parameter " + quoted));
}

// Rows are appended as they are read, so those before a failing row stay in `query`. Repeated
// names are kept in row order: two rows named a with values 1 and 2 later serialise as a=1&a=2.
WebStatus query_pairs_from_cell(std::string_view builtin, const CellArray& cell, TextPairs& query) {
    if (cell.cols != 2) return qv::fail(invalid(builtin, "cell array of query parameters must have two columns"));
    for (uint64_t r = 0; r < cell.rows; ++r) {
        auto n = cell.get(r, 0);
        auto v = cell.get(r, 1);
        if (!n || !v) return qv::fail(invalid(builtin, !n ? n.error() : v.error()));
        std::string name = QV_TRY(text_scalar(builtin, *n, prefixed(builtin, "query parameter names must be text scalars")));
        // The value is converted before the name is moved into the pair, because its error message
        // quotes the name.
        std::string text = QV_TRY(query_value_text(builtin, *v, name));
        query.emplace_back(std::move(name), std::move(text));
    }
    return {};
}

// Tries the shared options first, then webread's own, and finally takes the pair as a query
// parameter. A misspelt option name is therefore sent to the server as a parameter instead of
// being reported.
WebStatus parse_webread_option(std::string_view name, Value value, WebReadOptions& o, TextPairs& query) {
    constexpr std::string_view b = "webread";
    const std::string key = ascii_lower(name);
    if (QV_TRY(common_option(b, key, value, o))) return {};
    if (key == "timeout") return set_timeout(b, value, o.timeout, false);
    if (key == "mediatype") {
        // The value is checked to be text and then dropped: WebReadOptions has no member for it.
        QV_TRY(text_scalar(b, value, "webread: MediaType must be a character vector or string scalar"));
        return {};
    }
    if (key == "contenttype") {
        const std::string word = lower_trimmed(QV_TRY(text_scalar(b, value, "webread: ContentType must be a character vector or string scalar")));
        // Several words lead to one format, so 'char' and 'string' mean Text, and 'raw' and
        // 'octet-stream' mean Binary. webwrite accepts just the four main words.
        if (word == "auto") o.content_type = ResponseFormat::Auto;
        else if (word == "json") o.content_type = ResponseFormat::Json;
        else if (word == "text" || word == "char" || word == "string") o.content_type = ResponseFormat::Text;
        else if (word == "binary" || word == "raw" || word == "octet-stream") o.content_type = ResponseFormat::Binary;
        else return qv::fail(invalid(b, "unsupported ContentType '" + word + "'; use 'auto', 'json', 'text', or 'binary'"));
        return {};
    }
    if (key == "headerfields") {
        return header_fields(b, value, o.headers, "HeaderFields must be provided as a struct or cell array of name/value pairs");
    }
    if (key == "requestmethod") {
        const std::string word = lower_trimmed(QV_TRY(text_scalar(b, value, "webread: RequestMethod must be a character vector or string scalar")));
        // Both accepted words mean GET, so this option can confirm the method but not change it.
        if (word != "auto" && word != "get") {
            return qv::fail(invalid(b, "RequestMethod '" + word + "' is not supported; expected 'auto' or 'get'"));
        }
        o.method = HttpMethod::Get;
        return {};
    }
    if (key == "queryparameters") return query_parameters(b, value, query, "InvalidOptionValue");
    // The pair takes the name as the caller spelled it, not the lower-cased key: 'pageSize' must
    // reach the server as pageSize.
    query.emplace_back(std::string(name), QV_TRY(query_value_text(b, value, name)));
    return {};
}

namespace {
// Sorts a media type into the kind that is stored beside it. The tests run in order, so
// 'text/json' is Json although it starts with 'text/', and 'application/xml' is Text.
void set_media_type(WebWriteOptions& o, std::string text) {
    const std::string lowered = lower_trimmed(text);
    // A blank or 'auto' value clears all three members together, so it undoes a media type set by
    // an earlier option.
    if (lowered.empty() || lowered == "auto") {
        o.media_type.reset();
        o.has_media_type = false;
        o.media_kind = MediaKind::Unset;
        return;
    }
    if (lowered.find("json") != std::string::npos) o.media_kind = MediaKind::Json;
    else if (lowered.size() >= 5 && lowered.starts_with("text/")) o.media_kind = MediaKind::Text;
    else if (lowered.find("xml") != std::string::npos) o.media_kind = MediaKind::Text;
    else if (lowered == "application/x-www-form-urlencoded") o.media_kind = MediaKind::Form;
    else o.media_kind = MediaKind::Other;
    // The text is kept as the caller wrote it; the lowered copy served the tests above.
    o.media_type = std::move(text);
    o.has_media_type = true;
}
}  // namespace

// Follows the same order as parse_webread_option, including the fallback to a query parameter, but
// with its own accepted words and messages.
WebStatus parse_webwrite_option(std::string_view name, Value value, WebWriteOptions& o, TextPairs& query) {
    constexpr std::string_view b = "webwrite";
    const std::string key = ascii_lower(name);
    if (QV_TRY(common_option(b, key, value, o))) return {};
    // Unlike webread, a timeout of zero is accepted here.
    if (key == "timeout") return set_timeout(b, value, o.timeout, true);
    if (key == "mediatype") {
        set_media_type(o, QV_TRY(text_scalar(b, value, "webwrite: MediaType must be a character vector or string scalar")));
        return {};
    }
    if (key == "contenttype") {
        const std::string word = lower_trimmed(QV_TRY(text_scalar(b, value, "webwrite: ContentType must be a character vector or string scalar")));
        if (word == "auto") o.content_type = ResponseFormat::Auto;
        else if (word == "json") o.content_type = ResponseFormat::Json;
        else if (word == "text") o.content_type = ResponseFormat::Text;
        else if (word == "binary") o.content_type = ResponseFormat::Binary;
        else return qv::fail(invalid(b, "ContentType must be 'auto', 'json', 'text', or 'binary'"));
        return {};
    }
    if (key == "headerfields") return header_fields(b, value, o.headers, "HeaderFields must be a struct or two-column cell array");
    if (key == "requestmethod") {
        const std::string word = lower_trimmed(QV_TRY(text_scalar(b, value, "webwrite: RequestMethod must be a character vector or string scalar")));
        // 'auto' means POST, and 'get' is refused along with other unknown words.
        if (word == "auto" || word == "post") o.method = HttpMethod::Post;
        else if (word == "put") o.method = HttpMethod::Put;
        else if (word == "patch") o.method = HttpMethod::Patch;
        else if (word == "delete") o.method = HttpMethod::Delete;
        else return qv::fail(invalid(b, "unsupported RequestMethod '" + word + "'; expected auto, post, put, patch, or delete"));
        return {};
    }
    if (key == "queryparameters") return query_parameters(b, value, query, "InvalidArgument");
    query.emplace_back(std::string(name), QV_TRY(query_value_text(b, value, name)));
    return {};
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: é is the bytes C3
// A9 and gives %C3%A9. A space becomes + and a real + becomes %2B, which keeps the two apart; 'a
// b&c' gives a+b%26c.
std::string form_urlencode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: where char is signed, bytes above 127 would be negative and the
    // shift below would give a negative index into kHex.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string form_pairs_text(const TextPairs& pairs) {
    std::string out;
    for (const auto& [n, v] : pairs) {
        // The separator goes before each pair but the first. A pair of two empty texts still
        // writes its '=', so such a pair followed by a and 1 gives =&a=1.
        if (!out.empty() || &n != &pairs.front().first) out.push_back('&');
        out += form_urlencode(n);
        out.push_back('=');
        out += form_urlencode(v);
    }
    return out;
}

// Standard base64 with padding: 'a:b' gives YTpi and 'a:' gives YTo=.
std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // This is the exact output size, four characters for each started group of three bytes: 4
    // bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The uint8_t casts stop a signed char from being sign-extended, which would set bits
        // belonging to the other two bytes.
        uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
    }
    // One or two bytes are left over. The missing ones count as zero bits and show as padding: one
    // byte gives two characters and ==, two bytes give three and =.
    if (i < bytes.size()) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

WebStatus basic_authorization(std::string_view builtin, TextPairs& headers, const std::optional<std::string>& username,
                              const std::optional<std::string>& password) {
    // An empty user name counts as none, which suits the options struct of weboptions, where unset
    // credentials are empty texts.
    const bool has_user = username && !username->empty();
    if (password && !password->empty() && !has_user) {
        return qv::fail(web_error(builtin, prefixed(builtin, "Password requires a Username option"), "InvalidCredentials"));
    }
    // An Authorization header the caller supplied, in whatever case, wins over the generated one.
    // The password check above comes first, so a password without a user name fails even when such
    // a header is present.
    for (const auto& h : headers) {
        if (ascii_lower(h.first) == "authorization") return {};
    }
    // The colon is written even without a password: user a alone encodes 'a:' and gives Basic
    // YTo=.
    if (has_user) headers.emplace_back("Authorization", "Basic " + base64_encode(*username + ":" + password.value_or("")));
    return {};
}

TextResult request_url(std::string_view builtin, std::string_view text, const TextPairs& query) {
    auto parsed = qv::http::parse_absolute_url(text);
    if (!parsed) {
        // The URL text may hold a user name and password, so it is quoted only after passing
        // through redact_userinfo.
        RuntimeError e = web_error(builtin, prefixed(builtin, "invalid URL '" + qv::http::redact_userinfo(text) + "': " + parsed.error()), "InvalidUrl");
        return qv::fail(marvex_builtins::error_with_kind_source(std::move(e), parsed.error()));
    }
    if (query.empty()) return std::move(*parsed);
    return qv::http::append_query(*parsed, form_pairs_text(query));
}

// The value's type depends on the reply, which is unknown when types are resolved, so the
// arguments are ignored and the same union is given for each call.
Type web_result_type(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Union{{Type::Struct{}, Type::Cell{}, Type::String{}, Type::Tensor{}, Type::Logical{}, Type::Num{}, Type::Bool{}}};
}

}  // namespace marvex_runtime::builtins::io::http
