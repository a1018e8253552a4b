// fieldnames: the field names of a struct or struct array, or the property names of an object,
// handle object or listener, sorted by bytes, as an N-by-1 cell of char rows.
#include <set>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::structs::core::fieldnames {

namespace {

constexpr std::string_view kName = "fieldnames";

constexpr ParamDoc kInputs[] = {{.name = "S", .description = "Struct, struct array, or object input."}};
constexpr ParamDoc kOutputs[] = {{.name = "names", .description = "Cell array of field names."}};
constexpr SignatureForm kForms[] = {{.form = "names = fieldnames(S)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.FIELDNAMES.INVALID_TARGET", "Input is not a struct, struct array, or object value.",
     "fieldnames: expected struct, struct array, or object", "Marvex:fieldnames:InvalidTarget"},
    {"MX.FIELDNAMES.STRUCT_ARRAY_CONTENTS", "Struct-array backing cell contains non-struct elements.",
     "fieldnames: expected struct array contents to be structs", "Marvex:fieldnames:StructArrayContents"},
    {"MX.FIELDNAMES.INTERNAL", "Building the output cell array or internal metadata processing fails.",
     "fieldnames: internal error", "Marvex:fieldnames:InternalError"},
};
// The enumerators are used as indexes into kRows, as in kRows[kInternal], so both lists must keep
// the same order. A row added to the table needs its enumerator at the same place.
enum Row { kInvalidTarget, kStructArrayContents, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{.name = kName, .notes = "Host-only introspection; providers do not participate."};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Fusion planner treats fieldnames as a host inspector; it terminates any pending fusion group."};

// A listener has a fixed set of names, so they are listed here instead of being looked up in the
// class registry. Their order here has no effect, because the set they go into sorts them.
constexpr std::string_view kListenerNames[] = {"callback", "enabled", "event_name", "id", "target", "valid"};

using Names = std::set<std::string>;  // byte order, unique

// The non-static properties of the class and its ancestors; a cycle or an unknown class ends the walk.
void add_class_properties(std::string cls, Names& out) {
    // Records the classes already visited. If A has parent B and B has parent A, the walk takes A,
    // then B, and the second insert of A returns false, which ends the loop.
    std::set<std::string> seen;
    for (std::optional<std::string> name = std::move(cls); name && seen.insert(*name).second;) {
        auto def = marvex_builtins::get_class(*name);
        // An unregistered class is not an error: the names gathered so far stay in the set, and
        // the caller can still add the instance's own properties.
        if (!def) break;
        for (const auto& [prop, pd] : def->properties)
            if (!pd.is_static) out.insert(prop);
        name = def->parent;
    }
}

// The flag top is true for the caller's argument and false for the target of a handle. It decides
// whether a handle is followed to its target and whether an unsupported kind is an error or simply
// adds nothing.
qv::Result<void, RuntimeError> add_names(const Value& v, Names& out, bool top) {
    switch (v.kind()) {
        case Value::Kind::Struct:
            for (const auto& [field, _] : v.as<StructValue>().fields) out.insert(field);
            return {};
        case Value::Kind::Cell:
            // The result is the union over the elements: structs with fields {a, b} and {b, c}
            // give a, b, c. An empty array adds no names and succeeds, while a null slot or a
            // non-struct element fails the whole call.
            for (const GcPtr& p : v.as<CellArray>().data) {
                if (!p || !p->is<StructValue>()) return qv::fail(kErrors.row(kStructArrayContents));
                for (const auto& [field, _] : p->as<StructValue>().fields) out.insert(field);
            }
            return {};
        case Value::Kind::Object:
            // Declared properties and those held by the instance are merged, and the set drops the
            // duplicates. Only the class walk filters out static properties.
            add_class_properties(v.as<ObjectInstance>().class_name, out);
            for (const auto& [prop, _] : v.as<ObjectInstance>().properties) out.insert(prop);
            return {};
        case Value::Kind::HandleObject: {
            const HandleRef& h = v.as<HandleRef>();
            add_class_properties(h.class_name, out);
            // Passing false limits the walk to one hop: a target that is itself a handle adds its
            // class properties but is not followed further, so handles pointing at each other
            // cannot recurse endlessly. An invalid handle still lists the properties of its class.
            if (top && marvex_builtins::is_handle_valid(h.target, h.valid)) return add_names(*h.target, out, false);
            return {};
        }
        case Value::Kind::Listener: out.insert(std::begin(kListenerNames), std::end(kListenerNames)); return {};
        default:
            if (top) return qv::fail(row_with_detail(kErrors, kInvalidTarget, " (got " + v.fmt_debug() + ")"));
            return {};
    }
}

BuiltinResult fieldnames_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    Names names;
    auto added = add_names(args[0], names, true);
    if (!added) return qv::fail(std::move(added.error()));
    std::vector<Value> rows;
    rows.reserve(names.size());
    for (const std::string& n : names) rows.emplace_back(make_char_row(n));
    // The count is taken before rows is moved from, since the vector's size cannot be relied on
    // afterwards. Without names it is 0 and the cell is 0-by-1.
    const uint64_t count = rows.size();
    auto cell = make_gc_cell_value(std::move(rows), {count, 1});
    // The message carries the cause reported by the cell builder, while the identifier stays that
    // of the kInternal row.
    if (!cell) return qv::fail(kErrors.message("fieldnames: " + cell.error(), kRows[kInternal].identifier));
    return std::move(*cell);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "List struct or object field names.",
    .category = "structs/core",
    .keywords = "fieldnames,struct,introspection,fields",
    .param_types = {Type::Any{}},
    .return_type = Type::cell_of(Type::String{}),
    .type_resolver = [](std::span<const Type>, const marvex_builtins::ResolverContext&) -> Type {
        // The resolved type does not depend on the argument types, so it agrees with the fixed
        // return_type above.
        return Type::cell_of(Type::String{});
    },
    .implementation = fieldnames_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::structs::core::fieldnames
