#include "quorvel_core/calivorn-course-judge/output.hpp"

#include "common/text/utf8.hpp"

#include <fmt/format.h>

namespace calivorn_course_judge::output {
namespace {

// The byte offset of character number `chars` (the text's size when it has fewer), and how many
// characters were passed; ill-formed bytes count as one character each. Nothing is allocated, so a
// console text of the output cap costs no more than itself.
std::pair<std::size_t, std::size_t> char_offset(std::string_view s, std::size_t chars) {
    std::size_t i = 0, counted = 0;
    for (; i < s.size() && counted < chars; ++counted) {
        const std::size_t n = qv::text::utf8_sequence_length(s, i);
        i += n == 0 ? 1 : n;
    }
    return {i, counted};
}

}  // namespace

std::pair<std::string, bool> keep_tail(std::string_view text) {
    const std::size_t total = char_offset(text, text.size()).second;
    if (total <= kConsoleTailChars) return {std::string(text), false};
    const std::size_t omitted = total - kConsoleTailChars;
    return {fmt::format("…（已省略前 {} 字符）\n{}", omitted, text.substr(char_offset(text, omitted).first)), true};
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
    return std::string(text.substr(0, char_offset(text, max_chars).first));
}

}  // namespace calivorn_course_judge::output
