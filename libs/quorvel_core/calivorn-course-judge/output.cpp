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
    std::string out = first_chars(text, max_chars);
    if (out.size() < text.size()) out += "...";
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t hit; !from.empty() && (hit = text.find(from, start)) != std::string_view::npos;
         start = hit + from.size())
        out.append(text.substr(start, hit - start)).append(to);
    out.append(text.substr(start));
    return out;
}

std::string first_chars(std::string_view text, std::size_t max_chars) {
    const auto starts = char_starts(text);
    if (starts.size() <= max_chars) return std::string(text);
    return std::string(text.substr(0, starts[max_chars]));
}

}  // namespace calivorn_course_judge::output
