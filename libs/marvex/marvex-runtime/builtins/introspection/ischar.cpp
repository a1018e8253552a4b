// ischar: whether a value is a character array (of any size); device arrays are not looked into.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::ischar {

namespace {

constexpr std::string_view kName = "ischar";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to inspect."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "True when input is a character array.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = ischar(A)", .inputs = kInputs, .outputs = kOutputs}};
// There are no error rows here, because the one failure, a wrong argument count, is built by the
// shared argument_count_error.
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Runs entirely on the host and inspects value metadata; gpuArray inputs return logical false."};
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Metadata-only predicate that does not participate in fusion planning."};

// Looks at which alternative the value holds and not at its contents, so a character array without
// elements still gives true. A string scalar is held as std::string and gives false, as does a GPU
// handle, with no data fetched from the device.
BuiltinResult ischar_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    return Value(args[0].is<CharArray>());
}

// The entry carries the addresses of the signature, GPU and fusion tables, so those must remain
// objects with static storage and not become locals.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when a value is a character array.",
    .category = "introspection",
    .keywords = "ischar,char array,type checking,introspection",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = ischar_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::ischar
