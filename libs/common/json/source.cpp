/*
 * Reads JSON text through a cursor that moves as the caller asks for tokens, scalars, keys and
 * elements. A caller looks with peek(), then calls the reader that matches the token; an object or
 * array is opened with begin_object() or begin_array() and then driven by next_key() or
 * next_element() until that returns false. These calls share the cursor, the remaining depth and
 * one bit per open level that tells whether a comma is due, so a loop left early leaves its level
 * open. Errors travel back as values, and their line and column are worked out only when one is
 * built. skip_value() and too_deep_at() keep their own account of nesting and leave that shared
 * depth alone.
 */
#include "common/json/source.hpp"

#include "common/json/number_text.hpp"
#include "common/text/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qv::json {

std::string JsonError::to_string() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Only the member that `type` selects is meaningful. Integers beyond 2^53 in magnitude may be
// rounded by the conversion.
double Number::as_double() const {
    switch (type) {
        case Type::U64: return static_cast<double>(u);
        case Type::I64: return static_cast<double>(i);
        case Type::F64: return f;
    }
    return f;
}

// The text is viewed, not copied, so it must outlive the reader and the keys that next_key() hands
// out from it.
TextSource::TextSource(std::string_view text, bool positions) : text_(text), positions_(positions) {}

namespace {

// The 1-based line of `index` in `text`, and in `column` the bytes before it on that line.
std::size_t line_column(std::string_view text, std::size_t index, std::size_t& column) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const char* base = text.data();
    const char* p = base;
    const char* end = base + index;
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!nl) break;
        p = static_cast<const char*>(nl) + 1;
        ++line;
        line_start = static_cast<std::size_t>(p - base);
    }
    column = index - line_start;
    return line;
}

}  // namespace

// One pass with a plain counter. The kinds of brackets are not matched against one another, so '}'
// also closes a '['; finding such faults is left to the parser.
std::size_t too_deep_at(std::string_view text, std::size_t limit) {
    const std::size_t n = text.size();
    std::size_t depth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        switch (text[i]) {
            // In an unclosed string `i` runs to the end of the text or one past it, which ends the
            // outer loop as well without another read.
            case '"':
                // To the closing quote; an escape takes the byte after its backslash along.
                for (++i; i < n && text[i] != '"'; ++i)
                    if (text[i] == '\\') ++i;
                break;
            case '[':
            case '{':
                // With limit 2, "[[[]]]" reaches depth 3 at its third bracket and returns offset
                // 2.
                if (++depth > limit) return i;
                break;
            case ']':
            case '}':
                // A stray closer must not take the unsigned counter below zero: it would wrap to a
                // huge value and the next bracket would seem too deep.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return std::string_view::npos;
}

JStatus check_depth(std::string_view text) {
    const std::size_t at = too_deep_at(text);
    if (at == std::string_view::npos) return {};
    // The reader's column: the bytes up to and including the bracket.
    JsonError e{"recursion limit exceeded"};
    // `at + 1` matches enter(), which fails after its caller has stepped over the bracket. For 128
    // opening brackets `at` is 127 and the column 128.
    e.line = line_column(text, at + 1, e.column);
    return fail(std::move(e));
}

JsonError TextSource::error(std::string message) const {
    JsonError e{std::move(message)};
    // For faults found after the offending byte was consumed: the column equals the bytes read on
    // the line, so that byte is the one named.
    if (positions_) e.line = line_column(text_, pos_, e.column);
    return e;
}

JsonError TextSource::peek_error(std::string message) const {
    JsonError e{std::move(message)};
    // The byte at the cursor is not consumed yet, hence the extra one. At the end of the text
    // there is no such byte, and the cap keeps the index in range: "[1," fails at column 3, not 4.
    if (positions_) e.line = line_column(text_, std::min(text_.size(), pos_ + 1), e.column);
    return e;
}

// A true result guarantees that pos_ is inside the text; callers rely on this when they index
// text_[pos_] right after it.
bool TextSource::skip_ws() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++pos_;
        } else {
            return true;
        }
    }
    return false;
}

