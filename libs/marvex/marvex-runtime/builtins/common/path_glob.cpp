/*
 * Compiles wildcard patterns, matches them against names and walks folders for the paths they
 * select; it also orders listings and makes path text printable. PathPattern::compile splits a
 * pattern at "/" and compiles each piece to a NamePattern, which picks the cheapest way to match.
 * PathPattern::matches then hands the components to a GlobWalk, which goes down one component per
 * level and gathers paths in out. The first folder that cannot be read stops the walk, and the
 * error is returned in place of the paths found so far.
 */
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::common::path_glob {

namespace fs = marvex_filesystem;

namespace {

constexpr std::string_view kRangeError = "invalid range pattern";
constexpr std::string_view kStarsError = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view kRecursiveError = "recursive wildcards must form a single path component";

// Bytes outside A-Z, those of multi-byte UTF-8 characters included, stay as they are.
unsigned char lower_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        // A real U+FFFD takes three bytes in UTF-8, so a length of 1 marks a byte that could not
        // be decoded.
        if (marvex_builtins::decode_utf8_at(s, i, len) == U'\uFFFD' && len == 1) return false;
        i += len;
    }
    return true;
}

// Pieces between the "*" of a pattern made of literal text and single stars.
bool match_star_segments(std::string_view name, const std::vector<std::string>& segments) {
    // A single segment means there was no star, so the whole name must be equal.
    if (segments.size() == 1) return name == segments[0];
    const std::string& first = segments.front();
    const std::string& last = segments.back();
    // Keeps the first and last pieces from sharing bytes: "ab*ba" must not match "aba".
    if (name.size() < first.size() + last.size()) return false;
    if (name.substr(0, first.size()) != first) return false;
    if (name.substr(name.size() - last.size()) != last) return false;
    size_t pos = first.size();
    const size_t end = name.size() - last.size();
    // Middle pieces are taken at their leftmost place, which leaves the most room for those after
    // them. For "a*b*c" and "axbyc", the search for "b" runs from 1 up to 4, where the last piece
    // begins.
    for (size_t i = 1; i + 1 < segments.size(); ++i) {
        const std::string& seg = segments[i];
        size_t found = name.substr(0, end).find(seg, pos);
        if (found == std::string_view::npos) return false;
        pos = found + seg.size();
    }
    return true;
}

}  // namespace

bool contains_wildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

// ASCII case is ignored first, then a shorter text goes before a longer one it begins, and raw
// bytes break the tie, so "B", "a", "A" sort as "A", "a", "B". listing_permutation must keep the
// same order.
bool listing_less(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = lower_byte(static_cast<unsigned char>(a[i]));
        unsigned char y = lower_byte(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;  // std::string_view compares as unsigned bytes
}

std::vector<uint32_t> listing_permutation(const std::vector<std::string_view>& texts) {
    // The lowered keys once per text rather than once per comparison.
    std::vector<std::pair<std::string, uint32_t>> keys(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        keys[i].first.assign(texts[i]);
        for (char& c : keys[i].first) c = static_cast<char>(lower_byte(static_cast<unsigned char>(c)));
        keys[i].second = static_cast<uint32_t>(i);
    }
    // Equal texts keep their input order, because the sort is stable and the comparison never
    // looks at the index itself.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return texts[a.second] < texts[b.second];
    });
    std::vector<uint32_t> order(keys.size());
    // order[i] is the input index of the text that belongs at place i.
    for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
    return order;
}

void sort_listing(std::vector<std::string>& texts) {
    // The views point into texts, so the order must be complete before the strings are moved out
    // below. Each index occurs once, so no string is moved twice.
    const std::vector<uint32_t> order = listing_permutation({texts.begin(), texts.end()});
    std::vector<std::string> sorted;
    sorted.reserve(texts.size());
    for (uint32_t i : order) sorted.push_back(std::move(texts[i]));
    texts = std::move(sorted);
}

