// The field-path grammar of getfield and setfield: names, selector cells and their elements.
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

#include <cmath>


namespace marvex_runtime::builtins::structs::core {

namespace path_grammar {
namespace {

using Parsed = qv::Result<IndexComponent, RuntimeError>;

// The errors of the grammar in the form of the dialect: getfield's own messages and identifiers,
// or setfield's internal form.
struct Errors {
    PathDialect dialect;

    std::string_view who() const { return dialect == PathDialect::Get ? "getfield: " : "setfield: "; }
    RuntimeError fail(std::string text, std::string_view get_id) const {
        // Only getfield errors carry get_id; under Set it is dropped, because
        // setfield_internal_error takes no identifier.
        if (dialect == PathDialect::Get) return getfield_error("getfield: " + text, get_id);
        return setfield_internal_error("setfield: " + text);
    }
    // A reason about one element, wrapped once (getfield) or twice (setfield).
    RuntimeError bad_element(const std::string& reason) const {
        if (dialect == PathDialect::Get)
            return getfield_error("getfield: invalid index element (" + reason + ")", "InvalidIndex");
        // For 1.5 the reason first becomes "setfield: internal error: index must be an integer",
        // and that whole text then goes inside the parentheses of a second internal error.
        return setfield_internal_error("setfield: invalid index element (" + setfield_internal_error(reason).message +
                                       ")");
    }
};

// parse_index_number: a position of at least 1, or the bare reason.
std::optional<std::string> check_number(double x, uint64_t& out) {
    // This test goes first: NaN would otherwise be reported as a non-integer, and an infinity
    // equals its own trunc and would pass the next line.
    if (!std::isfinite(x)) return "index must be a finite number";
    if (x != std::trunc(x)) return "index must be an integer";
    if (x <= 0) return "index must be >= 1";
    if (x > 18446744073709551616.0) return "index exceeds platform limits";
    // As a double, 18446744073709551615.0 rounds up to 2^64, a value the limit above still lets
    // through. Casting 2^64 to uint64_t is undefined, so it is clamped to UINT64_MAX instead.
    out = x >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(x);
    return std::nullopt;
}

Parsed parse_index_text(std::string_view text, const Errors& e) {
    if (text.empty()) return qv::fail(e.fail("index elements must not be empty", "InvalidIndex"));
    if (text == ":") return qv::fail(e.fail("':' indexing is not currently supported", "InvalidIndex"));
    if (text.size() == 3 && ascii_lower(text) == "end") return IndexComponent(IndexEnd{});
    // One leading plus is dropped: "+12" takes n through 1 and then 12, while a lone "+" leaves no
    // digits and is refused.
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    uint64_t n = 0;
    bool ok = !digits.empty();
    for (char ch : digits) {
        // A character that is no digit and a number past 64 bits end the same way, so
        // "18446744073709551616" is reported as an invalid element, not as exceeding the platform
        // limits.
        if (ch < '0' || ch > '9' || __builtin_mul_overflow(n, 10u, &n) ||
            __builtin_add_overflow(n, static_cast<uint64_t>(ch - '0'), &n)) {
            ok = false;
            break;
        }
    }
    if (!ok) return qv::fail(e.fail("invalid index element '" + std::string(text) + "'", "InvalidIndex"));
    if (n == 0) return qv::fail(e.fail("index must be >= 1", "InvalidIndex"));
    return IndexComponent(IndexScalar{n});
}

// Nothing means the value is not text and parse_element goes on to try it as a number; a string
// array of several elements ends there in the type error. A char array is read whole whatever its
// row count, unlike in field_name.
std::optional<std::string> element_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) return sa->data[0];
    if (auto* c = v.get_if<CharArray>()) return marvex_builtins::encode_utf8(c->data.vec());
    return std::nullopt;
}

Parsed parse_element(const Value& v, const Errors& e) {
    if (auto text = element_text(v)) return parse_index_text(trim_unicode_space(*text), e);
    std::optional<double> scalar;
    if (auto* t = v.get_if<Tensor>()) {
        if (t->data.size() == 1) scalar = t->data[0];
        // Under Set a tensor of two or more elements leaves scalar unset and falls through to the
        // type error, as an empty tensor does in both dialects.
        if (t->data.size() >= 2 && e.dialect == PathDialect::Get) {
            IndexVector vec{.positions = {}, .shape = t->shape};
            vec.positions.reserve(t->data.size());
            for (double x : t->data) {
                uint64_t k = 0;
                // Here the reason goes out bare, without the "getfield: invalid index element"
                // wrapping that a single number gets from bad_element.
                if (auto reason = check_number(x, k)) return qv::fail(getfield_error(*reason, "InvalidIndex"));
                vec.positions.push_back(k);
            }
            return IndexComponent(std::move(vec));
        }
    } else if (auto* d = v.get_if<double>()) {
        scalar = *d;
    } else if (auto* i = v.get_if<IntValue>()) {
        scalar = static_cast<double>(i->to_i64());
    }
    if (!scalar) return qv::fail(e.bad_element("expected positive integer index, got " + v.fmt_debug()));
    uint64_t k = 0;
    if (auto reason = check_number(*scalar, k)) return qv::fail(e.bad_element(*reason));
    return IndexComponent(IndexScalar{k});
}

qv::Result<IndexSelector, RuntimeError> parse_index_selector(const CellArray& cell, const Errors& e) {
    IndexSelector out;
    out.reserve(cell.data.size());
    for (const GcPtr& p : cell.data) {
        Parsed c = p ? parse_element(*p, e) : parse_element(empty_matrix_value(), e);
        // The first bad element ends the parse. A cell with no elements is not an error here: it
        // gives an empty selector, which is left to the code that applies it.
        if (!c) return qv::fail(std::move(c.error()));
        out.push_back(std::move(*c));
    }
    return out;
}

// The field name a value gives, written into `out`; the error when it gives none.
std::optional<RuntimeError> field_name(const Value& v, const Errors& e, std::string& out) {
    if (auto* s = v.get_if<std::string>()) {
        out = *s;
        return std::nullopt;
    }
    if (auto* sa = v.get_if<StringArray>()) {
        if (sa->data.size() == 1) {
            out = sa->data[0];
            return std::nullopt;
        }
        return e.fail("field names must be scalar string arrays or character vectors", "FieldNameType");
    }
    if (auto* c = v.get_if<CharArray>()) {
        // A char array with zero rows is refused too, not taken as an empty name.
        if (c->rows != 1) return e.fail("field names must be 1-by-N character vectors", "FieldNameType");
        // ASCII names (the usual ones) byte by byte; others through the UTF-8 encoder.
        out.resize(c->cols);
        for (uint64_t k = 0; k < c->cols; ++k) {
            const char32_t ch = c->data[k];
            if (ch >= 0x80) {
                // The first character outside ASCII abandons the bytes copied so far and replaces
                // the whole name with the encoded row.
                out = c->row_text(0);
                break;
            }
            out[k] = static_cast<char>(ch);
        }
        return std::nullopt;
    }
    return e.fail("expected field name, got " + v.fmt_debug(), "FieldNameType");
}

}  // namespace
}  // namespace path_grammar

