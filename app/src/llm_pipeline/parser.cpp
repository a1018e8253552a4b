/*
 * Finds JSON in free-form chat text by trying looser readings in turn; the first candidate that
 * parses is returned, and nullopt means none did. All attempts share one parse helper, which keeps
 * the whole reply and the exact candidate next to the value.
 */
#include "llm_pipeline/parser.hpp"

#include "common/json/record.hpp"
#include "common/text/utf8.hpp"

namespace calivorn_self_teaching_lib::llm_pipeline {

namespace {

constexpr std::string_view json_fence = "```json";
constexpr std::string_view fence = "```";

std::optional<ExtractedJson> parsed(std::string_view whole, std::string_view candidate) {
    auto value = qv::json::from_text<nlohmann::json>(candidate);
    if (!value) return std::nullopt;
    return ExtractedJson{std::string(whole), std::string(candidate), std::move(*value)};
}

std::string remove_all(std::string s, std::string_view what) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
    return s;
}

}  // namespace

std::optional<ExtractedJson> extract_json(std::string_view text) {
    for (std::string_view marker : {json_fence, fence}) {
        std::size_t at = text.find(marker);
        if (at == std::string_view::npos) continue;
        std::size_t start = at + marker.size();
        if (start < text.size() && text[start] == '\n') ++start;
        std::size_t end = text.find(fence, start);
        // An unclosed fence gives no candidate, so an opened block holding {"a":1} falls through
        // to the brace scan.
        if (end == std::string_view::npos) continue;
        if (auto found = parsed(text, qv::text::trim(text.substr(start, end - start)))) return found;
    }
    if (std::size_t open = text.find('{'); open != std::string_view::npos) {
        // Braces inside strings count too: {"note":"}"} is cut at the quoted brace, fails to
        // parse, and is read whole by the last attempt below.
        std::size_t depth = 0;
        for (std::size_t i = open; i < text.size(); ++i) {
            if (text[i] == '{') ++depth;
            else if (text[i] == '}' && --depth == 0) {
                if (auto found = parsed(text, text.substr(open, i - open + 1))) return found;
                break;
            }
        }
    }
    const std::string stripped = remove_all(remove_all(std::string(text), json_fence), fence);
    return parsed(text, qv::text::trim(stripped));
}

}  // namespace calivorn_self_teaching_lib::llm_pipeline
