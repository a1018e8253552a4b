/*
 * Turns a wildcard pattern into a flat list of tokens and tests whole names against that list.
 * Pattern and name are both decoded to code points first, so "?" and the error positions count
 * characters, not bytes. compile does all the syntax checking and stops at the first error;
 * matches then only walks the stored tokens and has no failure of its own to report. The tokens
 * are not changed after compile, so one pattern can test many names.
 */
#include "marvex/marvex-runtime/builtins/introspection/wildcard_pattern.hpp"

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::introspection {

namespace {

using Token = WildcardPattern::Token;
using Kind = Token::Kind;

constexpr std::string_view kWildcards = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view kRecursive = "recursive wildcards must form a single path component";
constexpr std::string_view kRange = "invalid range pattern";

bool is_separator(char32_t c) { return c == U'/' || c == U'\\'; }

// A dash makes a range only with a character on both sides: "a-c" is one range, while "a-" gives
// the members "a" and "-". A reversed range such as "c-a" is accepted and contains nothing.
std::vector<WildcardPattern::Range> members_of(const std::vector<char32_t>& s) {
    std::vector<WildcardPattern::Range> out;
    for (size_t i = 0; i < s.size();) {
        if (i + 3 <= s.size() && s[i + 1] == U'-') {
            out.push_back({s[i], s[i + 2]});
            i += 3;
        } else {
            out.push_back({s[i], s[i]});
            ++i;
        }
    }
    return out;
}

bool in_members(const std::vector<WildcardPattern::Range>& members, char32_t c) {
    for (const auto& r : members) {
        if (c >= r.low && c <= r.high) return true;
    }
    return false;
}

bool matches_one(const Token& tok, char32_t c) {
    switch (tok.kind) {
        case Kind::Char: return c == tok.c;
        case Kind::Any: return true;
        case Kind::Within: return in_members(tok.members, c);
        case Kind::Except: return !in_members(tok.members, c);
        case Kind::Sequence: break;
    }
    return false;
}

// Greedy matching that returns to the last "*" only: each "*" is final once a later one matched,
// so the walk stays quadratic at worst whatever the pattern.
bool match_tokens(const std::vector<Token>& tokens, const std::vector<char32_t>& name) {
    // star is the token index of the last "*" met, and resume is the index in the name where the
    // text after that star is currently tried.
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t t = 0, n = 0, star = kNone, resume = 0;
    while (n < name.size()) {
        if (t < tokens.size() && tokens[t].kind == Kind::Sequence) {
            // The star first takes no characters at all, and the following tokens are tried at the
            // same place in the name.
            star = t++;
            resume = n;
        } else if (t < tokens.size() && matches_one(tokens[t], name[n])) {
            ++t;
            ++n;
        } else if (star != kNone) {
            // On a mismatch the star takes one more character and the tokens after it start again.
            // For "*b" on "ab", "b" fails at 0, resume becomes 1, and "b" matches there.
            t = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Kind::Sequence) ++t;
    // Tokens left over, other than stars, mean that the name ended too early.
    return t == tokens.size();
}

}  // namespace

std::string WildcardError::text() const {
    return "Pattern syntax error near position " + std::to_string(position) + ": " + std::string(reason);
}

qv::Result<WildcardPattern, WildcardError> WildcardPattern::compile(std::string_view pattern) {
    const std::vector<char32_t> chars = marvex_builtins::decode_utf8(pattern);
    WildcardPattern p;
    size_t i = 0;
    while (i < chars.size()) {
        const char32_t c = chars[i];
        if (c == U'*') {
            const size_t start = i;
            while (i < chars.size() && chars[i] == U'*') ++i;
            const size_t count = i - start;
            if (count > 2) return qv::fail(WildcardError{start + 2, kWildcards});
            if (count == 2) {
                if (start > 0 && !is_separator(chars[start - 1])) return qv::fail(WildcardError{start - 1, kRecursive});
                if (i < chars.size()) {
                    if (!is_separator(chars[i])) return qv::fail(WildcardError{i, kRecursive});
                    ++i;  // "**/" is one component
                }
            }
            if (p.tokens_.empty() || p.tokens_.back().kind != Kind::Sequence) p.tokens_.push_back({Kind::Sequence});
            continue;
        }
        if (c == U'?') {
            p.tokens_.push_back({Kind::Any});
            ++i;
            continue;
        }
        if (c == U'[') {
            // The first member follows "[" (or "[!") and may itself be "]".
            const bool negated = i + 1 < chars.size() && chars[i + 1] == U'!';
            const size_t first = i + (negated ? 2 : 1);
            // The search starts one past the first member, so "[]]" is a set holding "]".
            size_t close = first + 1;
            while (close < chars.size() && chars[close] != U']') ++close;
            if (first >= chars.size() || close >= chars.size()) return qv::fail(WildcardError{i, kRange});
            std::vector<char32_t> members(chars.begin() + static_cast<std::ptrdiff_t>(first),
                                          chars.begin() + static_cast<std::ptrdiff_t>(close));
            p.tokens_.push_back({negated ? Kind::Except : Kind::Within, 0, members_of(members)});
            i = close + 1;
            continue;
        }
        // There is no escape character: a backslash stands for itself, and so does a "]" outside a
        // set.
        p.tokens_.push_back({Kind::Char, c});
        ++i;
    }
    return p;
}

bool WildcardPattern::matches(std::string_view name) const {
    return match_tokens(tokens_, marvex_builtins::decode_utf8(name));
}

}  // namespace marvex_runtime::builtins::introspection
