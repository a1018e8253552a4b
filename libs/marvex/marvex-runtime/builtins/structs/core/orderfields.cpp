// orderfields: a struct or struct array with its fields in a new order (alphabetical, or from a
// reference struct, a name list or a permutation vector), and the permutation.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::structs::core::orderfields {

namespace {

constexpr std::string_view kName = "orderfields";

constexpr ParamDoc kS[] = {{.name = "S", .description = "Input struct or struct array."}};
constexpr ParamDoc kSOrder[] = {
    {.name = "S", .description = "Input struct or struct array."},
    {.name = "order", .description = "Reference struct, field-name list, or permutation vector."},
};
constexpr ParamDoc kOutS[] = {{.name = "S", .description = "Struct or struct array with reordered fields."}};
constexpr ParamDoc kOutSP[] = {
    {.name = "S", .description = "Struct or struct array with reordered fields."},
    {.name = "P", .description = "Permutation vector mapping ordered fields to original positions."},
};
constexpr SignatureForm kForms[] = {
    {.form = "S = orderfields(S)", .inputs = kS, .outputs = kOutS},
    {.form = "S = orderfields(S, order)", .inputs = kSOrder, .outputs = kOutS},
    {.form = "[S,P] = orderfields(S)", .inputs = kS, .outputs = kOutSP},
    {.form = "[S,P] = orderfields(S, order)", .inputs = kSOrder, .outputs = kOutSP},
};
#define ROW(code, cond, msg, id) {"MX.ORDERFIELDS." code, cond, "orderfields: " msg, "orderfields:" id}
constexpr ErrorRow kRows[] = {
    ROW("TOO_MANY_INPUTS", "More than two input arguments are supplied.", "expected at most two input arguments", "TooManyInputs"),
    ROW("INVALID_INPUT", "First argument is not a struct or struct array.", "first argument must be a struct or struct array", "InvalidInput"),
    ROW("EMPTY_STRUCT_ARRAY", "Empty struct array is asked to adopt a non-empty reference order.", "empty struct arrays cannot adopt a non-empty reference order", "EmptyStructArray"),
    ROW("NO_FIELDS", "Ordering is requested for a struct array with no fields.", "struct array has no fields to reorder", "NoFields"),
    ROW("INVALID_STRUCT_ARRAY", "A struct-array element is not a struct.", "struct array element is not a struct", "InvalidStructArray"),
    ROW("INVALID_STRUCT_CONTENTS", "Struct-array contents are not all structs.", "expected struct array contents to be structs", "InvalidStructContents"),
    ROW("REBUILD_FAILED", "Rebuilding reordered struct array failed.", "failed to rebuild struct array", "RebuildFailed"),
    ROW("INVALID_REFERENCE", "Reference struct-array contains non-struct values.", "reference struct array element is not a struct", "InvalidReference"),
    ROW("INVALID_NAME_LIST", "Name-list entries are not scalar strings or character vectors.", "cell array elements must be a string or character vector", "InvalidFieldNameList"),
    ROW("EMPTY_FIELD_NAME", "Requested field-name list contains an empty name.", "field names must be nonempty", "EmptyFieldName"),
    ROW("INVALID_PERMUTATION", "Permutation vector does not include each field exactly once.", "index vector must permute every field exactly once", "InvalidPermutation"),
    ROW("INDEX_NOT_INTEGER", "Permutation vector contains non-integer entries.", "index vector must contain integers", "IndexNotInteger"),
    ROW("INDEX_OUT_OF_RANGE", "Permutation vector index is outside valid field range.", "index vector element out of range", "IndexOutOfRange"),
    ROW("INDEX_DUPLICATE", "Permutation vector contains duplicate positions.", "index vector contains duplicate positions", "DuplicateIndex"),
    ROW("FIELD_MISMATCH", "Requested field set does not exactly match struct fields.", "field names must match the struct exactly", "FieldMismatch"),
    ROW("UNKNOWN_FIELD", "Requested order references an unknown field.", "unknown field in requested order", "UnknownField"),
    ROW("DUPLICATE_FIELD", "Requested field order includes duplicate names.", "duplicate field in requested order", "DuplicateField"),
    ROW("MISSING_FIELD", "A field from the requested order is missing on the struct.", "field does not exist on the struct", "MissingField"),
    ROW("INVALID_ORDER_ARGUMENT", "Second argument is not a supported order descriptor.", "unrecognised ordering argument", "InvalidOrderArgument"),
    ROW("INTERNAL", "Internal permutation tensor construction failed.", "internal error", "InternalError"),
};
#undef ROW
enum Row {
    kTooManyInputs, kInvalidInput, kEmptyStructArray, kNoFields, kInvalidStructArray, kInvalidStructContents,
    kRebuildFailed, kInvalidReference, kInvalidNameList, kEmptyFieldName, kInvalidPermutation, kIndexNotInteger,
    kIndexOutOfRange, kDuplicateIndex, kFieldMismatch, kUnknownField, kDuplicateField, kMissingField,
    kInvalidOrderArgument, kInternal,
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .name = kName, .notes = "Host-only metadata manipulation; struct values that live on the GPU remain resident."};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Reordering fields is a metadata operation and does not participate in fusion planning."};

using Names = std::vector<std::string>;
using NamesOr = qv::Result<Names, RuntimeError>;

RuntimeError detailed(Row row, const std::string& detail) {
    return kErrors.message(std::string(kRows[row].message) + detail, kRows[row].identifier);
}

Names names_of(const StructValue& s) {
    Names out;
    for (const auto& [n, _] : s.fields) out.push_back(n);
    return out;
}

bool alphabetical(const std::string& a, const std::string& b) {
    const std::string fa = ascii_lower(a), fb = ascii_lower(b);
    return fa != fb ? fa < fb : a < b;
}

// The reference struct of an order argument, when it is one; InvalidReference for a bad cell.
qv::Result<const StructValue*, RuntimeError> reference_of(const Value& order) {
    if (auto* s = order.get_if<StructValue>()) return s;
    auto* cell = order.get_if<CellArray>();
    if (!cell || cell->data.empty() || !cell->data[0] || !cell->data[0]->is<StructValue>())
        return static_cast<const StructValue*>(nullptr);
    for (size_t k = 1; k < cell->data.size(); ++k)
        if (!cell->data[k] || !cell->data[k]->is<StructValue>())
            return qv::fail(detailed(kInvalidReference, " (element " + std::to_string(k + 1) + " is not a struct)"));
    return &cell->data[0]->as<StructValue>();
}

// A name list from a string array, char matrix or cell; nothing for other kinds.
qv::Result<std::optional<Names>, RuntimeError> name_list(const Value& order) {
    auto trimmed = [](std::string t) {
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    };
    Names out;
    if (auto* sa = order.get_if<StringArray>()) return std::optional<Names>(sa->data.vec());
    if (auto* c = order.get_if<CharArray>()) {
        for (uint64_t r = 0; r < c->rows; ++r) {
            out.push_back(trimmed(c->row_text(r)));
            if (out.back().empty()) return qv::fail(kErrors.row(kEmptyFieldName));
        }
        return std::optional<Names>(std::move(out));
    }
    auto* cell = order.get_if<CellArray>();
    if (!cell) return std::optional<Names>();
    for (size_t k = 0; k < cell->data.size(); ++k) {
        const Value e = cell->data[k] ? *cell->data[k] : empty_matrix_value();
        std::optional<std::string> name;
        if (auto* s = e.get_if<std::string>()) name = *s;
        else if (auto* sa = e.get_if<StringArray>(); sa && sa->data.size() == 1) name = sa->data[0];
        else if (auto* ch = e.get_if<CharArray>(); ch && ch->rows == 1) name = trimmed(ch->row_text(0));
        if (!name) return qv::fail(detailed(kInvalidNameList, " (cell array element " + std::to_string(k + 1) + ")"));
        if (name->empty()) return qv::fail(kErrors.row(kEmptyFieldName));
        out.push_back(std::move(*name));
    }
    return std::optional<Names>(std::move(out));
}

qv::Result<void, RuntimeError> validate(const Names& wanted, const StructValue& s) {
    if (wanted.size() != s.fields.size()) return qv::fail(kErrors.row(kFieldMismatch));
    for (size_t i = 0; i < wanted.size(); ++i) {
        const std::string detail = " ('" + wanted[i] + "' in requested order)";
        if (!s.fields.contains(wanted[i])) return qv::fail(detailed(kUnknownField, detail));
        if (std::find(wanted.begin(), wanted.begin() + i, wanted[i]) != wanted.begin() + i)
            return qv::fail(detailed(kDuplicateField, detail));
    }
    return {};
}

NamesOr desired_order(const StructValue& s, const Value* order) {
    Names old = names_of(s);
    if (!order) {
        std::stable_sort(old.begin(), old.end(), alphabetical);
        return old;
    }
    auto ref = reference_of(*order);
    if (!ref) return qv::fail(std::move(ref.error()));
    auto list = *ref ? qv::Result<std::optional<Names>, RuntimeError>(names_of(**ref)) : name_list(*order);
    if (!list) return qv::fail(std::move(list.error()));
    if (*list) {
        auto ok = validate(**list, s);
        if (!ok) return qv::fail(std::move(ok.error()));
        return std::move(**list);
    }
    auto* t = order->get_if<Tensor>();
    if (!t) return qv::fail(kErrors.row(kInvalidOrderArgument));
    if (t->data.size() != old.size()) return qv::fail(kErrors.row(kInvalidPermutation));
    Names out;
    std::vector<bool> used(old.size());
    for (double x : t->data) {
        if (!std::isfinite(x) || x != std::trunc(x)) return qv::fail(kErrors.row(kIndexNotInteger));
        if (x < 1 || x > static_cast<double>(old.size())) return qv::fail(kErrors.row(kIndexOutOfRange));
        const size_t k = static_cast<size_t>(x) - 1;
        if (used[k]) return qv::fail(kErrors.row(kDuplicateIndex));
        used[k] = true;
        out.push_back(old[k]);
    }
    return out;
}

qv::Result<StructValue, RuntimeError> rebuilt(const StructValue& s, const Names& order) {
    StructValue out;
    for (const std::string& n : order) {
        const Value* v = s.fields.find(n);
        if (!v) return qv::fail(detailed(kMissingField, " ('" + n + "')"));
        out.insert(n, *v);
    }
    return out;
}

// An empty struct array: unchanged, but a non-empty order is refused.
qv::Result<void, RuntimeError> check_empty_order(const Value* order) {
    if (!order) return {};
    auto ref = reference_of(*order);
    if (!ref) return qv::fail(std::move(ref.error()));
    if (*ref) return (*ref)->fields.empty() ? qv::Result<void, RuntimeError>{} : qv::fail(kErrors.row(kEmptyStructArray));
    auto list = name_list(*order);
    if (!list) return qv::fail(std::move(list.error()));
    const bool empty = *list ? (*list)->empty() : (order->is<Tensor>() && order->as<Tensor>().data.empty());
    if (!empty) return qv::fail(kErrors.row(kNoFields));
    return {};
}

qv::Result<std::pair<Value, Names>, RuntimeError> reorder(Value s, const Value* order) {
    if (auto* sv = s.get_if<StructValue>()) {
        auto names = desired_order(*sv, order);
        if (!names) return qv::fail(std::move(names.error()));
        auto out = rebuilt(*sv, *names);
        if (!out) return qv::fail(std::move(out.error()));
        return std::pair{Value(std::move(*out)), names_of(*sv)};
    }
    auto* cell = s.get_if<CellArray>();
    if (!cell) return qv::fail(detailed(kInvalidInput, " (got " + s.fmt_debug() + ")"));
    if (cell->data.empty()) {
        auto ok = check_empty_order(order);
        if (!ok) return qv::fail(std::move(ok.error()));
        return std::pair{std::move(s), Names{}};
    }
    const Value first = cell->data[0] ? *cell->data[0] : empty_matrix_value();
    if (!first.is<StructValue>()) return qv::fail(detailed(kInvalidStructContents, " (found " + first.fmt_debug() + ")"));
    auto names = desired_order(first.as<StructValue>(), order);
    if (!names) return qv::fail(std::move(names.error()));
    std::vector<Value> elements;
    for (size_t k = 0; k < cell->data.size(); ++k) {
        const GcPtr& p = cell->data[k];
        if (!p || !p->is<StructValue>())
            return qv::fail(detailed(kInvalidStructArray, " (element " + std::to_string(k + 1) + " is not a struct)"));
        auto ok = validate(*names, p->as<StructValue>());
        if (!ok) return qv::fail(std::move(ok.error()));
        auto e = rebuilt(p->as<StructValue>(), *names);
        if (!e) return qv::fail(std::move(e.error()));
        elements.emplace_back(std::move(*e));
    }
    auto out = marvex_builtins::make_cell_array_handles(std::move(elements), cell->shape);
    if (!out) return qv::fail(kErrors.row(kRebuildFailed, out.error()));
    return std::pair{Value(std::move(*out)), names_of(first.as<StructValue>())};
}

BuiltinResult orderfields_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    const Value* order = args.size() == 2 ? &args[1] : nullptr;
    auto result = reorder(args[0], order);
    if (!result) return qv::fail(std::move(result.error()));
    auto& [out, old] = *result;
    const OutputCount n = requested_output_count();
    if (!n) return std::move(out);
    // P from the old positions of the new order.
    std::vector<double> p;
    const Value& first = out.is<StructValue>() ? out : (out.as<CellArray>().data.empty() ? out : *out.as<CellArray>().data[0]);
    if (auto* sv = first.get_if<StructValue>())
        for (const auto& [name, _] : sv->fields) p.push_back(static_cast<double>(std::ranges::find(old, name) - old.begin() + 1));
    Value perm;
    if (p.size() == 1) {
        perm = Value(p[0]);
    } else {
        const uint64_t count = p.size();
        auto t = make_tensor(std::move(p), {count, 1});
        if (!t) return qv::fail(kErrors.row(kInternal, t.error()));
        perm = Value(std::move(*t));
    }
    auto list = common::make_output_list(*n, {std::move(out), std::move(perm)});
    if (!list) return qv::fail(kErrors.row(kInternal, list.error()));
    return std::move(*list);
}

Type resolve_orderfields(std::span<const Type> a, const marvex_builtins::ResolverContext&) {
    if (a.empty()) return Type::Any{};
    if (a[0].get_if<Type::Struct>()) return a[0];
    auto* c = a[0].get_if<Type::Cell>();
    if (c && c->element && (*c->element)->get_if<Type::Struct>()) return Type::cell_of(**c->element);
    return Type::Any{};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Reorder struct field definitions alphabetically or by supplied order.",
    .category = "structs/core",
    .keywords = "orderfields,struct,reorder fields,alphabetical,struct array",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_orderfields,
    .implementation = orderfields_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::structs::core::orderfields
