/*
 * Wraps nlohmann's parse, accept and dump. Except in parse_or_throw, the text's nesting is
 * measured before nlohmann sees it, and each wrapper reports failure its own way: a discarded
 * value, an error string, an exception or false.
 */
#include "common/json/value_io.hpp"

#include "common/json/source.hpp"

#include <nlohmann/json.hpp>

namespace qv::json {

nlohmann::json parse_or_discarded(std::string_view text) {
    if (too_deep_at(text) != std::string_view::npos) return nlohmann::json(nlohmann::json::value_t::discarded);
    // The null is an absent callback; false turns exceptions off, so bad text gives a discarded
    // value, the same result as text that is too deep.
    return nlohmann::json::parse(text, nullptr, false);
}

Result<nlohmann::json, std::string> parse_checked(std::string_view text) {
    if (auto depth = check_depth(text); !depth) return fail(depth.error().to_string());
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string(e.what()));
    }
}

nlohmann::json parse_or_throw(std::string_view text) { return nlohmann::json::parse(text); }

bool accepts(std::string_view text) {
    return too_deep_at(text) == std::string_view::npos && nlohmann::json::accept(text);
}

std::string dump_replacing(const nlohmann::json& v, int indent) {
    // The false leaves non-ASCII characters unescaped; the replace handler is what keeps invalid
    // UTF-8 from throwing.
    return v.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_strict(const nlohmann::json& v) { return v.dump(); }

}  // namespace qv::json
