// setfield: its first argument with a value stored at the end of a field path; structs, struct
// arrays and cells are copied, a handle object's target is written in place.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

namespace marvex_runtime::builtins::structs::core::setfield {

namespace {

// Used for the registration and for the GPU and fusion specs.
constexpr std::string_view kName = "setfield";

constexpr ParamDoc kOut[] = {{.name = "S", .description = "Updated struct/object/array value."}};
constexpr ParamDoc kField[] = {
    {.name = "S", .description = "Input struct/object/struct-array target."},
    {.name = "field", .description = "Field/property name to assign."},
    {.name = "value", .description = "Assigned value."},
};
// A path mixes names and selectors, as in setfield(S, 'a', {2}, 'b', 7), which sets field b in
// element 2 of field a.
constexpr ParamDoc kPath[] = {
    {.name = "S", .description = "Input struct/object/struct-array target."},
    {.name = "path", .description = "Alternating field names and optional index-selector cells `{...}` for nested assignment."},
    {.name = "value", .description = "Assigned value."},
};
// Here the selector comes before the first name, as in setfield(S, {2}, 'a', 7), to choose an
// element of S itself.
constexpr ParamDoc kLeading[] = {
    {.name = "S", .description = "Input struct-array target."},
    {.name = "index_selector", .description = "Leading index selector in a cell array, e.g. `{2}` or `{end}`."},
    {.name = "path", .description = "Alternating field names and optional index-selector cells `{...}` for nested assignment."},
    {.name = "value", .description = "Assigned value."},
};
// The forms differ only for the reader: setfield_builtin treats everything between the first and
// last argument as one path.
constexpr SignatureForm kForms[] = {
    {.form = "S = setfield(S, field, value)", .inputs = kField, .outputs = kOut},
    {.form = "S = setfield(S, field_or_index, ..., value)", .inputs = kPath, .outputs = kOut},
    {.form = "S = setfield(S, {idx0}, field_or_index, ..., value)", .inputs = kLeading, .outputs = kOut},
};
// Only the code gets a prefix here, so "INTERNAL" becomes "MX.SETFIELD.INTERNAL"; message and
// identifier are written out in full in each row.
#define ROW(code, cond, msg, id) {"MX.SETFIELD." code, cond, msg, id}
// Rows are not picked by an enum here; the table goes into the signature. Errors are raised
// elsewhere with their own text, and the object write spells out "Marvex:PropertyPrivateAccess"
// and "Marvex:PropertyStaticAccess" itself, so a change to either identifier must be made in both
// places.
constexpr ErrorRow kRows[] = {
    ROW("NOT_ENOUGH_INPUTS", "Input does not provide at least one path component plus assigned value.", "setfield: expected at least one field name and a value", "Marvex:setfield:NotEnoughInputs"),
    ROW("FIELD_EXPECTED", "Field/path arguments are missing after parsing selectors.", "setfield: expected field name arguments", "Marvex:setfield:FieldExpected"),
    ROW("INDEX_SELECTOR_TYPE", "Index selector is not provided as a cell array.", "setfield: indices must be provided in a cell array", "Marvex:setfield:IndexSelectorType"),
    ROW("INDEX_INVALID", "Index component is malformed, empty, unsupported, or not a positive integer.", "setfield: invalid index element", "Marvex:setfield:InvalidIndex"),
    ROW("FIELD_NAME_TYPE", "Field name is not a scalar string or 1-by-N char vector.", "setfield: expected field name", "Marvex:setfield:FieldNameType"),
    ROW("INDEX_SHAPE", "Indexing rank/shape is unsupported for the targeted value.", "setfield: unsupported index shape for target value", "Marvex:setfield:IndexShape"),
    ROW("NON_STRUCT_ASSIGNMENT", "Assignment target does not support struct-like field updates.", "Struct contents assignment to a non-struct object is not supported.", "Marvex:setfield:NonStructAssignment"),
    ROW("INDEX_OUT_OF_BOUNDS", "Resolved index is outside bounds for target value.", "Index exceeds the number of array elements.", "Marvex:setfield:IndexOutOfBounds"),
    ROW("MISSING_FIELD", "Indexed assignment path references a missing field.", "Reference to non-existent field", "Marvex:setfield:MissingField"),
    ROW("PROPERTY_PRIVATE_ACCESS", "Property exists but get/set access is private.", "setfield: private property access denied", "Marvex:PropertyPrivateAccess"),
    ROW("PROPERTY_STATIC_ACCESS", "Property exists but is static and cannot be assigned through an instance.", "setfield: static property access denied", "Marvex:PropertyStaticAccess"),
    ROW("OBJECT_PROPERTY", "Object property operation is invalid (static, non-public, or malformed setter result).", "setfield: invalid object property operation", "Marvex:setfield:ObjectProperty"),
    ROW("INVALID_HANDLE", "Handle target is invalid/deleted/null.", "setfield: invalid or deleted handle object", "Marvex:setfield:InvalidHandle"),
    ROW("INTERNAL", "Internal conversion/allocation failed while assigning values.", "setfield: internal error", "Marvex:setfield:InternalError"),
};
#undef ROW
// There is one output in each form, so multi_output is not set.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
                             .name = kName,
                             .notes = "Host-only metadata mutation; GPU tensors are gathered before assignment."};
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Assignments terminate fusion and gather device data back to the host."};

// The first argument is the target, the last is the value, and those between are the path. The
// path is parsed completely before the target is handed over, so a malformed path changes nothing,
// not even the object behind a handle.
BuiltinResult setfield_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Three is the least that makes sense: a target, one path step and a value. This test also
    // keeps the size arithmetic below from going under zero.
    if (args.size() < 3) return qv::fail(setfield_internal_error("setfield: expected at least one field name and a value"));
    // The value is moved out first; its emptied slot is not read again, because the span below
    // ends before it.
    Value value = std::move(args.back());
    FieldPath path;
    // A set result means failure here, the reverse of the Result types: it holds the error, and
    // path is filled through the last parameter. With five arguments the span starts at index 1
    // and has 3 entries, leaving out target and value.
    if (auto bad = parse_field_path(std::span(args).subspan(1, args.size() - 2), PathDialect::Set, path))
        return qv::fail(std::move(*bad));
    // The target is moved out of its slot and must not be read from args after this. The result of
    // the write, value or error, is returned as it is.
    return write_path(std::move(args[0]), path, std::move(value));
}

// Only two parameter types are listed, both Any, though a call needs at least three arguments;
// setfield_builtin checks the count itself.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Assign values into struct fields, nested fields, or struct-array elements.",
    .category = "structs/core",
    .keywords = "setfield,struct,assignment,object property",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_struct_update,
    .implementation = setfield_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::structs::core::setfield
