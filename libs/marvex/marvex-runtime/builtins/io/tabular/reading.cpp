// The reading core of readmatrix, csvread and dlmread: lines of a text read whole, fields, numbers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_encoding.hpp"
#include "marvex/marvex-runtime/builtins/io/tabular/tabular.hpp"

namespace marvex_runtime::builtins::io::tabular {

namespace {

// Turns delimited text into a grid of doubles, in a strict form for zero-based reads and a
// configurable one for matrices. A line cursor hands out physical lines, a splitter calls back
// once per field, and the callback trims, parses and pushes into the grid; end_row then closes the
// row. The splitters cannot be stopped, so the callback records the first failure, ignores later
// fields, and the line loop returns that failure. Line and column numbers in failures count from
// 1.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The length of the white-space character at i, 0 when there is none.
size_t space_at(std::string_view s, size_t i) {
    // Must be called with i inside s. Only bytes from 0x80 up pay for decoding, and the result is
    // the byte length of the character, so callers can step over it.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return ascii_space(c) ? 1 : 0;
    size_t len = 0;
    const char32_t ch = marvex_builtins::decode_utf8_at(s, i, len);
    return marvex_builtins::is_unicode_space(ch) ? len : 0;
}

// `lower` must consist of lower-case letters. For those the fold is exact: only 'I' and 'i' give
// 'i' once bit 0x20 is set.
bool equals_ignoring_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != lower[i]) return false;
    return true;
}

// A line of the text: its bytes without the LF, and whether it holds the UTF-8 fault.
struct LineCursor {
    const Text& text;
    size_t pos = 0;
    // Counts physical lines, blank and skipped ones included, so that messages match what an
    // editor shows.
    uint64_t number = 0;

    bool next(std::string_view& line, bool& bad) {
        const std::string_view b = text.bytes;
        // A text ending in LF yields no extra empty line: after "a\n" the position equals the size
        // and reading stops.
        if (pos >= b.size()) return false;
        const char* nl = static_cast<const char*>(std::memchr(b.data() + pos, '\n', b.size() - pos));
        const size_t end = nl ? static_cast<size_t>(nl - b.data()) : b.size();
        // The fault belongs to this line when its offset lies between the line's start and its LF;
        // SIZE_MAX stands for no fault.
        bad = text.utf8_fault >= pos && text.utf8_fault <= end && text.utf8_fault != SIZE_MAX;
        line = b.substr(pos, end - pos);
        pos = nl ? end + 1 : end;
        ++number;
        return true;
    }
};

// One more than the number of LFs. It can exceed the lines the cursor yields, which does no harm,
// as it only tells the grid how many rows to expect.
size_t count_lines(std::string_view b) {
    if (b.empty()) return 1;
    size_t n = 0;
    for (const char* p = b.data(), *e = b.data() + b.size(); (p = static_cast<const char*>(std::memchr(p, '\n', e - p)));
         ++p)
        ++n;
    return n + 1;
}

// Splits at every occurrence of `delim`, empty pieces kept.
template <class F>
void split_plain(std::string_view line, std::string_view delim, F&& field) {
    // One-byte delimiters take the memchr path. Either path calls `field` at least once, so an
    // empty line gives one empty field and "1,,2" gives three fields.
    if (delim.size() == 1) {
        const char d = delim[0];
        size_t start = 0;
        for (;;) {
            const void* hit = std::memchr(line.data() + start, d, line.size() - start);
            if (!hit) break;
            const size_t at = static_cast<const char*>(hit) - line.data();
            field(line.substr(start, at - start));
            start = at + 1;
        }
        field(line.substr(start));
        return;
    }
    // Needs a delimiter that is not empty: an empty one would be found at `start` again and again
    // without advancing.
    size_t start = 0;
    for (size_t at; (at = line.find(delim, start)) != std::string_view::npos; start = at + delim.size())
        field(line.substr(start, at - start));
    field(line.substr(start));
}

}  // namespace

