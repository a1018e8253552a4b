// isreal: whether a value uses real storage; the storage decides, never the element values.
#include "marvex/marvex-runtime/builtins/logical/tests/storage_frame.hpp"

namespace marvex_runtime::builtins::logical::tests::isreal {

namespace {

constexpr std::string_view kName = "isreal";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to test."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "True when input uses real storage without imaginary components.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isreal(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.ISREAL.INTERNAL", "Internal gather/dispatch path fails.", "isreal: internal error", "Marvex:isreal:InternalError"},
};
// Position in kRows of the row used for gather failures; the enum and the table must keep the same
// order.
enum Row { kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// Descriptive text only; the call itself is chosen by the ask_isreal flag in kSpec.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "logical_isreal"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "storage-check"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Queries provider metadata when `logical_isreal` is available; otherwise gathers once and inspects host storage.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Scalar metadata predicate that remains outside fusion graphs."};

// Decides by kind alone, so a complex value whose imaginary parts are all zero is still not real:
// Complex and ComplexTensor reach the default. Strings and the other unlisted kinds answer false
// as well, while char arrays and logicals count as real.
bool host(const Value& v) {
    using K = Value::Kind;
    switch (v.kind()) {
        case K::Int: case K::Num: case K::Bool: case K::LogicalArray: case K::CharArray: case K::Tensor: return true;
        // Objects are told apart by class name, and duration is the single class that counts as
        // real. The cast to ObjectInstance relies on the kind having just been matched.
        case K::Object: return v.as<ObjectInstance>().class_name == "duration";
        default: return false;
    }
}
// Asks logical_isreal and takes the answer as it is. The logical mark is left out, so when the
// provider gives no answer a device array is gathered and host judges the gathered value.
constexpr StorageTestSpec kSpec{&kErrors, kInternal, host, true, false, false};

BuiltinResult isreal_builtin(BuiltinArgs args) { return storage_test(std::move(args), kSpec); }

// The result type is a fixed Bool whatever the input's shape, because the question is about the
// value as a whole and not about its elements.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when a value uses real storage without an imaginary component.",
    .category = "logical/tests",
    .keywords = "isreal,real,complex,gpu,logical",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = isreal_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::tests::isreal
