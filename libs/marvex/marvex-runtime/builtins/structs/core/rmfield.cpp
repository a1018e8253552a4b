// rmfield: a copy of a struct, or of every struct of a struct array, without the named fields.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

namespace marvex_runtime::builtins::structs::core::rmfield {

namespace {

// Used for the error table, the registration and the GPU and fusion specs.
constexpr std::string_view kName = "rmfield";

// This table and the next two describe three ways to give names: one, a list, or several
// arguments. The code has no separate paths for them, as every argument after the first goes
// through add_names into one list.
constexpr ParamDoc kOne[] = {
    {.name = "S", .description = "Input struct or struct array."},
    {.name = "field", .description = "Field name to remove."},
};
constexpr ParamDoc kList[] = {
    {.name = "S", .description = "Input struct or struct array."},
    {.name = "fields", .description = "String array or cell array of field names."},
};
constexpr ParamDoc kMany[] = {
    {.name = "S", .description = "Input struct or struct array."},
    {.name = "field", .description = "First field name to remove."},
    {.name = "more_fields", .description = "Additional field names."},
};
constexpr ParamDoc kOut[] = {{.name = "S", .description = "Updated struct or struct array."}};
constexpr SignatureForm kForms[] = {
    {.form = "S = rmfield(S, field)", .inputs = kOne, .outputs = kOut},
    {.form = "S = rmfield(S, fields)", .inputs = kList, .outputs = kOut},
    {.form = "S = rmfield(S, field, ...)", .inputs = kMany, .outputs = kOut},
};
// The rows follow the order of the Row enum below, so the two must be changed together. Messages
// are written out in full; the missing-field text has no closing full stop because remove_names
// supplies the field name and the stop as detail.
constexpr ErrorRow kRows[] = {
    {"MX.RMFIELD.NOT_ENOUGH_INPUTS", "No field-name arguments are supplied.", "rmfield: not enough input arguments",
     "Marvex:rmfield:NotEnoughInputs"},
    {"MX.RMFIELD.INVALID_TARGET", "First input is not a struct or struct array.",
     "rmfield: expected struct or struct array", "Marvex:rmfield:InvalidTarget"},
    {"MX.RMFIELD.FIELD_NAME_TYPE", "Field-name argument has unsupported type or non-scalar shape.",
     "rmfield: field names must be string scalars, character vectors, or single-element string arrays",
     "Marvex:rmfield:FieldNameType"},
    {"MX.RMFIELD.FIELD_NAME_EMPTY", "A field name is empty.",
     "rmfield: field names must be nonempty character vectors or strings", "Marvex:rmfield:FieldNameEmpty"},
    {"MX.RMFIELD.MISSING_FIELD", "At least one requested field does not exist on the input struct.",
     "Reference to non-existent field", "Marvex:rmfield:MissingField"},
    {"MX.RMFIELD.STRUCT_ARRAY_CONTENTS", "Struct-array input contains non-struct elements.",
     "rmfield: expected struct array contents to be structs", "Marvex:rmfield:StructArrayContents"},
    {"MX.RMFIELD.REBUILD_FAILED", "Rebuilding the updated struct array failed.",
     "rmfield: failed to rebuild struct array", "Marvex:rmfield:RebuildFailed"},
};
// Positions in kRows, counted from 0: kNotEnoughInputs is 0 and kRebuildFailed is 6.
enum Row { kNotEnoughInputs, kInvalidTarget, kFieldNameType, kFieldNameEmpty, kMissingField, kStructArrayContents, kRebuildFailed };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Declared after kRows, which it refers to; the functions below raise their table errors through
// it.
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
                             .name = kName,
                             .notes = "Host-only struct metadata update; acceleration providers are not consulted."};
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Metadata mutation forces fusion planners to flush pending groups on the host."};

// One name from a string scalar, a one-row char array or a one-element string array.
qv::Result<std::string, RuntimeError> single_name(const Value& v, const std::string& where) {
    // The optional separates two failures: it stays unset for a wrong kind or shape, and is set
    // but empty for a name without characters. The text of a char row is used without trimming
    // spaces.
    std::optional<std::string> name;
    if (auto* s = v.get_if<std::string>()) name = *s;
    else if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) name = sa->data[0];
    else if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) name = c->row_text(0);
    // The where text tells the user which element was wrong, and is empty when the argument itself
    // is the name.
    if (!name) return qv::fail(row_with_detail(kErrors, kFieldNameType, where));
    if (name->empty()) return qv::fail(row_with_detail(kErrors, kFieldNameEmpty, where));
    return std::move(*name);
}

