// Replacement texts of regexprep: $N, \N, ${name} and $name refer to capture groups ($0 the whole
// match), $$ and \\ stand for one $ and one \. A text is translated once into a template whose only
// special character is $, read once against the pattern's groups, and expanded for every match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/strings/regex/pattern.hpp"

namespace marvex_runtime::builtins::strings::regex {

// The template of a replacement text: \N becomes $N, \\ one backslash, ${name} $name; any other
// backslash and $ stay as they are.
std::string translate_replacement(std::string_view replacement);

// A template read against a compiled pattern: literal runs and the groups they refer to.
class ReplacementTemplate {
public:
    ReplacementTemplate(std::string_view template_text, const engine::Regex& pattern);
    // Appends the expansion for one match of `text` whose group spans are `groups` (group 0 first).
    void expand(std::string_view text, std::span<const engine::Span> groups, std::string& out) const;
    // The length of that expansion, counted without building it.
    uint64_t expanded_size(std::span<const engine::Span> groups) const;
    // The longest any expansion can be in a text of `text_size` bytes (each group reference the
    // whole text), saturating.
    uint64_t longest_expansion(uint64_t text_size) const;

private:
    // A literal run, then the text of the first group of `groups` that took part (none: nothing).
    struct Piece {
        std::string literal;
        std::vector<size_t> groups;
    };
    std::vector<Piece> pieces_;
};

// The expanded text given the case pattern of the matched text: all upper, all lower, or a capital
// then lower case (full Unicode mappings); a matched text without letters or in mixed case leaves it.
std::string adjust_replacement_case(std::string_view expanded, std::string_view matched);

}  // namespace marvex_runtime::builtins::strings::regex