std::string_view trim_space(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) < 0x80 && ascii_space(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) < 0x80 && ascii_space(static_cast<unsigned char>(s[e - 1]))) --e;
    // The ASCII loops settle most input; only a non-ASCII byte left at either edge calls for the
    // Unicode trim.
    if ((b < e && static_cast<unsigned char>(s[b]) >= 0x80) || (e > b && static_cast<unsigned char>(s[e - 1]) >= 0x80))
        return marvex_builtins::trim_unicode_space(s.substr(b, e - b));
    return s.substr(b, e - b);
}

std::optional<double> parse_number(std::string_view t) {
    bool negative = false;
    // from_chars takes no leading plus, so the sign is handled here. The digit test below then
    // refuses a second one, as in "+-5".
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    double v = 0;
    const char c = t[0];
    if ((c >= '0' && c <= '9') || c == '.') {
        const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
        // The whole field must be used up: "12abc" and "0x1F" stop early and are no numbers.
        if (ptr != t.data() + t.size()) return std::nullopt;
        if (ec == std::errc::result_out_of_range) {
            // Beyond the doubles: an infinity when the exponent is large, else zero.
            const size_t e = t.find_first_of("eE");
            int64_t exp10 = 0;
            if (e != std::string_view::npos) {
                std::string_view x = t.substr(e + 1);
                const bool neg = !x.empty() && x[0] == '-';
                if (!x.empty() && (x[0] == '+' || x[0] == '-')) x.remove_prefix(1);
                // from_chars matched the whole text, so only digits can follow the exponent's
                // sign. The cap at 2^40 keeps a very long exponent from overflowing.
                for (char d : x) exp10 = std::min<int64_t>(exp10 * 10 + (d - '0'), int64_t{1} << 40);
                if (neg) exp10 = -exp10;
            }
            // "1e999" becomes infinity and "1e-999" zero; the sign is applied at the end, so
            // "-1e999" gives minus infinity.
            v = exp10 > 0 ? kInf : 0.0;
        } else if (ec != std::errc()) {
            return std::nullopt;
        }
    } else if (equals_ignoring_case(t, "inf") || equals_ignoring_case(t, "infinity")) {
        v = kInf;
    } else if (equals_ignoring_case(t, "nan")) {
        // Returned at once, so a sign before nan has no effect.
        return kNaN;
    } else {
        return std::nullopt;
    }
    return negative ? -v : v;
}