// Appends the names of one argument to out. On failure, names added earlier stay in out, so the
// caller must drop the list, as rmfield_builtin does by returning the error.
qv::Result<void, RuntimeError> add_names(const Value& arg, std::vector<std::string>& out) {
    auto add = [&](const Value& v, const std::string& where) -> qv::Result<void, RuntimeError> {
        auto n = single_name(v, where);
        if (!n) return qv::fail(std::move(n.error()));
        out.push_back(std::move(*n));
        return {};
    };
    // A one-element string array is left to single_name at the end, where an error names no
    // element. An array with no elements adds nothing and is no error.
    if (auto* sa = arg.get_if<StringArray>(); sa && sa->data.size() != 1) {
        for (size_t k = 0; k < sa->data.size(); ++k) {
            if (sa->data[k].empty())
                return qv::fail(row_with_detail(kErrors, kFieldNameEmpty, " (string array element " + std::to_string(k + 1) + ")"));
            out.push_back(sa->data[k]);
        }
        return {};
    }
    // Each element must be one name by itself, so a nested cell or a longer string array inside
    // the cell is refused. An empty cell adds nothing.
    if (auto* cell = arg.get_if<CellArray>()) {
        for (size_t k = 0; k < cell->data.size(); ++k) {
            // A null element is replaced by an empty matrix before single_name looks at its kind.
            auto ok = add(cell->data[k] ? *cell->data[k] : empty_matrix_value(),
                          " (cell element " + std::to_string(k + 1) + ")");
            if (!ok) return ok;
        }
        return {};
    }
    // What remains is one name in one argument; a char matrix with several rows gets here too but
    // is refused by single_name for its shape.
    if (arg.is<std::string>() || arg.is<StringArray>() || arg.is<CharArray>()) return add(arg, "");
    return qv::fail(row_with_detail(kErrors, kFieldNameType, " (got " + arg.fmt_debug() + ")"));
}

// Removes the names from s directly. If a name is missing, those before it are already gone, so
// after an error s must not be used.
qv::Result<void, RuntimeError> remove_names(StructValue& s, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        // A repeated name is removed once and then skipped; otherwise its second removal would
        // find no field and report it missing. For a, b, a the third name is found at position 0
        // and passed over.
        if (std::find(names.begin(), names.begin() + i, names[i]) != names.begin() + i) continue;
        if (!s.fields.remove(names[i])) return qv::fail(row_with_detail(kErrors, kMissingField, " '" + names[i] + "'."));
    }
    return {};
}

BuiltinResult rmfield_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() == 1) return qv::fail(kErrors.row(kNotEnoughInputs));
    std::vector<std::string> names;
    // All names are gathered before anything is removed, so a bad name in the last argument stops
    // the call with the struct still whole.
    for (size_t i = 1; i < args.size(); ++i) {
        auto ok = add_names(args[i], names);
        if (!ok) return qv::fail(std::move(ok.error()));
    }
    Value& s = args[0];
    // Empty lists can leave nothing to remove; the first argument then goes back as it is, before
    // its kind is looked at.
    if (names.empty()) return std::move(s);
    if (auto* sv = s.get_if<StructValue>()) {
        // The struct is changed inside the argument slot and then moved out as the result.
        auto ok = remove_names(*sv, names);
        if (!ok) return qv::fail(std::move(ok.error()));
        return std::move(s);
    }
    auto* cell = s.get_if<CellArray>();
    // The loop below relies on this test, as it dereferences every element and reads it as a
    // struct unchecked.
    if (!cell || !is_struct_array(*cell)) return qv::fail(row_with_detail(kErrors, kInvalidTarget, " (got " + s.fmt_debug() + ")"));
    std::vector<Value> elements;
    elements.reserve(cell->data.size());
    for (const GcPtr& p : cell->data) {
        // Each element is copied before fields are removed, so the structs that the input array
        // points to keep theirs.
        StructValue e = p->as<StructValue>();
        // Every element must have every name; one element without it fails the whole call, and the
        // elements built so far are dropped.
        auto ok = remove_names(e, names);
        if (!ok) return qv::fail(std::move(ok.error()));
        elements.emplace_back(std::move(e));
    }
    // The elements keep their number and order, so the old shape is used again.
    auto out = marvex_builtins::make_cell_array_handles(std::move(elements), cell->shape);
    if (!out) return qv::fail(kErrors.row(kRebuildFailed, out.error()));
    return Value(std::move(*out));
}

// The type resolver is the same one that setfield registers. The parameter types are Any, so the
// checks on the arguments are made in rmfield_builtin.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Remove one or more named fields from structs or struct arrays.",
    .category = "structs/core",
    .keywords = "rmfield,struct,remove field,struct array",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_struct_update,
    .implementation = rmfield_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::structs::core::rmfield
