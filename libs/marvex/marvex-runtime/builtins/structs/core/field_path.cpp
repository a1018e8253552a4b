// The field-path grammar of getfield and setfield, their error forms, and the struct-array and
// position helpers of the struct builtins.
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

#include <cmath>

#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::structs::core {

RuntimeError row_with_detail(const BuiltinErrors& errors, size_t row, std::string_view detail) {
    const ErrorRow& r = errors.rows()[row];
    std::string text(r.message);
    text += detail;
    return errors.message(std::move(text), r.identifier);
}

bool is_struct_array(const CellArray& cell) {
    for (const GcPtr& p : cell.data)
        if (!p || !p->is<StructValue>()) return false;
    return true;
}

std::optional<uint64_t> row_major_position(const Shape& shape, uint64_t rows, uint64_t cols, uint64_t h,
                                           uint64_t stored) {
    View2d v = shape.size() >= 2 ? marvex_builtins::view_2d(shape) : View2d{rows, cols, 1};
    const uint64_t page_size = v.rows * v.cols;
    if (page_size == 0 || h >= stored) return std::nullopt;
    const uint64_t page = h / page_size, in_page = h % page_size;
    const uint64_t pos = row_major_index(v, in_page % v.rows, in_page / v.rows, page);
    if (pos >= stored) return std::nullopt;
    return pos;
}

Type resolve_struct_update(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    if (args[0].get_if<Type::Struct>()) return Type::Struct{};
    auto* c = args[0].get_if<Type::Cell>();
    if (c && c->element && (*c->element)->get_if<Type::Struct>()) return Type::cell_of(Type::Struct{});
    return Type::Any{};
}

RuntimeError getfield_error(std::string message, std::string_view id_suffix) {
    return BuiltinErrors("getfield").message(std::move(message), "Marvex:getfield:" + std::string(id_suffix));
}

RuntimeError setfield_internal_error(std::string detail) {
    return BuiltinErrors("setfield").message("setfield: internal error: " + detail, "Marvex:setfield:InternalError");
}

namespace {

RuntimeError rewrap(std::string_view builtin, RuntimeError inner, bool prefix) {
    std::string text = inner.message;
    const std::string head = std::string(builtin) + ": ";
    if (prefix && !text.starts_with(head)) text = head + text;
    std::optional<std::string> id = inner.identifier;
    RuntimeError out = BuiltinErrors(builtin).message(std::move(text));
    if (id) out = error_with_identifier(std::move(out), *id);
    return error_with_source(std::move(out), std::move(inner));
}

}  // namespace

RuntimeError rewrap_getfield_error(RuntimeError inner, bool prefix) {
    return rewrap("getfield", std::move(inner), prefix);
}
RuntimeError rewrap_setfield_error(RuntimeError inner, bool prefix) {
    return rewrap("setfield", std::move(inner), prefix);
}

RuntimeError missing_field_error(std::string_view name) {
    return getfield_error("Reference to non-existent field '" + std::string(name) + "'.", "MissingField");
}

std::optional<BuiltinResult> call_accessor_if_defined(const std::string& name, std::span<const Value> args) {
    if (UserCall r = resolve_user_function(name, args, 1)) return r;
    if (marvex_builtins::find_builtins(name).empty()) return std::nullopt;
    return call_builtin(name, args, 1);
}

namespace path_grammar {
namespace {

using Parsed = qv::Result<IndexComponent, RuntimeError>;

// The errors of the grammar in the form of the dialect: getfield's own messages and identifiers,
// or setfield's internal form.
struct Errors {
    PathDialect dialect;

    std::string_view who() const { return dialect == PathDialect::Get ? "getfield: " : "setfield: "; }
    RuntimeError fail(std::string text, std::string_view get_id) const {
        if (dialect == PathDialect::Get) return getfield_error("getfield: " + text, get_id);
        return setfield_internal_error("setfield: " + text);
    }
    // A reason about one element, wrapped once (getfield) or twice (setfield).
    RuntimeError bad_element(const std::string& reason) const {
        if (dialect == PathDialect::Get)
            return getfield_error("getfield: invalid index element (" + reason + ")", "InvalidIndex");
        return setfield_internal_error("setfield: invalid index element (" + setfield_internal_error(reason).message +
                                       ")");
    }
};

// parse_index_number: a position of at least 1, or the bare reason.
std::optional<std::string> check_number(double x, uint64_t& out) {
    if (!std::isfinite(x)) return "index must be a finite number";
    if (x != std::trunc(x)) return "index must be an integer";
    if (x <= 0) return "index must be >= 1";
    if (x > 18446744073709551616.0) return "index exceeds platform limits";
    out = x >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(x);
    return std::nullopt;
}

Parsed parse_index_text(std::string_view text, const Errors& e) {
    if (text.empty()) return qv::fail(e.fail("index elements must not be empty", "InvalidIndex"));
    if (text == ":") return qv::fail(e.fail("':' indexing is not currently supported", "InvalidIndex"));
    if (text.size() == 3 && ascii_lower(text) == "end") return IndexComponent(IndexEnd{});
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    uint64_t n = 0;
    bool ok = !digits.empty();
    for (char ch : digits) {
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
        if (t->data.size() >= 2 && e.dialect == PathDialect::Get) {
            IndexVector vec{.positions = {}, .shape = t->shape};
            vec.positions.reserve(t->data.size());
            for (double x : t->data) {
                uint64_t k = 0;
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
        if (!c) return qv::fail(std::move(c.error()));
        out.push_back(std::move(*c));
    }
    return out;
}

qv::Result<std::string, RuntimeError> field_name(const Value& v, const Errors& e) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* sa = v.get_if<StringArray>()) {
        if (sa->data.size() == 1) return sa->data[0];
        return qv::fail(e.fail("field names must be scalar string arrays or character vectors", "FieldNameType"));
    }
    if (auto* c = v.get_if<CharArray>()) {
        if (c->rows == 1) return c->row_text(0);
        return qv::fail(e.fail("field names must be 1-by-N character vectors", "FieldNameType"));
    }
    return qv::fail(e.fail("expected field name, got " + v.fmt_debug(), "FieldNameType"));
}

}  // namespace
}  // namespace path_grammar

qv::Result<FieldPath, RuntimeError> parse_field_path(std::span<Value> rest, PathDialect dialect) {
    using namespace path_grammar;
    const Errors e{dialect};
    if (rest.empty()) return qv::fail(e.fail("expected at least one field name", "NotEnoughInputs"));
    FieldPath path;
    size_t i = 0;
    if (auto* cell = rest[0].get_if<CellArray>()) {
        auto sel = parse_index_selector(*cell, e);
        if (!sel) return qv::fail(std::move(sel.error()));
        path.leading = std::move(*sel);
        if (++i == rest.size())
            return qv::fail(e.fail(dialect == PathDialect::Get ? "expected field name after indices"
                                                               : "expected field name arguments",
                                   "FieldExpected"));
    }
    while (i < rest.size()) {
        auto name = field_name(rest[i++], e);
        if (!name) return qv::fail(std::move(name.error()));
        FieldStep step{.name = std::move(*name), .selector = std::nullopt};
        if (i < rest.size()) {
            if (auto* cell = rest[i].get_if<CellArray>()) {
                auto sel = parse_index_selector(*cell, e);
                if (!sel) return qv::fail(std::move(sel.error()));
                step.selector = std::move(*sel);
                ++i;
            }
        }
        path.steps.push_back(std::move(step));
    }
    return path;
}

}  // namespace marvex_runtime::builtins::structs::core