// Leaves the cursor on the token's first byte, so repeated calls give the same answer. Only that
// byte is judged: "nul1" is reported as Null and fails once read_null() goes through the rest.
JResult<Token> TextSource::peek() {
    if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
    switch (text_[pos_]) {
        case 'n': return Token::Null;
        case 't': return Token::True;
        case 'f': return Token::False;
        case '"': return Token::String;
        case '[': return Token::Array;
        case '{': return Token::Object;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': return Token::Number;
        default: return fail(peek_error("expected value"));
    }
}

JStatus TextSource::expect_literal(std::string_view word) {
    // `word` is the whole literal; its first byte has been checked by peek().
    ++pos_;
    // A mismatching byte is consumed before the error is built, so "nul1" is reported at column 4.
    // What follows the word is not looked at: in "nullx" the 'x' is left for the next call to
    // refuse.
    for (std::size_t k = 1; k < word.size(); ++k) {
        if (pos_ >= text_.size()) return fail(error("EOF while parsing a value"));
        if (text_[pos_] != word[k]) {
            ++pos_;
            return fail(error("expected ident"));
        }
        ++pos_;
    }
    return {};
}

JStatus TextSource::read_null() {
    if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
    return expect_literal("null");
}

JResult<bool> TextSource::read_bool() {
    if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
    // Anything but 't' is taken as the start of "false", whose first byte expect_literal() does
    // not compare. The caller must have seen True or False from peek().
    if (text_[pos_] == 't') {
        QV_CHECK(expect_literal("true"));
        return true;
    }
    QV_CHECK(expect_literal("false"));
    return false;
}

JResult<Number> TextSource::read_number() {
    if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
    return parse_number();
}

// Needs pos_ on a '-' or a digit. The grammar is checked by hand first, because from_chars would
// accept forms that JSON forbids, such as leading zeros; the conversion then runs on the token's
// exact range.
JResult<Number> TextSource::parse_number() {
    const std::size_t start = pos_;
    const std::size_t n = text_.size();
    bool negative = false;
    if (text_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ >= n) return fail(error("EOF while parsing a value"));
    char c = text_[pos_];
    if (c < '0' || c > '9') {
        ++pos_;
        return fail(error("invalid number"));
    }
    // Integer part.
    const std::size_t int_start = pos_;
    // A leading zero must stand alone. In "01" the second digit is consumed before the error,
    // which gives column 2.
    if (c == '0') {
        ++pos_;
        if (pos_ < n && text_[pos_] >= '0' && text_[pos_] <= '9') {
            ++pos_;
            return fail(error("invalid number"));
        }
    } else {
        while (pos_ < n && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    }
    const std::size_t int_end = pos_;
    bool is_float = false;
    if (pos_ < n && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= n) return fail(error("EOF while parsing a value"));
        if (text_[pos_] < '0' || text_[pos_] > '9') {
            ++pos_;
            return fail(error("invalid number"));
        }
        while (pos_ < n && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    }
    if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= n) return fail(error("EOF while parsing a value"));
        if (text_[pos_] < '0' || text_[pos_] > '9') {
            ++pos_;
            return fail(error("invalid number"));
        }
        while (pos_ < n && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    }

    Number num;
    if (!is_float) {
        std::uint64_t v = 0;
        // The digits are read without their sign, so that the magnitude of INT64_MIN, 2^63, still
        // fits the unsigned value.
        auto r = std::from_chars(text_.data() + int_start, text_.data() + int_end, v);
        if (r.ec == std::errc()) {
            if (!negative) {
                num.type = Number::Type::U64;
                num.u = v;
                return num;
            }
            if (v == 0) {
                // "-0" is the floating-point negative zero.
                num.type = Number::Type::F64;
                num.f = -0.0;
                return num;
            }
            // A negative integer whose magnitude is above 2^63 falls through to floating point,
            // just as an unsigned one above 2^64 - 1 does.
            if (v <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                num.type = Number::Type::I64;
                // 2^63 has no positive int64_t form to negate, so INT64_MIN is named directly.
                num.i = v == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
                return num;
            }
        }
        // Beyond 64 bits: read as floating point.
    }
    double d = 0;
    // This range starts at `start`, so the sign is part of the conversion. An integer too large
    // for 64 bits comes here too: 18446744073709551616 becomes a double.
    auto r = std::from_chars(text_.data() + start, text_.data() + pos_, d);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero, overflow is an error.
        bool exp_negative = false;
        // from_chars reports the same error code for too large and too small, so the exponent's
        // sign decides: "1e-400" gives 0.0 and "-1e-400" gives -0.0, while "1e999" fails.
        for (std::size_t k = start; k < pos_; ++k) {
            if ((text_[k] == 'e' || text_[k] == 'E') && k + 1 < pos_ && text_[k + 1] == '-') exp_negative = true;
        }
        if (!exp_negative) return fail(error("number out of range"));
        d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || !std::isfinite(d)) {
        return fail(error("number out of range"));
    }
    num.type = Number::Type::F64;
    num.f = d;
    return num;
}

