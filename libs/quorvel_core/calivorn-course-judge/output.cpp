#include "quorvel_core/calivorn-course-judge/output.hpp"

#include "common/text/utf8.hpp"

#include <fmt/format.h>

namespace calivorn_course_judge::output {
namespace {

// Byte offsets of each character start; ill-formed bytes count as one character each.
std::vector<std::size_t> char_starts(std::string_view s) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size();) {
        starts.push_back(i);
        const std::size_t n = qv::text::utf8_sequence_length(s, i);
        i += n == 0 ? 1 : n;
    }
    return starts;
}

}  // namespace

std::pair<std::string, bool> keep_tail(std::string_view text) {
    const auto starts = char_starts(text);
    if (starts.size() <= kConsoleTailChars) return {std::string(text), false};
    const std::size_t omitted = starts.size() - kConsoleTailChars;
    return {fmt::format("…（已省略前 {} 字符）\n{}", omitted, text.substr(starts[omitted])), true};
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
    const auto starts = char_starts(text);
    if (starts.size() <= max_chars) return std::string(text);
    std::string out(text.substr(0, starts[max_chars]));
    out += "...";
    return out;
}

}  // namespace calivorn_course_judge::output
