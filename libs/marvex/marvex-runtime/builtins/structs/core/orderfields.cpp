// orderfields: a struct or struct array with its fields in a new order (alphabetical, or from a
// reference struct, a name list or a permutation vector), and the permutation.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/order_arguments.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::structs::core::orderfields {

namespace {


// The parameter tables are named constants because the forms below refer to them; they must be
// declared before kForms.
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
// Two input tables and two output tables combine into the four call forms, with and without the
// order argument and with and without P.
constexpr SignatureForm kForms[] = {
    {.form = "S = orderfields(S)", .inputs = kS, .outputs = kOutS},
    {.form = "S = orderfields(S, order)", .inputs = kSOrder, .outputs = kOutS},
    {.form = "[S,P] = orderfields(S)", .inputs = kS, .outputs = kOutSP},
    {.form = "[S,P] = orderfields(S, order)", .inputs = kSOrder, .outputs = kOutSP},
};
// The two [S,P] forms are why multi_output is set; the errors are the table shared with the order
// argument code.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr GpuOpSpec kGpuSpec{
    .name = kName, .notes = "Host-only metadata manipulation; struct values that live on the GPU remain resident."};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Reordering fields is a metadata operation and does not participate in fusion planning."};

// Returns the reordered value together with the field names in their old order, which the caller
// needs to work out P once the new value is built.
qv::Result<std::pair<Value, Names>, RuntimeError> reorder(Value s, const Value* order) {
    if (auto* sv = s.get_if<StructValue>()) {
        auto names = desired_order(*sv, order);
        if (!names) return qv::fail(std::move(names.error()));
        // The names need no further validation here, as desired_order has already matched them to
        // this same struct.
        auto out = rebuilt(*sv, *names);
        if (!out) return qv::fail(std::move(out.error()));
        return std::pair{Value(std::move(*out)), names_of(*sv)};
    }
    auto* cell = s.get_if<CellArray>();
    if (!cell) return qv::fail(row_with_detail(kErrors, kInvalidInput, " (got " + s.fmt_debug() + ")"));
    // With no element there are no fields to reorder, so the array goes back as it came, with an
    // empty list of old names.
    if (cell->data.empty()) {
        auto ok = check_empty_order(order);
        if (!ok) return qv::fail(std::move(ok.error()));
        return std::pair{std::move(s), Names{}};
    }
    const Value first = cell->data[0] ? *cell->data[0] : empty_matrix_value();
    if (!first.is<StructValue>()) return qv::fail(row_with_detail(kErrors, kInvalidStructContents, " (found " + first.fmt_debug() + ")"));
    // The order is worked out once, from the first element, and applied to the others by name.
    // With [2 1] and a first element b, a, the names are a, b; a second element already stored as
    // a, b keeps its order.
    auto names = desired_order(first.as<StructValue>(), order);
    if (!names) return qv::fail(std::move(names.error()));
    std::vector<Value> elements;
    for (size_t k = 0; k < cell->data.size(); ++k) {
        const GcPtr& p = cell->data[k];
        if (!p || !p->is<StructValue>())
            return qv::fail(row_with_detail(kErrors, kInvalidStructArray, " (element " + std::to_string(k + 1) + " is not a struct)"));
        // Elements may store their fields in different orders, but each must have exactly the same
        // set of names. One that differs fails the whole call.
        auto ok = validate(*names, p->as<StructValue>());
        if (!ok) return qv::fail(std::move(ok.error()));
        auto e = rebuilt(p->as<StructValue>(), *names);
        if (!e) return qv::fail(std::move(e.error()));
        elements.emplace_back(std::move(*e));
    }
    // One element was added for each input element, in the same order, so the old shape still
    // fits.
    auto out = marvex_builtins::make_cell_array_handles(std::move(elements), cell->shape);
    if (!out) return qv::fail(kErrors.row(kRebuildFailed, out.error()));
    // The old order is the first element's, so P describes that element even if others stored
    // their fields differently.
    return std::pair{Value(std::move(*out)), names_of(first.as<StructValue>())};
}

BuiltinResult orderfields_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    // The order is only pointed to, so args must outlive the reorder call.
    const Value* order = args.size() == 2 ? &args[1] : nullptr;
    auto result = reorder(args[0], order);
    if (!result) return qv::fail(std::move(result.error()));
    // Both names refer into result, which stays alive to the end of the function.
    auto& [out, old] = *result;
    const OutputCount n = requested_output_count();
    // Without a requested output count the struct is returned alone, and P is not computed.
    if (!n) return std::move(out);
    // P from the old positions of the new order.
    std::vector<double> p;
    // The new order is read from the struct itself or from the first element of the array. For an
    // empty array, first is the array itself, which is not a struct, so p stays empty.
    const Value& first = out.is<StructValue>() ? out : (out.as<CellArray>().data.empty() ? out : *out.as<CellArray>().data[0]);
    // P holds the 1-based old position of each field in the new order: old b, a, c sorted to a, b,
    // c gives 2, 1, 3.
    if (auto* sv = first.get_if<StructValue>())
        for (const auto& [name, _] : sv->fields) p.push_back(static_cast<double>(std::ranges::find(old, name) - old.begin() + 1));
    Value perm;
    // A single field gives a plain number; other counts give a column, which is 0-by-1 when there
    // are no fields.
    if (p.size() == 1) {
        perm = Value(p[0]);
    } else {
        // The count is taken before p is moved into the call.
        const uint64_t count = p.size();
        auto t = make_tensor(std::move(p), {count, 1});
        if (!t) return qv::fail(kErrors.row(kInternal, t.error()));
        perm = Value(std::move(*t));
    }
    // The struct is moved only now, because first may refer to it until P is finished.
    auto list = common::make_output_list(*n, {std::move(out), std::move(perm)});
    if (!list) return qv::fail(kErrors.row(kInternal, list.error()));
    return std::move(*list);
}

// Reordering keeps a struct a struct and an array of structs an array of structs, so those types
// carry over. Anything else resolves to Any, and wrong arguments are left to the checks at run
// time.
Type resolve_orderfields(std::span<const Type> a, const marvex_builtins::ResolverContext&) {
    if (a.empty()) return Type::Any{};
    if (a[0].get_if<Type::Struct>()) return a[0];
    auto* c = a[0].get_if<Type::Cell>();
    if (c && c->element && (*c->element)->get_if<Type::Struct>()) return Type::cell_of(**c->element);
    return Type::Any{};
}

// Both parameter types are Any, so the number and kind of arguments are checked in
// orderfields_builtin and reorder.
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