namespace {

// Returns 0 to 15, or -1 for a byte that is no hex digit; either letter case is accepted.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks the shortest UTF-8 form by range. U+00E9 takes two bytes: 0xC0 | 3 is C3 and 0x80 | 0x29
// is A9. Surrogates are not refused here; parse_string_into() pairs or rejects them before the
// call.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// At the opening quote. With `keep`, the decoded text goes to `out`; else it is only checked.
JStatus TextSource::parse_string_into(std::string& out, bool keep) {
    ++pos_;  // opening quote
    const std::size_t n = text_.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    for (;;) {
        // Copy a run of plain bytes.
        std::size_t run = pos_;
        // The run stops at a quote, a backslash, a control byte or a non-ASCII byte. The rest is
        // appended in one call, not byte by byte.
        while (run < n) {
            unsigned char c = bytes[run];
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++run;
        }
        if (keep) out.append(text_.data() + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= n) return fail(error("EOF while parsing a string"));
        unsigned char c = bytes[pos_];
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c >= 0x80) {
            // A length of 0 means the bytes here form no valid sequence. A valid one is copied
            // whole, so `out` receives no partial character.
            std::size_t len = qv::text::utf8_sequence_length(text_, pos_);
            if (len == 0) {
                ++pos_;
                return fail(error("invalid unicode code point"));
            }
            if (keep) out.append(text_.data() + pos_, len);
            pos_ += len;
            continue;
        }
        if (c < 0x20) {
            ++pos_;
            return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        // Escape.
        ++pos_;
        // The backslash may be the last byte of the text, so the end is checked again before the
        // escape letter is read.
        if (pos_ >= n) return fail(error("EOF while parsing a string"));
        char e = text_[pos_++];
        switch (e) {
            case '"': if (keep) out += '"'; break;
            case '\\': if (keep) out += '\\'; break;
            case '/': if (keep) out += '/'; break;
            case 'b': if (keep) out += '\b'; break;
            case 'f': if (keep) out += '\f'; break;
            case 'n': if (keep) out += '\n'; break;
            case 'r': if (keep) out += '\r'; break;
            case 't': if (keep) out += '\t'; break;
            case 'u': {
                // Reads exactly four hex digits, shifting each into the low end of `v`. The cursor
                // moves before the digit is judged, so an error's column includes the bad byte.
                auto read_hex4 = [&](std::uint32_t& v) -> JStatus {
                    v = 0;
                    for (int k = 0; k < 4; ++k) {
                        if (pos_ >= n) return fail(error("EOF while parsing a string"));
                        int h = hex_value(text_[pos_++]);
                        if (h < 0) return fail(error("invalid escape"));
                        v = (v << 4) | static_cast<std::uint32_t>(h);
                    }
                    return {};
                };
                std::uint32_t cp;
                QV_CHECK(read_hex4(cp));
                // A low surrogate is valid only as the second half of a pair, which the branch
                // below consumes; one met here has no partner.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (pos_ + 1 >= n || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                        if (pos_ >= n) return fail(error("EOF while parsing a string"));
                        return fail(error("unexpected end of hex escape"));
                    }
                    pos_ += 2;
                    std::uint32_t lo;
                    QV_CHECK(read_hex4(lo));
                    if (lo < 0xDC00 || lo > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                if (keep) append_utf8(out, cp);
                break;
            }
            default: return fail(error("invalid escape"));
        }
    }
}

JStatus TextSource::read_string(std::string& out) {
    if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
    // parse_string_into() only appends, so the old content has to go first. After a failure `out`
    // may hold the part decoded so far.
    out.clear();
    return parse_string_into(out, true);
}

// The counter starts at 128 and must stay above zero, so 127 levels fit. A refused level is given
// back at once, since no leave() will follow for it.
JStatus TextSource::enter() {
    if (--remaining_depth_ <= 0) {
        ++remaining_depth_;
        return fail(error("recursion limit exceeded"));
    }
    // Must come after the decrement, because depth() is derived from the counter: the outermost
    // container uses bit 1.
    first_.set(depth());
    return {};
}

JStatus TextSource::begin_object() {
    if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
    // The bracket is stepped over unchecked; the caller must know from peek() that an object
    // stands here.
    ++pos_;  // '{'
    return enter();
}

// The view in `key` points into the text, or into scratch_ when the key had to be decoded. In the
// second case the next decoded key overwrites it, even one from a nested object, so copy it if it
// is needed longer.
JResult<bool> TextSource::next_key(std::string_view& key) {
    if (!skip_ws()) return fail(peek_error("EOF while parsing an object"));
    char c = text_[pos_];
    // True only until the first key of this object is reached; after that a comma is required. The
    // bit is read before leave(), which changes what depth() refers to.
    const bool first = first_.test(depth());
    if (c == '}') {
        ++pos_;
        leave();
        return false;
    }
    if (!first) {
        if (c != ',') return fail(peek_error("expected `,` or `}`"));
        ++pos_;
        if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
        c = text_[pos_];
        if (c == '}') return fail(peek_error("trailing comma"));
    }
    first_.reset(depth());
    if (c != '"') return fail(peek_error("key must be a string"));
    // Keys without escapes are viewed in place.
    const std::size_t start = pos_ + 1;
    // Looks ahead without moving pos_, so that the slow path can start again at the opening quote.
    std::size_t p = start;
    while (p < text_.size()) {
        unsigned char b = static_cast<unsigned char>(text_[p]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++p;
    }
    if (p < text_.size() && text_[p] == '"') {
        key = text_.substr(start, p - start);
        pos_ = p + 1;
    } else {
        // Reached for escapes, control bytes, non-ASCII bytes and an unclosed key.
        // parse_string_into() then decodes the key or reports the exact fault.
        scratch_.clear();
        QV_CHECK(parse_string_into(scratch_, true));
        key = scratch_;
    }
    if (!skip_ws()) return fail(peek_error("EOF while parsing an object"));
    if (text_[pos_] != ':') return fail(peek_error("expected `:`"));
    ++pos_;
    return true;
}

JStatus TextSource::begin_array() {
    if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
    ++pos_;  // '['
    return enter();
}

// True leaves the cursor before the element, which the caller must read or skip before calling
// again. The element itself is not checked: for "[,1]" this returns true and peek() then refuses
// the comma.
JResult<bool> TextSource::next_element() {
    if (!skip_ws()) return fail(peek_error("EOF while parsing a list"));
    char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        leave();
        return false;
    }
    // Between elements exactly one comma is consumed, and a closer right after it is refused, so
    // "[1,]" fails at column 4.
    if (!first_.test(depth())) {
        if (c != ',') return fail(peek_error("expected `,` or `]`"));
        ++pos_;
        if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
        if (text_[pos_] == ']') return fail(peek_error("trailing comma"));
    }
    first_.reset(depth());
    return true;
}

// Does not consume a comma, so one more element is reported as trailing characters.
JStatus TextSource::end_array_exactly() {
    if (!skip_ws()) return fail(peek_error("EOF while parsing a list"));
    if (text_[pos_] == ']') {
        ++pos_;
        leave();
        return {};
    }
    return fail(peek_error("trailing characters"));
}

// Checks the same grammar as the building readers, number range included. Containers go on a heap
// stack instead of through enter(), so neither the depth limit nor the call stack bounds the
// nesting.
JStatus TextSource::skip_value() {
    // Iterative: a skipped value may nest to any depth.
    std::vector<char> stack;  // '{' or '['
    bool expect_value = true;
    for (;;) {
        if (expect_value) {
            // Called for its checks and for skipping whitespace; the byte it leaves under the
            // cursor selects the case.
            QV_TRY(peek());
            char c = text_[pos_];
            switch (c) {
                case 'n': QV_CHECK(expect_literal("null")); break;
                case 't': QV_CHECK(expect_literal("true")); break;
                case 'f': QV_CHECK(expect_literal("false")); break;
                // Without `keep` nothing is written to scratch_, so a key that next_key() placed
                // there survives the skip of its value.
                case '"': QV_CHECK(parse_string_into(scratch_, false)); break;
                case '[':
                case '{': {
                    ++pos_;
                    if (!skip_ws()) {
                        return fail(peek_error(c == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
                    }
                    char close = c == '[' ? ']' : '}';
                    if (text_[pos_] == close) {
                        ++pos_;
                        break;  // empty container: a complete value
                    }
                    stack.push_back(c);
                    if (c == '{') {
                        if (text_[pos_] != '"') return fail(peek_error("key must be a string"));
                        QV_CHECK(parse_string_into(scratch_, false));
                        if (!skip_ws()) return fail(peek_error("EOF while parsing an object"));
                        if (text_[pos_] != ':') return fail(peek_error("expected `:`"));
                        ++pos_;
                    }
                    continue;  // expect the first value
                }
                // Only '-' and digits get here, as peek() has refused the other bytes.
                default: QV_CHECK(parse_number()); break;
            }
            expect_value = false;
        }
        // After a complete value: close containers or move to the next member.
        if (stack.empty()) return {};
        char open = stack.back();
        if (!skip_ws()) return fail(peek_error(open == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
        char c = text_[pos_];
        if (c == ',') {
            ++pos_;
            if (!skip_ws()) return fail(peek_error("EOF while parsing a value"));
            if (text_[pos_] == ']' || text_[pos_] == '}') return fail(peek_error("trailing comma"));
            if (open == '{') {
                if (text_[pos_] != '"') return fail(peek_error("key must be a string"));
                QV_CHECK(parse_string_into(scratch_, false));
                if (!skip_ws()) return fail(peek_error("EOF while parsing an object"));
                if (text_[pos_] != ':') return fail(peek_error("expected `:`"));
                ++pos_;
            }
            // For an object the key and its colon are already consumed here, so both kinds of
            // container go on with a plain value.
            expect_value = true;
        } else if ((open == '[' && c == ']') || (open == '{' && c == '}')) {
            ++pos_;
            stack.pop_back();
        } else {
            return fail(peek_error(open == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        }
    }
}

// The cursor must stand on the bracket itself, as after peek(): leading whitespace is not skipped,
// and any byte but '{' is taken as an array's opener. Text that ends before the closer gives
// false.
bool TextSource::container_is_empty() const {
    std::size_t p = pos_;
    if (p >= text_.size()) return false;
    char close = text_[p] == '{' ? '}' : ']';
    ++p;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\n' || text_[p] == '\t' || text_[p] == '\r')) ++p;
    return p < text_.size() && text_[p] == close;
}

JStatus TextSource::finish() {
    if (skip_ws()) return fail(peek_error("trailing characters"));
    return {};
}

// Scalars are read in full, so a malformed one returns its own reading error in place of a
// description. An integer beyond 64 bits is described as floating point, following parse_number().
JResult<std::string> TextSource::describe_unexpected() {
    Token t = QV_TRY(peek());
    switch (t) {
        case Token::Null: QV_CHECK(read_null()); return std::string("null");
        case Token::True:
        case Token::False: {
            bool b = QV_TRY(read_bool());
            return std::string(b ? "boolean `true`" : "boolean `false`");
        }
        case Token::Number: {
            Number num = QV_TRY(read_number());
            switch (num.type) {
                case Number::Type::U64: return "integer `" + std::to_string(num.u) + "`";
                case Number::Type::I64: return "integer `" + std::to_string(num.i) + "`";
                case Number::Type::F64: return "floating point `" + format_f64_positional(num.f) + "`";
            }
            break;
        }
        case Token::String: {
            std::string s;
            QV_CHECK(read_string(s));
            return "string " + qv::text::debug_quoted(s);
        }
        case Token::Array: return std::string("sequence");
        case Token::Object: return std::string("map");
    }
    return std::string("value");
}

}  // namespace qv::json
