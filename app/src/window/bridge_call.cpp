/*
 * Turns the JSON text of a page's call into a command name and arguments. The text is repaired
 * first, since the parser is to receive valid UTF-8 without lone surrogate escapes: bad bytes are
 * replaced, then escapes are scanned, then the result is parsed and its shape checked. Failures
 * are returned as text starting with "invalid call: ".
 */
#include "window/bridge_call.hpp"

#include "common/json/value_io.hpp"
#include "common/text/utf8.hpp"

#include <optional>

namespace calivorn_self_teaching_lib::window {
namespace {

// The code unit of the escape "\uXXXX" at `at`, if one stands there.
std::optional<unsigned> unit_at(std::string_view s, std::size_t at) {
    // An escape takes six characters, so a shorter rest cannot hold one.
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = s[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

bool high(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogates(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool in_string = false;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (!in_string || c != '\\') {
            if (c == '"') in_string = !in_string;
            out.push_back(c);
            ++i;
            continue;
        }
        auto unit = unit_at(s, i);
        if (!unit) {  // another escape: the backslash and the character it escapes
            out.append(s.substr(i, 2));
            i += 2;
            continue;
        }
        if (high(*unit)) {
            if (auto next = unit_at(s, i + 6); next && low(*next)) {
                out.append(s.substr(i, 12));
                i += 12;
                continue;
            }
        }
        out.append(high(*unit) || low(*unit) ? std::string_view("\\uFFFD") : s.substr(i, 6));
        i += 6;
    }
    return out;
}

qv::Result<BridgeCall, std::string> read_bridge_call(std::string_view text) {
    // Copied only where the text needs mending: invalid UTF-8, or an escape that may be a lone surrogate.
    std::string mended;
    std::string_view readable = text;
    if (!qv::text::is_valid_utf8(readable)) readable = mended = qv::text::to_utf8_lossy(readable);
    // `readable` may already view `mended`; the new string is complete before it is assigned over
    // the old one.
    if (readable.find("\\u") != std::string_view::npos) readable = mended = replace_lone_surrogates(readable);
    auto parsed = qv::json::parse_checked(readable);
    if (!parsed) return qv::fail("invalid call: " + parsed.error());
    nlohmann::json& call = *parsed;
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
        return qv::fail(std::string("invalid call: no command name"));
    BridgeCall out{call["cmd"].get<std::string>(), nlohmann::json::object()};
    if (auto args = call.find("args"); args != call.end() && !args->is_null()) out.args = std::move(*args);
    return out;
}

}  // namespace calivorn_self_teaching_lib::window
