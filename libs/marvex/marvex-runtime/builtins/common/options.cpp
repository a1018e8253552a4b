/*
 * Turns argument values into option tokens and plain text. Each value goes through token_of, which
 * chooses by kind and leaves the kinds it does not handle itself to keyword_from_value. That is
 * value_as_text plus ASCII lowering, so text tokens ignore ASCII case while value_as_text keeps
 * the spelling.
 */
#include "marvex/marvex-runtime/builtins/common/options.hpp"

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::common {

using namespace marvex_builtins;

namespace {

// One extent, or two of which the first or the second is 1.
bool is_list_shape(const Shape& shape) {
    return shape.size() == 1 || (shape.size() == 2 && (shape[0] == 1 || shape[1] == 1));
}

// The size test comes before the shape test, so a one-element array is a scalar token whatever its
// number of dimensions. Of the rest, a 1 x 3 array becomes a list of three, a 2 x 2 array becomes
// Other, and an empty array is an empty list when 1 x 0 but Other when 0 x 0.
ArgToken token_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return ArgToken::number(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return ArgToken::number(v.as<double>());
        case Value::Kind::Bool: return ArgToken::boolean(v.as<bool>());
        case Value::Kind::LogicalArray: {
            const auto& l = v.as<LogicalArray>();
            if (l.data.size() == 1) return ArgToken::boolean(l.data[0] != 0);
            if (!is_list_shape(l.shape)) return ArgToken::other();
            std::vector<ArgToken> items;
            for (uint8_t b : l.data) items.push_back(ArgToken::boolean(b != 0));
            return ArgToken::list(std::move(items));
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<Tensor>();
            if (t.data.size() == 1) return ArgToken::number(t.data[0]);
            if (!is_list_shape(t.shape)) return ArgToken::other();
            std::vector<ArgToken> items;
            for (double x : t.data) items.push_back(ArgToken::number(x));
            return ArgToken::list(std::move(items));
        }
        default:
            // Text that is not a single string, such as a two-row CharArray, ends up as Other.
            if (auto text = keyword_from_value(v)) return ArgToken::text(std::move(*text));
            return ArgToken::other();
    }
}

}  // namespace

std::vector<ArgToken> args_to_option_tokens(std::span<const Value> values) {
    std::vector<ArgToken> out;
    out.reserve(values.size());
    for (const Value& v : values) out.push_back(token_of(v));
    return out;
}

std::optional<std::string> value_as_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) return sa->data[0];
    // A CharArray with no rows gives nothing, not an empty text.
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) return c->row_text(0);
    return std::nullopt;
}

std::optional<std::string> keyword_from_value(const Value& v) {
    auto text = value_as_text(v);
    if (!text) return std::nullopt;
    return ascii_lower(*text);
}

std::optional<std::string> value_to_string(const Value& v) {
    // The reason for a failure is dropped here.
    auto s = value_to_scalar_string(v);
    if (!s) return std::nullopt;
    return std::move(s).value();
}

}  // namespace marvex_runtime::builtins::common
