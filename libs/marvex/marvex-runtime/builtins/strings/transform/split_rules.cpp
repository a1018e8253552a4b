#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::transform::split_rules {

namespace {

using marvex_builtins::CellArray;
using marvex_builtins::CharArray;
using marvex_builtins::StringArray;

// Byte length of the White_Space character at i, 0 when there is none.
size_t white_space_at(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
    size_t len = 1;
    const char32_t c = marvex_builtins::decode_utf8_at(text, i, len);
    return marvex_builtins::is_white_space(c) ? len : 0;
}

// The bytes that begin a White_Space character in UTF-8: U+0009..U+000D and U+0020, and the lead
// bytes of U+0085 and U+00A0, of U+1680, of U+2000..U+205F and of U+3000.
constexpr std::array<bool, 256> kWhiteSpaceFirstBytes = [] {
    std::array<bool, 256> first{};
    for (unsigned char b : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xC2, 0xE1, 0xE2, 0xE3}) first[b] = true;
    return first;
}();

size_t char_length_at(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return 1;
    size_t len = 1;
    marvex_builtins::decode_utf8_at(text, i, len);
    return len;
}

// The first delimiter (longest first) that matches at i, as its byte length; 0 for none.
[[gnu::always_inline]] inline size_t delimiter_at(std::string_view text, size_t i,
                                                  const std::vector<std::string>& delimiters) {
    const std::string_view rest = text.substr(i);
    for (const std::string& d : delimiters)
        if (rest.front() == d.front() && (d.size() == 1 || rest.starts_with(d))) return d.size();
    return 0;
}

}  // namespace

std::optional<std::string> text_element(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::String: return v.as<std::string>();
        case Value::Kind::StringArray:
            if (v.as<StringArray>().data.size() != 1) return std::nullopt;
            return v.as<StringArray>().data[0];
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            if (c.rows > 1) return std::nullopt;
            return c.rows == 0 ? std::string() : c.row_text(0);
        }
        default: return std::nullopt;
    }
}

std::optional<std::string> split_option_text(const Value& v) {
    if (v.kind() == Value::Kind::Cell) {
        const CellArray& cell = v.as<CellArray>();
        if (cell.data.size() != 1 || cell.data[0].get() == nullptr) return std::nullopt;
        return text_element(*cell.data[0]);
    }
    return text_element(v);
}

qv::Result<std::vector<std::string>, DelimiterFailure> parse_split_delimiters(const Value& v) {
    std::vector<std::string> out;
    switch (v.kind()) {
        case Value::Kind::String: out.push_back(v.as<std::string>()); break;
        case Value::Kind::StringArray:
            for (const std::string& s : v.as<StringArray>().data) out.push_back(s);
            break;
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            for (uint64_t r = 0; r < c.rows; ++r) out.push_back(c.row_text(r));
            break;
        }
        case Value::Kind::Cell:
            for (const auto& p : v.as<CellArray>().data) {
                auto text = p.get() ? text_element(*p) : std::nullopt;
                if (!text) return qv::fail(DelimiterFailure::CellElement);
                out.push_back(std::move(*text));
            }
            break;
        default: return qv::fail(DelimiterFailure::DelimiterType);
    }
    return out;
}

qv::Result<bool, RuntimeError> parse_logical_option(const Value& v, std::string_view option, std::string_view builtin,
                                                    std::string_view identifier) {
    const auto refused = [&] {
        return qv::fail(error_with_identifier(
            marvex_builtins::error_with_builtin(
                new_runtime_error(std::string(builtin) + ": value for '" + std::string(option) +
                                  "' must be logical true or false"),
                builtin),
            identifier));
    };
    switch (v.kind()) {
        case Value::Kind::Int: return v.as<IntValue>().to_i64() != 0;
        case Value::Kind::Num: return v.as<double>() != 0;  // NaN reads as true
        case Value::Kind::Bool: return v.as<bool>();
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() != 1) return refused();
            return v.as<LogicalArray>().data[0] != 0;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() != 1) return refused();
            return v.as<Tensor>().data[0] != 0;
        default: break;
    }
    auto text = split_option_text(v);
    if (!text) return refused();
    const std::string word = ascii_lower(marvex_builtins::trim_white_space(*text));
    if (word == "true" || word == "on" || word == "yes") return true;
    if (word == "false" || word == "off" || word == "no") return false;
    return refused();
}

std::optional<size_t> option_name_index(const Value& v, std::initializer_list<std::string_view> lower_names) {
    auto text = split_option_text(v);
    if (!text) return std::nullopt;
    const std::string word = ascii_lower(marvex_builtins::trim_white_space(*text));
    size_t i = 0;
    for (std::string_view name : lower_names) {
        if (word == name) return i;
        ++i;
    }
    return std::nullopt;
}

