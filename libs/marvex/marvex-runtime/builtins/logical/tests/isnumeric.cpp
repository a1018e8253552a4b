// isnumeric: whether a value uses numeric storage; the storage decides, never the element values.
#include "marvex/marvex-runtime/builtins/logical/tests/storage_frame.hpp"

namespace marvex_runtime::builtins::logical::tests::isnumeric {

namespace {

constexpr std::string_view kName = "isnumeric";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to test."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "True when input uses numeric storage.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isnumeric(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.ISNUMERIC.INTERNAL", "Internal gather/dispatch path fails.", "isnumeric: internal error", "Marvex:isnumeric:InternalError"},
};
// Position in kRows of the row whose identifier storage_test attaches to gather failures; keep
// both in the same order.
enum Row { kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// There is no hook of its own for this question: the provider is asked logical_islogical and the
// answer is inverted through kSpec.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "logical_islogical"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses provider metadata to distinguish logical gpuArrays from numeric ones; otherwise falls back to runtime residency tracking.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Type check executed outside fusion; planners treat it as a scalar metadata query."};

// Lists the numeric kinds: integer, double and complex scalars, and real and complex tensors.
// Logical and char kinds fall to the default, although arithmetic accepts them, so a newly added
// numeric kind answers false until it is listed here.
bool host(const Value& v) {
    using K = Value::Kind;
    switch (v.kind()) {
        case K::Int: case K::Num: case K::Complex: case K::Tensor: case K::ComplexTensor: return true;
        default: return false;
    }
}
// Of the three flags, the first picks logical_islogical, the second negates it and the third
// allows the logical mark. A provider answer of true becomes true != true, hence false. A marked
// array skips the negation: storage_test runs host on an empty LogicalArray, which also gives
// false.
constexpr StorageTestSpec kSpec{&kErrors, kInternal, host, false, true, true};

// Ownership of the arguments passes to storage_test, which also checks that there is exactly one.
BuiltinResult isnumeric_builtin(BuiltinArgs args) { return storage_test(std::move(args), kSpec); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when a value is stored as numeric data.",
    .category = "logical/tests",
    .keywords = "isnumeric,numeric,type,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = isnumeric_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::tests::isnumeric
