#include "marvex/marvex-runtime/builtins/strings/regex/pattern.hpp"

#include <algorithm>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/host_value.hpp"

namespace marvex_runtime::builtins::strings::regex {

namespace {

constexpr std::string_view kWordStart = "\\b(?=\\w)";
constexpr std::string_view kWordEnd = "\\b(?<=\\w)";

// Where an anchor of the pattern as given was widened in the translated text.
struct Widening {
    size_t given = 0;       // offset of the two-byte anchor in the pattern as given
    size_t translated = 0;  // offset of its translation
    size_t length = 0;      // bytes of the translation
};

struct TranslatedPattern {
    std::string text;
    std::vector<Widening> widenings;
};

// The end of the \Q...\E run that starts at i (the backslash), or the end of the pattern.
size_t quoted_end(std::string_view p, size_t i) {
    const size_t e = p.find("\\E", i + 2);
    return e == std::string_view::npos ? p.size() : e + 2;
}

// The end of the character class that starts at i (the bracket): a ']' right after '[' or '[^' is a
// member, escapes and quoted runs hide their characters, and [:name:] holds its own brackets.
size_t class_end(std::string_view p, size_t i) {
    size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;
    while (j < p.size()) {
        const char c = p[j];
        if (c == '\\') {
            j = j + 1 < p.size() && p[j + 1] == 'Q' ? quoted_end(p, j) : j + 2;
        } else if (c == '[' && j + 1 < p.size() && (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) {
            const char kind[] = {p[j + 1], ']', '\0'};
            const size_t close = p.find(kind, j + 2);
            j = close == std::string_view::npos ? j + 1 : close + 2;
        } else if (c == ']') {
            return j + 1;
        } else {
            ++j;
        }
    }
    return p.size();
}

TranslatedPattern translate(std::string_view p) {
    TranslatedPattern out;
    out.text.reserve(p.size());
    size_t i = 0;
    while (i < p.size()) {
        size_t next = i + 1;
        const char c = p[i];
        if (c == '\\' && i + 1 < p.size()) {
            const char d = p[i + 1];
            if (d == '<' || d == '>') {
                const std::string_view anchor = d == '<' ? kWordStart : kWordEnd;
                out.widenings.push_back({i, out.text.size(), anchor.size()});
                out.text += anchor;
                i += 2;
                continue;
            }
            next = d == 'Q' ? quoted_end(p, i) : std::min(p.size(), i + (d == 'c' ? 3 : 2));
        } else if (c == '[') {
            next = class_end(p, i);
        } else if (p.substr(i, 3) == "(?#") {
            const size_t close = p.find(')', i);
            next = close == std::string_view::npos ? p.size() : close + 1;
        }
        out.text.append(p.substr(i, next - i));
        i = next;
    }
    return out;
}

// An offset in the translated text as an offset in the pattern as given.
size_t given_offset(const std::vector<Widening>& widenings, size_t offset) {
    size_t given = offset;
    for (const Widening& w : widenings) {
        if (offset < w.translated) break;
        given = offset < w.translated + w.length ? w.given : offset - w.translated - w.length + w.given + 2;
    }
    return given;
}

}  // namespace

std::string with_word_anchors(std::string_view pattern) {
    return translate(pattern).text;
}

qv::Result<engine::Regex, RuntimeError> compile_pattern(std::string_view builtin, std::string_view pattern,
                                                        engine::CompileOptions options) {
    TranslatedPattern translated = translate(pattern);
    auto re = engine::Regex::compile(translated.text, options);
    if (re) return std::move(re).value();
    engine::CompileError error = std::move(re).error();
    error.offset = given_offset(translated.widenings, error.offset);
    std::string text = error.text();
    RuntimeError e = regex_error(builtin, std::string(builtin) + ": " + text);
    return qv::fail(marvex_builtins::error_with_regex_source(std::move(e), std::move(text)));
}

RuntimeError match_error(std::string_view builtin, const engine::MatchError& error) {
    return regex_error(builtin, std::string(builtin) + ": " + error.message);
}

RuntimeError regex_error(std::string_view builtin, std::string message) {
    return marvex_builtins::build_runtime_error(std::move(message), builtin);
}

BuiltinResult host_argument(std::string_view builtin, Value v) {
    auto host = builtins::common::host_value(std::move(v));
    if (host) return host;
    RuntimeError error = std::move(host).error();
    if (!error.context.builtin) error = marvex_builtins::error_with_builtin(std::move(error), builtin);
    return qv::fail(std::move(error));
}

}  // namespace marvex_runtime::builtins::strings::regex