std::optional<RuntimeError> parse_field_path(std::span<Value> rest, PathDialect dialect, FieldPath& path) {
    using namespace path_grammar;
    const Errors e{dialect};
    if (rest.empty()) return e.fail("expected at least one field name", "NotEnoughInputs");
    size_t i = 0;
    if (auto* cell = rest[0].get_if<CellArray>()) {
        auto sel = parse_index_selector(*cell, e);
        if (!sel) return std::move(sel.error());
        path.leading = std::move(*sel);
        if (++i == rest.size())
            return e.fail(
                dialect == PathDialect::Get ? "expected field name after indices" : "expected field name arguments",
                "FieldExpected");
    }
    while (i < rest.size()) {
        // The reference holds only until the next emplace_back, which may move the steps from the
        // inline slots to the heap. Each pass therefore finishes its step, name and selector,
        // before the next one is added.
        FieldStep& step = path.steps.emplace_back();
        if (std::optional<RuntimeError> bad = field_name(rest[i++], e, step.name)) return bad;
        if (i < rest.size()) {
            // A name takes at most one cell after it. A second cell in a row is read as the next
            // name on the following pass, and field_name refuses it.
            if (auto* cell = rest[i].get_if<CellArray>()) {
                auto sel = parse_index_selector(*cell, e);
                if (!sel) return std::move(sel.error());
                step.selector = std::move(*sel);
                ++i;
            }
        }
    }
    return std::nullopt;
}

}  // namespace marvex_runtime::builtins::structs::core
