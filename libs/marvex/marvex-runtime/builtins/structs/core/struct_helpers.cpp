// The struct builtins' shared helpers: struct arrays, element positions, type resolution, the
// error forms of getfield and setfield, and the dependent-property accessor call.
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::structs::core {

// Gives the struct builtins their common pieces. row_with_detail and the getfield and setfield
// functions build errors with fixed identifiers, or wrap an inner error while keeping it as the
// source. is_struct_array and row_major_position deal with struct arrays stored as row-major cell
// arrays. call_accessor_if_defined runs a function by name and tells "not defined" apart from "ran
// and failed".
RuntimeError row_with_detail(const BuiltinErrors& errors, size_t row, std::string_view detail) {
    const ErrorRow& r = errors.rows()[row];
    std::string text(r.message);
    text += detail;
    return errors.message(std::move(text), r.identifier);
}

// A cell array with no elements passes, so it also counts as a struct array; a null handle does
// not.
bool is_struct_array(const CellArray& cell) {
    for (const GcPtr& p : cell.data)
        if (!p || !p->is<StructValue>()) return false;
    return true;
}

std::optional<uint64_t> row_major_position(const Shape& shape, uint64_t rows, uint64_t cols, uint64_t h,
                                           uint64_t stored) {
    View2d v = shape.size() >= 2 ? marvex_builtins::view_2d(shape) : View2d{rows, cols, 1};
    const uint64_t page_size = v.rows * v.cols;
    // Must come before the divisions below, since an empty shape would make them divide by zero.
    if (page_size == 0 || h >= stored) return std::nullopt;
    const uint64_t page = h / page_size, in_page = h % page_size;
    // h counts down the columns. In a 2-by-3 array h = 3 gives row 1, column 1, both zero-based,
    // so the stored position is 1 * 3 + 1 = 4.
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

// Text and identifier are copied first because inner is moved into the new error at the end. The
// prefix is skipped when already there, so nested calls do not repeat it.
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

// nullopt means that neither a user function nor a builtin has this name. An accessor that runs
// and fails still gives a result, holding its error. User functions are tried first and so win
// over a builtin of the same name.
std::optional<BuiltinResult> call_accessor_if_defined(const std::string& name, std::span<const Value> args) {
    if (UserCall r = resolve_user_function(name, args, 1)) return r;
    if (marvex_builtins::find_builtins(name).empty()) return std::nullopt;
    return call_builtin(name, args, 1);
}

}  // namespace marvex_runtime::builtins::structs::core
