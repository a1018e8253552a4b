// getfield: the value at the end of a path of field names and index selectors, read from a
// struct, struct array, object, handle object, listener or exception.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

namespace marvex_runtime::builtins::structs::core::getfield {

namespace {

constexpr std::string_view kName = "getfield";

constexpr ParamDoc kOut[] = {{.name = "value", .description = "Selected field/property value."}};
constexpr ParamDoc kField[] = {
    {.name = "S", .description = "Struct, struct array, object, or supported metadata container."},
    {.name = "field", .description = "Field/property name."},
};
constexpr ParamDoc kPath[] = {
    {.name = "S", .description = "Struct, struct array, object, or supported metadata container."},
    {.name = "path", .description = "Alternating field names and optional index-selector cells `{...}` for nested access."},
};
// In this form a selector comes before the first field name, so the container is indexed before a
// field is read: getfield(S, {2}, "a") reads field a of the second element.
constexpr ParamDoc kLeading[] = {
    {.name = "S", .description = "Struct array or supported indexable container."},
    {.name = "index_selector", .description = "Leading index selector in a cell array, e.g. `{2}` or `{end}`."},
    {.name = "path", .description = "Alternating field names and optional index-selector cells `{...}` for nested access."},
};
constexpr SignatureForm kForms[] = {
    {.form = "value = getfield(S, field)", .inputs = kField, .outputs = kOut},
    {.form = "value = getfield(S, field_or_index, ...)", .inputs = kPath, .outputs = kOut},
    {.form = "value = getfield(S, {idx0}, field_or_index, ...)", .inputs = kLeading, .outputs = kOut},
};
// Adjacent string literals are joined, so ROW("INTERNAL", ...) gets the code MX.GETFIELD.INTERNAL.
// The code argument must therefore be a literal, not a variable. The macro is undefined right
// after the table to keep its short name from leaking further.
#define ROW(code, cond, msg, id) {"MX.GETFIELD." code, cond, msg, id}
// The code and the identifier of a row are separate strings and need not match: INDEX_INVALID goes
// with InvalidIndex, and the private-access identifier has no getfield part. The index selection
// code builds its errors from suffixes such as IndexShape and IndexOutOfBounds, so a renamed
// identifier here has to be changed there too.
constexpr ErrorRow kRows[] = {
    ROW("NOT_ENOUGH_INPUTS", "No field-name/path arguments are supplied.", "getfield: expected at least one field name", "Marvex:getfield:NotEnoughInputs"),
    ROW("FIELD_EXPECTED", "Field name is missing after indices or argument parsing.", "getfield: expected field name arguments", "Marvex:getfield:FieldExpected"),
    ROW("INDEX_SELECTOR_TYPE", "Index selector is not provided as a cell array.", "getfield: indices must be provided in a cell array", "Marvex:getfield:IndexSelectorType"),
    ROW("INDEX_INVALID", "Index components are malformed, empty, unsupported, or not positive integers.", "getfield: invalid index element", "Marvex:getfield:InvalidIndex"),
    ROW("FIELD_NAME_TYPE", "Field name is not a string scalar or 1-by-N char vector.", "getfield: expected field name", "Marvex:getfield:FieldNameType"),
    ROW("INDEX_SHAPE", "Indexing rank/shape is unsupported for the targeted value.", "getfield: unsupported index shape for target value", "Marvex:getfield:IndexShape"),
    ROW("NON_STRUCT_REFERENCE", "Field lookup is attempted on a non-struct/non-object container.", "Struct contents reference from a non-struct array object.", "Marvex:getfield:NonStructReference"),
    ROW("INDEX_OUT_OF_BOUNDS", "Resolved index is outside the bounds of the targeted value.", "Index exceeds the number of array elements.", "Marvex:getfield:IndexOutOfBounds"),
    ROW("MISSING_FIELD", "Requested field does not exist on struct/exception/listener.", "Reference to non-existent field", "Marvex:getfield:MissingField"),
    ROW("PROPERTY_PRIVATE_ACCESS", "Property exists but is private/inaccessible from this context.", "You cannot get this property from the current context.", "Marvex:PropertyPrivateAccess"),
    ROW("OBJECT_PROPERTY", "Object property access is invalid (static-through-instance, unknown, or non-public).", "getfield: invalid object property access", "Marvex:getfield:ObjectProperty"),
    ROW("INVALID_HANDLE", "Handle object is invalid/deleted.", "Invalid or deleted handle object", "Marvex:getfield:InvalidHandle"),
    ROW("INTERNAL", "Internal value conversion or output assembly failed.", "getfield: internal error", "Marvex:getfield:InternalError"),
};
#undef ROW
// The registration below receives the address of this object, so it has to live at namespace scope
// and not inside a function.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The operation is given as a custom kind labelled with the builtin's own name.
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
                             .name = kName,
                             .notes = "Pure metadata operation; acceleration providers do not participate."};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Acts as a fusion barrier because it inspects metadata on the host."};

// Splits the call into a container, args[0], and a path, the remaining arguments. The whole path
// is parsed before the container is looked at, so a malformed path is reported whatever the
// container is.
BuiltinResult getfield_builtin(BuiltinArgs args) {
    // This check has to come first: both subspan(1) and args[0] need at least one argument.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    FieldPath path;
    // The parser fills path through the reference and returns a value only on failure. For
    // getfield(S, {2}, "a") it sees two arguments, {2} and "a"; for getfield(S) it sees an empty
    // span, and the answer to a missing field name is left to it.
    if (auto bad = parse_field_path(std::span(args).subspan(1), PathDialect::Get, path))
        return qv::fail(std::move(*bad));
    // The container is moved, not copied, into the reader, so args[0] must not be used after this
    // point.
    return read_path(std::move(args[0]), path);
}

// Two parameter types are listed although a path may have more parts. The result type resolves to
// Any because it depends on which field is read and what that field holds at run time.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Access struct or object fields.",
    .category = "structs/core",
    .keywords = "getfield,struct,object,field access",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = getfield_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::structs::core::getfield
