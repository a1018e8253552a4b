// islogical: whether a value uses logical storage; the storage decides, never the element values.
#include "marvex/marvex-runtime/builtins/logical/tests/storage_frame.hpp"

namespace marvex_runtime::builtins::logical::tests::islogical {

namespace {

// The one spelling of the builtin's name, shared by the error set, the GPU and fusion specs and
// the registration.
constexpr std::string_view kName = "islogical";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to test."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "True when input uses logical storage.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = islogical(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.ISLOGICAL.INTERNAL", "Internal gather/dispatch path fails.", "islogical: internal error", "Marvex:islogical:InternalError"},
};
// Row values index kRows, so the two must stay in the same order; storage_test reads
// rows()[kInternal] for the identifier of a failed gather.
enum Row { kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// This name is descriptive text; storage_test calls provider->logical_islogical directly, so a
// renamed hook has to be changed in both places.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "logical_islogical"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Reads provider metadata when `logical_islogical` is implemented; otherwise consults runtime residency tracking and, as a last resort, gathers once to the host.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Metadata query that executes outside of fusion pipelines."};

// Covers the logical scalar and the logical array, and nothing else: a double holding 1 is false
// here, because its kind is Num.
bool host(const Value& v) { return v.kind() == Value::Kind::Bool || v.kind() == Value::Kind::LogicalArray; }
// The flags ask the provider's logical_islogical, take its answer unnegated, and let the runtime's
// logical mark settle the question before a gather. A marked device array thus gives true without
// its elements being read.
constexpr StorageTestSpec kSpec{&kErrors, kInternal, host, false, false, true};

BuiltinResult islogical_builtin(BuiltinArgs args) { return storage_test(std::move(args), kSpec); }

// The registration is given the addresses of the signature and both specs, which is why they are
// namespace-scope constants and not temporaries.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return true when a value uses logical storage.",
    .category = "logical/tests",
    .keywords = "islogical,logical,bool,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = islogical_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::tests::islogical
