#include "marvex/marvex-runtime/builtins/strings/transform/split_rules.hpp"

#include <cmath>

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

size_t char_length_at(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return 1;
    size_t len = 1;
    marvex_builtins::decode_utf8_at(text, i, len);
    return len;
}

// The first delimiter (longest first) that matches at i, as its byte length; 0 for none.
size_t delimiter_at(std::string_view text, size_t i, const std::vector<std::string>& delimiters) {
    const std::string_view rest = text.substr(i);
    for (const std::string& d : delimiters)
        if (rest.starts_with(d)) return d.size();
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

// The pieces between the delimiters that delimiter_len(i) finds (their byte length at i, 0 for
// none); a position that starts no delimiter moves on by one character.
template <class DelimiterLen>
void split_at(std::string_view text, const SplitOptions& options, std::vector<std::string_view>& pieces,
              DelimiterLen delimiter_len) {
    const bool collapse = options.collapse;
    const auto add_piece = [&](size_t from, size_t to) {
        if (to > from || !collapse) pieces.push_back(text.substr(from, to - from));
    };
    size_t start = 0, p = 0;
    while (p < text.size()) {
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
        if (options.include) pieces.push_back(text.substr(p, end - p));
        start = p = end;
    }
    add_piece(start, text.size());
    if (pieces.empty()) pieces.push_back(text.substr(0, 0));
}

}  // namespace

void split_text(std::string_view text, const SplitOptions& options, std::vector<std::string_view>& pieces) {
    pieces.clear();
    if (strings::common::is_missing_text(text)) {
        pieces.push_back(text);
        return;
    }
    if (options.delimiters) {
        split_at(text, options, pieces, [&](size_t i) { return delimiter_at(text, i, *options.delimiters); });
        return;
    }
    // ASCII bytes decided here; the others decoded.
    split_at(text, options, pieces, [&](size_t i) -> size_t {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
        return white_space_at(text, i);
    });
}

}  // namespace marvex_runtime::builtins::strings::transform::split_rules
