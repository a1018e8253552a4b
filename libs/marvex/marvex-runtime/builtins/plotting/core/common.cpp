// Argument readers shared by the plotting builtins.
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"

#include <cstdlib>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::common {
namespace {

std::string char_text(const marvex_builtins::CharArray& c) {
    return marvex_builtins::encode_utf8(std::span<const char32_t>(c.data.data(), c.data.size()));
}

// The standard decimal syntax with inf, infinity and nan; the whole text must be read.
std::optional<double> parse_number(std::string_view text) {
    // The trimmed text is copied because strtod needs a terminating zero, which a string_view does
    // not promise.
    const std::string s(marvex_builtins::trim_unicode_space(text));
    // Needed before strtod: on empty text it reads nothing and leaves end at the start, which
    // would pass the whole-text check as 0.
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // "12abc" stops at the a and is refused, not read as 12.
    if (end != s.c_str() + s.size()) return std::nullopt;
    const std::string lower = marvex_builtins::ascii_lower(s);
    // strtod also reads hexadecimal such as "0x10" or "0x1p4". No decimal number, inf, infinity or
    // nan contains an x or p, so these letters single it out.
    if (lower.find('x') != std::string::npos || lower.find('p') != std::string::npos) return std::nullopt;
    return v;
}

}  // namespace
}  // namespace core::common

std::optional<std::string> char_or_string_to_string(const marvex_builtins::Value& value) {
    if (auto* s = value.get_if<std::string>()) return *s;
    if (auto* c = value.get_if<marvex_builtins::CharArray>()) return core::common::char_text(*c);
    return std::nullopt;
}

// Tries the scalar kinds first, then text, then arrays. A tensor gives its first element, so [10
// 20] yields 10, and an empty one yields nothing.
std::optional<double> value_to_bin_spec(const marvex_builtins::Value& value) {
    if (auto* i = value.get_if<marvex_builtins::IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = value.get_if<double>()) return *d;
    if (auto* b = value.get_if<bool>()) return *b ? 1.0 : 0.0;
    if (auto text = char_or_string_to_string(value)) return core::common::parse_number(*text);
    if (auto* t = value.get_if<marvex_builtins::Tensor>(); t && !t->data.empty()) return t->data[0];
    return std::nullopt;
}

qv::Result<std::vector<double>, marvex_builtins::RuntimeError> validate_area_x(const marvex_builtins::Tensor& x) {
    // A shape with fewer than two dimensions also counts as a vector. The length is not compared
    // with Y here, although the message speaks of it.
    if (x.rows == 1 || x.cols == 1 || x.shape.size() < 2) return x.data.vec();
    return qv::fail(marvex_builtins::error_with_identifier(
        marvex_builtins::build_runtime_error(
            "area: invalid argument: X input must be a vector matching the row count of Y", "area"),
        "Marvex:area:InvalidArgument"));
}

qv::Result<std::vector<std::string>, std::pair<std::uint64_t, std::uint64_t>> cell_texts(
    const marvex_builtins::CellArray& cell) {
    std::vector<std::string> texts;
    for (std::uint64_t r = 0; r < cell.rows; ++r) {
        for (std::uint64_t c = 0; c < cell.cols; ++c) {
            // An element that cannot be fetched is treated like one that is not text. The walk
            // stops at the first such element and reports its zero-based position: {a, b; c, 5}
            // fails with (1, 1).
            auto element = cell.get(r, c);
            auto text = element ? char_or_string_to_string(*element) : std::nullopt;
            if (!text) return qv::fail(std::pair{r, c});
            texts.push_back(std::move(*text));
        }
    }
    return texts;
}

std::optional<std::string> text_from_value(const marvex_builtins::Value& value) {
    std::vector<std::string> lines;
    if (auto* s = value.get_if<std::string>()) return *s;
    if (auto* c = value.get_if<marvex_builtins::CharArray>()) return core::common::char_text(*c);
    if (auto* a = value.get_if<marvex_builtins::StringArray>()) {
        lines.assign(a->data.begin(), a->data.end());
    } else if (auto* cell = value.get_if<marvex_builtins::CellArray>()) {
        // One element that is not text rejects the whole cell, and its position is dropped.
        auto texts = cell_texts(*cell);
        if (!texts) return std::nullopt;
        lines = std::move(texts).value();
    } else {
        return std::nullopt;
    }
    // Newlines go only between lines, so one line stays as it is. An empty array or cell gives an
    // empty text, not nullopt.
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// Goes by kind alone, so a device array needs no read-back and an empty tensor still counts as
// numeric.
bool is_numeric_value(const marvex_builtins::Value& value) {
    using K = marvex_builtins::Value::Kind;
    switch (value.kind()) {
        case K::Int: case K::Num: case K::Bool: case K::Tensor: case K::GpuTensor: return true;
        default: return false;
    }
}

}  // namespace marvex_runtime::builtins::plotting
