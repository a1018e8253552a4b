// isinf: a logical mask of the infinite elements of a value.
#include "marvex/marvex-runtime/builtins/logical/tests/element_frame.hpp"

namespace marvex_runtime::builtins::logical::tests::isinf {

namespace {

// Registers the test for infinite elements as a thin client of element_test. isinf_builtin
// supplies the test on one double, and kSpec supplies the error rows, the provider hook and the
// answers for kinds that need no test. The frame tries the hook first and otherwise builds a host
// mask, while fused kernels use the expression from emit.
constexpr std::string_view kName = "isinf";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to test for infinities."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical mask for infinite elements.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isinf(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.ISINF.INVALID_INPUT", "Input is not numeric, logical, char, or string.",
     "isinf: expected numeric, logical, char, or string input", "Marvex:isinf:InvalidInput"},
    {"MX.ISINF.INTERNAL", "Internal mask-construction or gather path fails.", "isinf: internal error",
     "Marvex:isinf:InternalError"},
};
// Unscoped, so the enumerators convert to the size_t row indices in kSpec; their order must follow
// kRows.
enum Row { kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// The first false is the constant answer for integer, logical and char inputs. The second means
// that a complex element counts as infinite when either part is.
constexpr ElementTestSpec kSpec{&kErrors, kInvalidInput, kInternal, &marvex_builtins::AccelProvider::logical_isinf, false, false};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "logical_isinf"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Dispatches to the provider `logical_isinf` hook when available; otherwise the runtime gathers to host and builds the logical mask on the CPU.",
    .marks = {0, 0, 0, 0, 1}};

// Input "x" gives select(0.0, 1.0, isInf(x)), which is 1.0 for an infinite element.
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    if (in.empty()) return qv::fail(std::string("missing input 0"));
    return "select(0.0, 1.0, isInf(" + in[0] + "))";
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fused kernels emit 0/1 masks; providers can override with native logical-isinf implementations.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit}};

BuiltinResult isinf_builtin(BuiltinArgs args) {
    // Clearing the sign bit maps -Inf, 0xFFF0000000000000, onto the +Inf pattern, so one
    // comparison covers both. A NaN shares the exponent bits but has a nonzero fraction and
    // therefore fails the equality.
    return element_test(std::move(args), kSpec, [](double x) -> uint8_t { return magnitude_bits(x) == kExponentBits; });
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return a logical mask indicating which elements of the input are ±Inf.",
    .category = "logical/tests",
    .keywords = "isinf,infinity,logical,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = common::logical_unary_result,
    .implementation = isinf_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::tests::isinf