namespace {

// How many bytes of the text are b: eight bytes at a time, each word's bytes equal to b flagged in
// their high bit, the flags summed per byte lane and the lanes added up every 255 words.
size_t count_byte(std::string_view text, char b) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t pattern = kOnes * static_cast<unsigned char>(b);
    const char* p = text.data();
    size_t n = 0, words = text.size() / 8;
    while (words > 0) {
        const size_t batch = std::min<size_t>(words, 255);
        uint64_t lanes = 0;
        for (size_t w = 0; w < batch; ++w, p += 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            const uint64_t x = word ^ pattern;
            lanes += (~(((x & kLow7) + kLow7) | x) >> 7) & kOnes;
        }
        constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFu;
        const uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
        n += static_cast<size_t>((pairs * 0x0001000100010001u) >> 48);
        words -= batch;
    }
    for (const char* end = text.data() + text.size(); p < end; ++p) n += *p == b ? 1 : 0;
    return n;
}

// The first position at or after i whose byte is marked in `first`.
auto next_of(std::string_view text, const std::array<bool, 256>& first) {
    return [text, &first](size_t i) {
        while (i < text.size() && !first[static_cast<unsigned char>(text[i])]) ++i;
        return i;
    };
}

// Where the pieces of one text go, each in turn: counted, and appended to a list or assigned to
// every stride-th string from `at` on.
struct PieceSink {
    size_t count = 0;
    std::vector<std::string>* list = nullptr;
    std::string* at = nullptr;
    size_t stride = 0;

    void operator()(std::string_view piece) {
        ++count;
        if (list) {
            list->emplace_back(piece);
        } else if (at) {
            at->assign(piece);
            at += stride;
        }
    }
};

// Calls emit(piece) for the pieces between the delimiters that delimiter_len(i) finds (their byte
// length at i, 0 for none), at least once; a position that starts no delimiter moves on by one
// character. next_start(i) is the first character at or after i where a delimiter may start.
template <class DelimiterLen, class NextStart>
void split_at(std::string_view text, const SplitOptions& options, DelimiterLen delimiter_len, NextStart next_start,
              PieceSink& emit) {
    const bool collapse = options.collapse;
    const auto add_piece = [&](size_t from, size_t to) {
        if (to > from || !collapse) emit(text.substr(from, to - from));
    };
    size_t start = 0, p = 0;
    while ((p = next_start(p)) < text.size()) {
        const size_t len = delimiter_len(p);
        if (len == 0) {
            p += char_length_at(text, p);
            continue;
        }
        add_piece(start, p);
        size_t end = p + len;
        if (collapse) {
            while (end < text.size()) {
                const size_t more = delimiter_len(end);
                if (more == 0) break;
                end += more;
            }
        }
        if (options.include) emit(text.substr(p, end - p));
        start = p = end;
    }
    add_piece(start, text.size());
    if (emit.count == 0) emit(text.substr(0, 0));
}

void for_each_piece(std::string_view text, const SplitOptions& options, PieceSink& emit) {
    if (strings::common::is_missing_text(text)) {
        emit(text);
        return;
    }
    const auto every = [](size_t i) { return i; };
    if (options.delimiters) {
        const std::vector<std::string>& delimiters = *options.delimiters;
        const auto delimiter_len = [&](size_t i) { return delimiter_at(text, i, delimiters); };
        // A byte that continues no UTF-8 sequence always starts a character of the walk, so when
        // every delimiter begins with such a byte the walk may go straight to the next of them.
        std::array<bool, 256> first{};
        size_t distinct = 0;
        bool jump = true;
        for (const std::string& d : delimiters) {
            const auto b = static_cast<unsigned char>(d[0]);
            jump = jump && (b & 0xC0) != 0x80;
            distinct += first[b] ? 0 : 1;
            first[b] = true;
        }
        if (!jump) {
            split_at(text, options, delimiter_len, every, emit);
        } else if (distinct == 1) {
            const char b = delimiters[0][0];
            const auto next = [&](size_t i) {
                const size_t at = text.find(b, i);
                return at == std::string_view::npos ? text.size() : at;
            };
            split_at(text, options, delimiter_len, next, emit);
        } else {
            split_at(text, options, delimiter_len, next_of(text, first), emit);
        }
        return;
    }
    // The walk goes straight to the bytes that may begin White_Space; ASCII bytes are decided here,
    // the others decoded.
    const auto white_space_len = [&](size_t i) -> size_t {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
        return white_space_at(text, i);
    };
    split_at(text, options, white_space_len, next_of(text, kWhiteSpaceFirstBytes), emit);
}

}  // namespace

size_t count_pieces(std::string_view text, const SplitOptions& options) {
    // One delimiter of one byte that starts a character wherever it stands, neither collapsed nor
    // kept: every occurrence ends a piece.
    if (options.delimiters && options.delimiters->size() == 1 && options.delimiters->front().size() == 1 &&
        !options.collapse && !options.include && (options.delimiters->front()[0] & 0xC0) != 0x80 &&
        !strings::common::is_missing_text(text))
        return count_byte(text, options.delimiters->front()[0]) + 1;
    PieceSink count;
    for_each_piece(text, options, count);
    return count.count;
}

void split_text(std::string_view text, const SplitOptions& options, std::vector<std::string>& out) {
    PieceSink append{.list = &out};
    for_each_piece(text, options, append);
}

void split_text(std::string_view text, const SplitOptions& options, std::string* out, size_t stride) {
    PieceSink assign{.at = out, .stride = stride};
    for_each_piece(text, options, assign);
}

}  // namespace marvex_runtime::builtins::strings::transform::split_rules