// Valid text is returned byte for byte; only text with a bad byte goes through decoding and
// encoding.
std::string lossy_utf8(std::string_view bytes) {
    if (valid_utf8(bytes)) return std::string(bytes);
    return marvex_builtins::encode_utf8(marvex_builtins::decode_utf8(bytes));
}

std::string path_text(const fs::Path& path) {
    return lossy_utf8(path.native());
}

std::string PatternError::description() const {
    return fmt::format("Pattern syntax error near position {}: {}", position, message);
}

std::string GlobReadError::description() const {
    return fmt::format("attempting to read `{}` resulted in an error: {}", path_text(folder), error.to_string());
}

// ---- one name ----

qv::Result<NamePattern, PatternError> NamePattern::compile(std::string_view text, size_t offset) {
    NamePattern p;
    p.text_ = std::string(text);
    // Only a whole component of "**" is recursive. It has no tokens, and matches accepts every
    // name for it.
    if (text == "**") {
        p.recursive_ = true;
        p.literal_ = false;
        p.bytes_only_ = false;
        return p;
    }
    for (size_t i = 0; i < text.size();) {
        const char ch = text[i];
        if (ch == '*') {
            size_t run = 1;
            while (i + run < text.size() && text[i + run] == '*') ++run;
            // Positions count from the start of the whole path pattern through offset: "a***"
            // fails at 3, where the third star stands, and "a**" at 1, where the run begins.
            if (run >= 3) return qv::fail(PatternError{offset + i + 2, std::string(kStarsError)});
            if (run == 2) return qv::fail(PatternError{offset + i, std::string(kRecursiveError)});
            p.tokens_.push_back({Token::Run});
            p.literal_ = false;
            i += 1;
            continue;
        }
        if (ch == '?') {
            p.tokens_.push_back({Token::One});
            // "?" and sets stand for one character, not one byte, so such a pattern has to be
            // matched on decoded characters.
            p.literal_ = p.bytes_only_ = false;
            ++i;
            continue;
        }
        if (ch == '[') {
            // "[" then "!" (negation), a "]" directly after them is a member, ranges "a-z".
            size_t j = i + 1;
            Token t{Token::Set};
            if (j < text.size() && text[j] == '!') {
                t.negated = true;
                ++j;
            }
            t.first_range = static_cast<uint32_t>(p.ranges_.size());
            std::vector<char32_t> members;
            bool closed = false;
            bool first = true;
            // The first member is taken even when it is "]", so "[]a]" holds "]" and "a", while
            // "[]" is never closed and fails.
            while (j < text.size()) {
                if (text[j] == ']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                size_t len = 0;
                members.push_back(marvex_builtins::decode_utf8_at(text, j, len));
                j += len;
                first = false;
            }
            if (!closed) return qv::fail(PatternError{offset + i, std::string(kRangeError)});
            for (size_t k = 0; k < members.size(); ++k) {
                // A "-" makes a range only with a member on both sides: "a-c" becomes one range,
                // while in "a-" both characters stand for themselves.
                if (k + 2 < members.size() && members[k + 1] == U'-') {
                    p.ranges_.push_back({members[k], members[k + 2]});
                    k += 2;
                } else {
                    p.ranges_.push_back({members[k], members[k]});
                }
            }
            // All sets of a pattern share ranges_; a token finds its own part by first index and
            // count.
            t.range_count = static_cast<uint32_t>(p.ranges_.size()) - t.first_range;
            p.tokens_.push_back(t);
            p.literal_ = p.bytes_only_ = false;
            i = j;
            continue;
        }
        size_t len = 0;
        char32_t c = marvex_builtins::decode_utf8_at(text, i, len);
        p.tokens_.push_back({Token::Char, c});
        i += len;
    }
    // Each star starts a new segment, so there is one more segment than stars: "*.txt" gives ""
    // and ".txt".
    if (p.bytes_only_) {
        p.segments_.assign(1, std::string());
        for (const Token& t : p.tokens_) {
            if (t.kind == Token::Run)
                p.segments_.emplace_back();
            else
                marvex_builtins::append_utf8(p.segments_.back(), t.c);
        }
    }
    return p;
}

bool NamePattern::set_matches(const Token& t, char32_t c) const {
    bool in = false;
    for (uint32_t k = t.first_range; k < t.first_range + t.range_count; ++k)
        if (ranges_[k].lo <= c && c <= ranges_[k].hi) {
            in = true;
            break;
        }
    // A negated set turns the result round, so "[!a-c]" accepts "d" and refuses "b".
    return in != t.negated;
}

bool NamePattern::matches(std::string_view name) const {
    if (recursive_) return true;
    if (literal_) return name == text_;
    if (bytes_only_) {
        // Literal pieces between single stars: byte comparison is exact for UTF-8 text.
        return match_star_segments(name, segments_);
    }
    // The buffer keeps its capacity between calls on a thread, so it must be cleared for each
    // name.
    thread_local std::vector<char32_t> chars;
    chars.clear();
    for (size_t i = 0; i < name.size();) {
        size_t len = 0;
        chars.push_back(marvex_builtins::decode_utf8_at(name, i, len));
        i += len;
    }
    // Greedy match returning to the last star.
    size_t ti = 0, ci = 0, star_t = SIZE_MAX, star_c = 0;
    while (ci < chars.size()) {
        if (ti < tokens_.size()) {
            const Token& t = tokens_[ti];
            if (t.kind == Token::Run) {
                // Only the latest star is remembered: it first takes nothing, and giving an
                // earlier star more characters could not help once this one is reached.
                star_t = ti++;
                star_c = ci;
                continue;
            }
            const bool ok = t.kind == Token::One || (t.kind == Token::Char && t.c == chars[ci]) ||
                            (t.kind == Token::Set && set_matches(t, chars[ci]));
            if (ok) {
                ++ti;
                ++ci;
                continue;
            }
        }
        // On a mismatch, or when tokens run out before the name does, the last star takes one more
        // character and matching resumes after it. For "*a?" and "xaab", the star takes "x", then
        // "xa", after which "a" and "?" fit the rest. With no star to return to, the name fails.
        if (star_t == SIZE_MAX) return false;
        ti = star_t + 1;
        ci = ++star_c;
    }
    while (ti < tokens_.size() && tokens_[ti].kind == Token::Run) ++ti;
    // The name is used up here, so any token left other than a star means no match.
    return ti == tokens_.size();
}

// ---- path patterns ----

qv::Result<PathPattern, PatternError> PathPattern::compile(std::string_view text) {
    PathPattern p;
    // These flags keep what the split below loses, since empty pieces are skipped: "/a//b/" has
    // the components "a" and "b", is absolute and selects only folders.
    p.absolute_ = !text.empty() && text[0] == '/';
    p.folders_only_ = !text.empty() && text.back() == '/';
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('/', i);
        if (j == std::string_view::npos) j = text.size();
        // Passing i makes error positions count within the whole text: "ab/c**" reports 4.
        if (j > i) p.components_.push_back(QV_TRY(NamePattern::compile(text.substr(i, j - i), i)));
        i = j + 1;
    }
    return p;
}

