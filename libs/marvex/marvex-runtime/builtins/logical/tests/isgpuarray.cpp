// isgpuarray: whether a value is a device array; the storage decides, never the element values.
#include "marvex/marvex-runtime/builtins/logical/tests/storage_frame.hpp"

namespace marvex_runtime::builtins::logical::tests::isgpuarray {

namespace {

// Tells whether its single argument is a device array by looking at the value's kind alone, so no
// device buffer is read or downloaded. The GPU and fusion entries are descriptive: they list no
// provider hook and no shader template, and the answer comes from isgpuarray_builtin.
constexpr std::string_view kName = "isgpuarray";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to test."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "True when input is a gpuArray handle.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isgpuarray(A)", .inputs = kInputs, .outputs = kOutputs}};
// There is no error table because the one failure, a wrong argument count, is built by
// argument_count_error.
constexpr BuiltinSignature kSignature{.forms = kForms};

constexpr uint8_t kPrecisions[] = {0, 1};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .precisions = kPrecisions,
    .notes = "Reports whether the value is a gpuArray without gathering device buffers.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Metadata query that executes outside of fusion pipelines."};

BuiltinResult isgpuarray_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    // Host values of every other kind give false and are not rejected, so no input type is an
    // error.
    return Value(args[0].kind() == Value::Kind::GpuTensor);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when a value is stored as a gpuArray handle.",
    .category = "logical/tests",
    .keywords = "isgpuarray,gpuarray,gpu,type,logical",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = isgpuarray_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::tests::isgpuarray
