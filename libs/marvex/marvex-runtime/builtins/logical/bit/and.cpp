// and: element-wise logical AND of two values with implicit expansion; non-zero (NaN
// included) is true.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/logical_frame.hpp"

namespace marvex_runtime::builtins::logical::bit::and_ {

namespace {

constexpr std::string_view kName = "and";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left operand."},
    {.name = "B", .description = "Right operand."},
};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical element-wise conjunction result.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = and(A, B)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.AND.INVALID_INPUT",
     "An input is not logical, numeric, complex, character, or gpuArray with gatherable numeric data.",
     "and: unsupported input type; expected logical, numeric, complex, or character data", "Marvex:and:InvalidInput"},
    {"MX.AND.SIZE_MISMATCH", "Input shapes are not broadcast-compatible.",
     "and: array sizes are not compatible for broadcasting", "Marvex:and:SizeMismatch"},
};
// These values index kRows, so the two must keep the same order; a row inserted in one alone would
// attach the wrong message to a failure.
enum Row { kInvalidInput, kSizeMismatch };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Errors are built from the same rows that the signature documents, which keeps the published text
// and the raised text identical.
constexpr BuiltinErrors kErrors{kName, kRows};
constexpr common::LogicalOperatorSpec kSpec{&kErrors, kInvalidInput, kSizeMismatch};

constexpr uint8_t kPrecisions[] = {0, 1};
// Marked commutative because A and B can change places without changing the result.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "logical_and", .commutative = true}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Falls back to host execution when the provider does not implement logical_and; non-zero (including NaN) inputs map to true.",
    .marks = {0, 0, 0, 0, 1}};

// select(0, 1, ((a != 0) && (b != 0))) over the first two inputs.
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    // The count of inputs present is also the index of the first absent one: with a single input
    // the message is "missing input 1".
    if (in.size() < 2) return qv::fail("missing input " + std::to_string(in.size()));
    // WGSL select takes the false value first and the condition last. For a = 2 and b = 0 the
    // condition is false, so the kernel writes 0.0.
    return "select(0.0, 1.0, ((" + in[0] + " != 0.0) && (" + in[1] + " != 0.0)))";
}
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Fusion generates WGSL kernels that treat non-zero inputs as true and write 0/1 outputs.",
                                 .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit}};

// The host fallback combines mask bytes with a bitwise AND, which equals the logical one only
// while each byte is 0 or 1; raw bytes 2 and 1 would wrongly give 0. Provider hook and host rule
// are passed together so that both paths compute the same function.
BuiltinResult and_builtin(BuiltinArgs args) {
    return common::logical_binary(std::move(args), kSpec, &marvex_builtins::AccelProvider::logical_and,
                                  [](uint8_t a, uint8_t b) -> uint8_t { return a & b; });
}

// A namespace-scope object, so registration happens during static initialisation. It is handed the
// addresses of the signature, GPU and fusion tables, which therefore need static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Element-wise logical AND for scalars and arrays.",
    .category = "logical/bit",
    .keywords = "logical,and,elementwise,boolean,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::logical_binary_result,
    .implementation = and_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::bit::and_