// State of one walk: out grows in the order paths are found, and once error is set no further step
// adds to it. The pattern is held by reference and must outlive the walk.
struct GlobWalk {
    const PathPattern& pattern;
    std::vector<std::string> out;
    std::optional<GlobReadError> error;

    static std::string join(const std::string& base, std::string_view name) {
        // An empty base stands for the current folder, so relative results carry no "./" in front;
        // the test below keeps a base of "/" from giving "//name".
        if (base.empty()) return std::string(name);
        std::string s = base;
        if (s.back() != '/') s += '/';
        s += name;
        return s;
    }

    static bool is_folder(const std::string& path) {
        auto m = fs::metadata(path);
        return m && m->file_type == fs::FsFileType::Dir;
    }

    // The sorted entries of a folder, or nothing after recording the read error.
    std::optional<std::vector<fs::FsDirEntry>> list(const std::string& base) {
        const fs::Path folder = base.empty() ? fs::Path(".") : fs::Path(base);
        auto entries = fs::read_dir(folder);
        if (!entries) {
            error = GlobReadError{folder, entries.error()};
            return std::nullopt;
        }
        // Makes the order of results independent of the order in which the folder is read. This is
        // plain file_name order, not that of listing_less.
        std::sort(entries->begin(), entries->end(),
                  [](const fs::FsDirEntry& a, const fs::FsDirEntry& b) { return a.file_name < b.file_name; });
        return std::move(entries).value();
    }