Text text_of_bytes(std::string_view bytes) {
    Text t{bytes};
    // Only the offset of the first fault is kept; the readers decide what it means.
    if (auto fault = marvex_builtins::find_utf8_fault({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
        t.utf8_fault = fault->offset;
    return t;
}

// ---- csvread and dlmread

qv::Result<ZeroBasedRead, ReadFailure> read_zero_based(const Text& text, const ZeroBasedOptions& o) {
    ZeroBasedRead out{Grid(0.0, count_lines(text.bytes)), 0};
    Grid& grid = out.grid;
    LineCursor lines{text};
    std::string_view line;
    bool bad = false;
    std::optional<ReadFailure> failure;
    while (lines.next(line, bad)) {
        // Tested before rows are skipped, so a fault in a skipped line fails the read too, while
        // an unparsable field on an earlier line is reported first.
        if (bad) return qv::fail(ReadFailure{true, {}, lines.number, 0});
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (o.csv) {
            // In csv mode blank lines add no row but still count toward skip_rows, because the
            // test uses the physical line number.
            if (trim_space(line).empty()) continue;
            if (lines.number <= o.skip_rows) {
                // Skipped csv lines leave the grid without a row and are only counted for the
                // caller.
                ++out.dropped;
                continue;
            }
        } else {
            if (lines.number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
            if (lines.number <= o.skip_rows) {
                // Here skipped lines remain as leading rows of the grid, so row indexes still
                // match the file.
                grid.skip_row();
                continue;
            }
        }
        uint64_t k = 0;
        split_plain(line, o.delimiter, [&](std::string_view raw) {
            if (failure) return;
            // Skipped columns are filled with zeros unparsed, so they may hold any text and later
            // columns keep their file positions. After the increment k is the one-based column
            // used in failures.
            if (k++ < o.skip_cols) {
                grid.push(0.0);
                return;
            }
            std::string_view t = trim_space(raw);
            // An empty field reads as zero. Outside csv mode a blank line is one empty field, so
            // it becomes a row of zeros.
            if (t.empty()) {
                grid.push(0.0);
                return;
            }
            if (o.csv && t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
            // A field that is just a pair of quotes is a failure with an empty token, unlike a
            // field with nothing in it.
            if (o.csv && t.empty()) {
                failure = ReadFailure{false, {}, lines.number, k};
                return;
            }
            const auto v = parse_number(t);
            if (!v) {
                failure = ReadFailure{false, std::string(t), lines.number, k};
                return;
            }
            grid.push(*v);
        });
        if (failure) return qv::fail(std::move(*failure));
        grid.end_row();
    }
    return out;
}

// ---- readmatrix

namespace {

// Yields the lines that carry data, past the header and without blanks. Delimiter detection and
// the actual read both go through it, so they see the same lines.
struct KeptLines {
    const Text& text;
    uint64_t header_lines;
    LineCursor cursor{text};
    bool first = true;

    bool next(std::string_view& line, uint64_t& number) {
        bool bad = false;
        while (cursor.next(line, bad)) {
            while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Header lines are physical lines: with header_lines = 2, a blank line among the first
            // two uses up one of them.
            if (cursor.number <= header_lines || trim_space(line).empty()) continue;
            if (first) {
                first = false;
                // Byte order marks are removed from the first line kept, repeated ones too;
                // otherwise its first field would not parse.
                if (line.size() > 2 && line.starts_with("\xEF\xBB\xBF"))
                    while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
            }
            number = cursor.number;
            return true;
        }
        return false;
    }
};

size_t count_of(std::string_view line, char d) { return static_cast<size_t>(std::count(line.begin(), line.end(), d)); }

// Samples up to 32 kept lines and averages, per candidate, the fields it would make on lines that
// contain it. Lines of "1;2;3" score 3 for the semicolon. Without any candidate the text is split
// at white space.
MatrixReadOptions detect(const Text& text, MatrixReadOptions o) {
    static constexpr char kCandidates[] = {',', '\t', ';', '|'};
    double sums[4] = {}, counts[4] = {};
    KeptLines kept{text, o.header_lines};
    std::string_view line;
    uint64_t number = 0;
    for (int n = 0; n < 32 && kept.next(line, number); ++n)
        for (int c = 0; c < 4; ++c)
            if (const size_t hits = count_of(line, kCandidates[c])) {
                // One more than the hits, as n delimiters make n + 1 fields. Delimiters inside
                // quotes are counted as well.
                sums[c] += static_cast<double>(hits + 1);
                counts[c] += 1;
            }
    int best = -1;
    double best_score = 0;
    for (int c = 0; c < 4; ++c) {
        if (counts[c] == 0) continue;
        const double score = sums[c] / counts[c];
        if (score < 2) continue;
        // Strictly greater, so on equal scores the earlier candidate wins, the comma first.
        if (best < 0 || score > best_score) {
            best = c;
            best_score = score;
        }
    }
    if (best < 0) {
        o.kind = DelimiterKind::Whitespace;
    } else {
        o.kind = DelimiterKind::Char;
        o.delimiter = std::string(1, kCandidates[best]);
    }
    return o;
}

// Fields of a Char delimiter with double-quote handling; `scratch` holds unquoted texts.
template <class F>
void split_quoted(std::string_view line, std::string_view delim, std::string& scratch, F&& field) {
    // Lines without a quote skip the copying and pass views of the line itself.
    if (std::memchr(line.data(), '"', line.size()) == nullptr) {
        split_plain(line, delim, field);
        return;
    }
    scratch.clear();
    bool quoted = false;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '"') {
            // Inside quotes a doubled quote stands for one literal quote; a single one only
            // toggles the state and is dropped.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                scratch.push_back('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        // Delimiters count only outside quotes: 1,"2,5",3 gives the fields 1, 2,5 and 3. An
        // unclosed quote makes the rest of the line one field.
        if (!quoted && line.compare(i, delim.size(), delim) == 0) {
            // The view points into `scratch`, which is cleared next, so the callback must not keep
            // it.
            field(std::string_view(scratch));
            scratch.clear();
            i += delim.size();
            continue;
        }
        scratch.push_back(c);
        ++i;
    }
    field(std::string_view(scratch));
}

template <class F>
void split_whitespace(std::string_view line, F&& field) {
    // Runs of white space separate once, and space at either end makes no field, so this splitter
    // yields no empty fields.
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        size_t len;
        while (i < n && (len = space_at(line, i))) i += len;
        if (i >= n) break;
        const size_t start = i;
        while (i < n && !space_at(line, i)) ++i;
        field(line.substr(start, i - start));
    }
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    // Moves past the inserted text, so a replacement is not scanned again. `from` must not be
    // empty, as it would match at every position.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

}  // namespace

qv::Result<Grid, ReadFailure> read_matrix_text(const Text& text, const MatrixReadOptions& given) {
    // Checked for the whole text before any line is read, so the failure carries no line or
    // column.
    if (text.utf8_fault != SIZE_MAX) return qv::fail(ReadFailure{true, {}, 0, 0});
    const MatrixReadOptions o = given.kind == DelimiterKind::Detect ? detect(text, given) : given;
    // With default separators and no missing words, fields go straight to parse_number, without
    // the copies below.
    const bool plain_numbers = o.decimal == "." && !o.thousands && o.missing.empty();
    const std::unordered_set<std::string> missing(o.missing.begin(), o.missing.end());
    size_t longest_missing = 0;
    // Lets fields longer than every missing word skip the lower-casing and lookup.
    for (const std::string& w : o.missing) longest_missing = std::max(longest_missing, w.size());
    // The grid pads short rows with the same value that empty fields get.
    Grid grid(o.empty_value, count_lines(text.bytes));
    KeptLines kept{text, o.header_lines};
    std::string_view line;
    uint64_t number = 0;
    std::string scratch, work, lower;
    std::optional<ReadFailure> failure;
    while (kept.next(line, number)) {
        uint64_t column = 0;
        bool any = false;
        auto field = [&](std::string_view raw) {
            if (failure) return;
            any = true;
            ++column;
            std::string_view t = trim_space(raw);
            // Strips one matching pair of single or double quotes. This matters for the splitters
            // that know nothing of quotes, and for single quotes in all of them.
            if (t.size() >= 2 && t.front() == t.back() && (t.front() == '"' || t.front() == '\''))
                t = trim_space(t.substr(1, t.size() - 2));
            if (t.empty()) return grid.push(o.empty_value);
            if (plain_numbers) {
                if (const auto v = parse_number(t)) return grid.push(*v);
            } else {
                if (!missing.empty() && t.size() <= longest_missing) {
                    // The words are compared in lower case, so o.missing has to arrive lower-cased
                    // already.
                    lower.assign(t);
                    for (char& ch : lower)
                        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
                    if (missing.contains(lower)) return grid.push(kNaN);
                }
                std::string_view number = t;
                if (o.thousands || o.decimal != ".") {
                    work.assign(t);
                    // Thousands marks must go before the decimal mark is rewritten. With "." and
                    // ",", "1.234,5" becomes "1234,5" and then "1234.5"; the other order would end
                    // in "12345".
                    if (o.thousands) replace_all(work, *o.thousands, "");
                    if (o.decimal != ".") replace_all(work, o.decimal, ".");
                    if (work.empty()) return grid.push(o.empty_value);
                    number = work;
                }
                if (const auto v = parse_number(number)) return grid.push(*v);
            }
            // Reports the field as it was before separators were replaced.
            failure = ReadFailure{false, std::string(t), number, column};
        };
        switch (o.kind) {
            case DelimiterKind::Text: split_plain(line, o.delimiter, field); break;
            case DelimiterKind::Whitespace: split_whitespace(line, field); break;
            default: split_quoted(line, o.delimiter, scratch, field); break;
        }
        if (failure) return qv::fail(std::move(*failure));
        // A line that produced no field adds no row.
        if (any) grid.end_row();
    }
    return grid;
}

}  // namespace marvex_runtime::builtins::io::tabular
