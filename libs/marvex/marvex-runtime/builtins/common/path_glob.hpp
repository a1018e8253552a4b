// File-name wildcards: the wildcard test, the listing order of folder listings, one-name patterns
// ("?", "*", "**", "[a-z]", "[!x]") and path patterns expanded against the filesystem provider.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-filesystem/provider.hpp"

namespace marvex_runtime::builtins::common::path_glob {

// A "*" or "?" anywhere in the text; "[" and "{" do not count.
bool contains_wildcard(std::string_view text);

// Byte order of the ASCII-lowered texts, then of the texts themselves.
bool listing_less(std::string_view a, std::string_view b);
// Stable sort by listing_less.
void sort_listing(std::vector<std::string>& texts);
// The indices of the texts in that order.
std::vector<uint32_t> listing_permutation(const std::vector<std::string_view>& texts);

// A path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const marvex_filesystem::Path& path);
std::string lossy_utf8(std::string_view bytes);

struct PatternError {
    size_t position = 0;  // byte offset in the pattern text
    std::string message;  // "invalid range pattern", ...
    // "Pattern syntax error near position {}: {}"
    std::string description() const;
};

// One name component: literal characters, "?", "*", sets, or exactly "**" (any name).
class NamePattern {
public:
    // `offset` is added to error positions (the component's place in a longer pattern).
    static qv::Result<NamePattern, PatternError> compile(std::string_view text, size_t offset = 0);

    bool matches(std::string_view name) const;
    bool is_recursive() const { return recursive_; }
    // No "*", "?" or "[": compared by existence, not against listings.
    bool is_literal() const { return literal_; }
    bool begins_with_dot() const { return !tokens_.empty() && tokens_[0].kind == Token::Char && tokens_[0].c == U'.'; }
    const std::string& text() const { return text_; }

private:
    struct Range {
        char32_t lo, hi;
    };
    struct Token {
        enum Kind : uint8_t { Char, One, Run, Set } kind;
        char32_t c = 0;
        bool negated = false;
        uint32_t first_range = 0, range_count = 0;
    };
    bool set_matches(const Token& t, char32_t c) const;

    std::string text_;
    std::vector<Token> tokens_;
    std::vector<Range> ranges_;
    std::vector<std::string> segments_;  // the literal pieces around single stars
    bool recursive_ = false;
    bool literal_ = true;
    bool bytes_only_ = true;  // only literal bytes and "*": matched on bytes
};

struct GlobReadError {
    marvex_filesystem::Path folder;
    marvex_filesystem::FsError error;
    // "attempting to read `{}` resulted in an error: {}"
    std::string description() const;
};

// A path pattern split at "/": each component a NamePattern. Matches are the pattern's folder part
// as written followed by matched names; they come depth first, "..", "." (for a component that
// begins with a literal ".") and then names in ascending byte order within each folder.
class PathPattern {
public:
    static qv::Result<PathPattern, PatternError> compile(std::string_view text);

    // Every match, or the first folder that could not be read.
    qv::Result<std::vector<std::string>, GlobReadError> matches() const;

private:
    std::vector<NamePattern> components_;
    bool absolute_ = false;
    bool folders_only_ = false;  // the pattern ends with "/"
    friend struct GlobWalk;
};

}  // namespace marvex_runtime::builtins::common::path_glob