    // An empty known_folder means the caller has not found out the type; the lookup is then made
    // only for a pattern that ends in "/".
    void emit(std::string path, std::optional<bool> known_folder) {
        if (pattern.folders_only_) {
            bool folder = known_folder ? *known_folder : is_folder(path);
            if (!folder) return;
        }
        out.push_back(std::move(path));
    }

    // Matches the components from index on below base. The index must be valid, so matches deals
    // with a pattern of no components before calling this.
    void walk(const std::string& base, size_t index) {
        if (error) return;
        const auto& comps = pattern.components_;
        const NamePattern& comp = comps[index];
        const bool last = index + 1 == comps.size();
        if (comp.is_literal()) {
            std::string path = join(base, comp.text());
            if (last) {
                // A literal name is looked up directly without listing its folder, and a missing
                // one gives no match, not an error.
                if (fs::symlink_metadata(path)) emit(std::move(path), std::nullopt);
            } else if (is_folder(path)) {
                walk(path, index + 1);
            }
            return;
        }
        if (comp.is_recursive()) {
            if (!last) walk(base, index + 1);
            auto entries = list(base);
            if (!entries) return;
            for (const auto& e : *entries) {
                if (error) return;
                std::string path = join(base, e.file_name);
                const bool folder = e.file_type == fs::FsFileType::Dir;
                if (last) emit(path, folder || (e.file_type == fs::FsFileType::Symlink && is_folder(path)));
                if (folder) walk(path, index);  // links are not followed down, so no cycle is walked
            }
            return;
        }
        auto entries = list(base);
        if (!entries) return;
        // "." and ".." are tried only for a component that begins with a dot, so "*" does not
        // produce them from here.
        if (comp.begins_with_dot()) {
            for (std::string_view special : {"..", "."}) {
                if (!comp.matches(special)) continue;
                std::string path = join(base, special);
                if (last)
                    emit(std::move(path), true);
                else
                    walk(path, index + 1);
                if (error) return;
            }
        }
        for (const auto& e : *entries) {
            if (error) return;
            if (!comp.matches(e.file_name)) continue;
            std::string path = join(base, e.file_name);
            if (last) {
                std::optional<bool> folder;
                // The type of a link's target is left open, so emit looks it up only if the
                // pattern wants folders.
                if (e.file_type != fs::FsFileType::Symlink) folder = e.file_type == fs::FsFileType::Dir;
                emit(std::move(path), folder);
            } else if (e.file_type == fs::FsFileType::Dir ||
                       (e.file_type == fs::FsFileType::Symlink && is_folder(path))) {
                walk(path, index + 1);
            }
        }
    }
};

qv::Result<std::vector<std::string>, GlobReadError> PathPattern::matches() const {
    GlobWalk w{*this, {}, std::nullopt};
    // Without components there is nothing to walk: "/" gives the root itself, and an empty pattern
    // gives no paths.
    if (components_.empty()) {
        if (absolute_) w.out.push_back("/");
        return std::move(w.out);
    }
    w.walk(absolute_ ? "/" : "", 0);
    if (w.error) return qv::fail(std::move(*w.error));
    return std::move(w.out);
}

}  // namespace marvex_runtime::builtins::common::path_glob
