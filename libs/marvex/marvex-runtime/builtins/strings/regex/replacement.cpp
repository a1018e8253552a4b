/*
 * Turns a regexprep replacement text into the characters written for each match. The backslash
 * forms are rewritten first, so that parsing has only $ to look for and yields pieces: a literal
 * run followed by candidate group indices. Expansion and both size counts walk those same pieces
 * without changing them, which lets one template serve many matches. Case adjustment is a separate
 * step on text that is already expanded.
 */
#include "marvex/marvex-runtime/builtins/strings/regex/replacement.hpp"

#include <charconv>
#include <cstdint>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"

namespace marvex_runtime::builtins::strings::regex {

namespace {

bool is_reference_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A group number: an optional '+' and decimal digits that fit in 64 bits.
std::optional<uint64_t> group_number_of(std::string_view ref) {
    // from_chars takes no leading '+', so it is removed first; a lone '+' leaves nothing and is no
    // number.
    if (!ref.empty() && ref.front() == '+') ref.remove_prefix(1);
    if (ref.empty()) return std::nullopt;
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), n);
    // The digits must fill the whole reference: "1a" stops at the 'a' and is then looked up as a
    // name.
    if (ec != std::errc() || end != ref.data() + ref.size()) return std::nullopt;
    return n;
}

bool is_letter(char32_t c) {
    // No code point from 0x80 to 0xA9 is a letter, so the lookup starts at 0xAA.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xAA && marvex_builtins::is_alphabetic(c));
}

bool is_upper_letter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && marvex_builtins::is_uppercase(c));
}

}  // namespace

std::string translate_replacement(std::string_view r) {
    std::string out;
    out.reserve(r.size());
    size_t i = 0;
    while (i < r.size()) {
        const char c = r[i];
        if (c == '$' && i + 2 < r.size() && r[i + 1] == '{') {
            const size_t close = r.find('}', i + 2);
            if (close != std::string_view::npos) {
                out += '$';
                out.append(r.substr(i + 2, close - i - 2));
                i = close + 1;
                continue;
            }
        }
        // Both characters are consumed together, so the second backslash of \\1 cannot start a
        // reference: the result is \1 as plain text.
        if (c == '\\' && i + 1 < r.size()) {
            const char d = r[i + 1];
            if (d >= '0' && d <= '9') {
                out += '$';
                out += d;
                i += 2;
                continue;
            }
            if (d == '\\') {
                out += '\\';
                i += 2;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

ReplacementTemplate::ReplacementTemplate(std::string_view t, const engine::Regex& pattern) {
    const std::span<const std::string> names = pattern.group_names();
    std::string literal;
    const auto refer = [&](std::string_view ref) {
        // A moved-from string has unspecified contents, hence the clear() before the next run is
        // gathered.
        Piece piece{std::move(literal), {}};
        literal.clear();
        if (const auto n = group_number_of(ref)) {
            // Compared in 64 bits before narrowing. A number past the last group leaves the piece
            // without groups, so only its literal is written.
            if (*n < names.size()) piece.groups.push_back(static_cast<size_t>(*n));
        } else if (!ref.empty()) {
            // Groups may share a name; all are kept in index order, and the choice between them
            // waits for the match.
            for (size_t g = 1; g < names.size(); ++g)
                if (names[g] == ref) piece.groups.push_back(g);
        }
        pieces_.push_back(std::move(piece));
    };
    size_t i = 0;
    while (i < t.size()) {
        const size_t dollar = t.find('$', i);
        if (dollar == std::string_view::npos) {
            literal.append(t.substr(i));
            break;
        }
        literal.append(t.substr(i, dollar - i));
        i = dollar + 1;
        if (i == t.size()) {
            literal += '$';
            break;
        }
        if (t[i] == '$') {
            literal += '$';
            ++i;
        } else if (t[i] == '{') {
            const size_t close = t.find('}', i + 1);
            if (close == std::string_view::npos) {
                // i is already past the $, so the '{' and what follows are read again as ordinary
                // text.
                literal += '$';
                continue;
            }
            refer(t.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // The longest run is taken: "$1st" looks for a group named "1st", not for group 1.
            size_t end = i;
            while (end < t.size() && is_reference_char(t[end])) ++end;
            if (end == i) {
                literal += '$';
                continue;
            }
            refer(t.substr(i, end - i));
            i = end;
        }
    }
    if (!literal.empty()) pieces_.push_back({std::move(literal), {}});
}

void ReplacementTemplate::expand(std::string_view text, std::span<const engine::Span> groups, std::string& out) const {
    for (const Piece& piece : pieces_) {
        out += piece.literal;
        for (size_t g : piece.groups) {
            // A group that took part with an empty span still ends the search, adding nothing.
            if (g >= groups.size() || !groups[g].took_part()) continue;
            out.append(text.substr(groups[g].start, groups[g].end - groups[g].start));
            break;
        }
    }
}

// Repeats the group choice of expand; a change to one must be made in the other, or the size no
// longer matches the text.
uint64_t ReplacementTemplate::expanded_size(std::span<const engine::Span> groups) const {
    uint64_t n = 0;
    for (const Piece& piece : pieces_) {
        n += piece.literal.size();
        for (size_t g : piece.groups) {
            if (g >= groups.size() || !groups[g].took_part()) continue;
            n += groups[g].end - groups[g].start;
            break;
        }
    }
    return n;
}

uint64_t ReplacementTemplate::longest_expansion(uint64_t text_size) const {
    uint64_t n = 0;
    for (const Piece& piece : pieces_) {
        // At most one candidate is written per piece, so text_size counts once however many there
        // are.
        const uint64_t group = piece.groups.empty() ? 0 : text_size;
        if (__builtin_add_overflow(n, piece.literal.size(), &n) || __builtin_add_overflow(n, group, &n))
            return UINT64_MAX;
    }
    return n;
}

std::string adjust_replacement_case(std::string_view expanded, std::string_view matched) {
    size_t letters = 0, upper = 0;
    bool first_upper = false;
    for (size_t i = 0, len = 0; i < matched.size(); i += len) {
        const char32_t c = marvex_builtins::decode_utf8_at(matched, i, len);
        if (!is_letter(c)) continue;
        const bool up = is_upper_letter(c);
        if (letters == 0) first_upper = up;
        ++letters;
        upper += up;
    }
    // Must come before the next test, where 0 == 0 would pass as all upper case.
    if (letters == 0) return std::string(expanded);
    // A lone capital such as "A" ends here and gives all upper case, not a single capital.
    if (upper == letters) return marvex_builtins::unicode_full_upper(expanded);
    if (upper == 0) return marvex_builtins::unicode_full_lower(expanded);
    if (!first_upper || upper != 1) return std::string(expanded);
    std::string lowered = marvex_builtins::unicode_full_lower(expanded);
    for (size_t i = 0, len = 0; i < lowered.size(); i += len) {
        const char32_t c = marvex_builtins::decode_utf8_at(lowered, i, len);
        if (!is_letter(c)) continue;
        std::string capital;
        marvex_builtins::append_utf8(capital, c);
        // Only the first letter is raised, so "(foo" gives "(Foo"; the rest resumes at i + len
        // because the capital may differ in byte length.
        return lowered.substr(0, i) + marvex_builtins::unicode_full_upper(capital) + lowered.substr(i + len);
    }
    return lowered;
}

}  // namespace marvex_runtime::builtins::strings::regex
