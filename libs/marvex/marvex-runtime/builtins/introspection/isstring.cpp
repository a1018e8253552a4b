// isstring: whether a value is a string scalar or string array; device arrays are not looked into.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::isstring {

namespace {

constexpr std::string_view kName = "isstring";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to inspect."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "tf", .description = "True when input is a string scalar or string array.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isstring(A)", .inputs = kInputs, .outputs = kOutputs}};
// As in ischar, a wrong argument count is the one failure and needs no row of its own.
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Metadata-only predicate; gpuArray inputs stay on device while the result is returned on the host."};
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Type-check predicate that does not participate in fusion planning."};

// Strings come in two representations, a plain std::string for a scalar and a StringArray for the
// array form, and both must be tested. Contents and shape do not matter, so an empty string gives
// true. Character arrays are a separate kind: a row of characters gives false here and true from
// ischar.
BuiltinResult isstring_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    return Value(args[0].is<std::string>() || args[0].is<StringArray>());
}

// The type resolver gives Bool whatever the argument's type is, which must go on matching the
// logical scalar that the implementation returns.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when a value is a MATLAB string array.",
    .category = "introspection",
    .keywords = "isstring,string array,string scalar,type checking,introspection",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = isstring_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::isstring
