// isnan: a logical mask of the NaN elements of a value.
#include "marvex/marvex-runtime/builtins/logical/tests/element_frame.hpp"

namespace marvex_runtime::builtins::logical::tests::isnan {

namespace {

constexpr std::string_view kName = "isnan";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to test for NaNs."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical mask for NaN elements.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isnan(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.ISNAN.INVALID_INPUT", "Input is not numeric, logical, char, or string.",
     "isnan: expected numeric, logical, char, or string input", "Marvex:isnan:InvalidInput"},
    {"MX.ISNAN.INTERNAL", "Internal mask-construction or gather path fails.", "isnan: internal error",
     "Marvex:isnan:InternalError"},
};
// Indexes kRows, so the order of both must agree; kSpec hands these two positions to element_test
// for bad input and internal failures.
enum Row { kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// Couples the error set with the rows element_test is to report from; the per-element predicate is
// not part of it and is passed separately in isnan_builtin.
constexpr ElementTestSpec kSpec{&kErrors, kInvalidInput, kInternal, nullptr, false, false};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Unary, .name = "logical_isnan"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Dispatches to the provider `logical_isnan` hook when available; otherwise the runtime gathers to host and builds the logical mask on the CPU.",
    .marks = {0, 0, 0, 0, 1}};

// Builds the shader expression for one fused element. The shader's select takes the value for
// false first, so NaN yields 1.0 and any other number 0.0. An operand named v0 becomes
// "select(0.0, 1.0, isNan(v0))".
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    // An empty operand list is reported as an error value, since in[0] on an empty span would be
    // undefined behaviour.
    if (in.empty()) return qv::fail(std::string("missing input 0"));
    return "select(0.0, 1.0, isNan(" + in[0] + "))";
}
// Fusion goes through the emit text and not through the lambda of isnan_builtin, so a change to
// the predicate must be made in both to keep fused and host results equal.
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fused kernels emit 0/1 masks; providers can override with native logical-isnan implementations.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit}};

// Hands element_test a predicate on doubles; the bool of std::isnan converts to exactly 0 or 1,
// the two values a logical mask holds. Infinities give 0.
BuiltinResult isnan_builtin(BuiltinArgs args) {
    return element_test(std::move(args), kSpec, [](double x) -> uint8_t { return std::isnan(x); });
}

// The answer is a mask over the elements, so the result type comes from logical_unary_result and
// not from the fixed Bool used by the storage tests such as islogical.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return a logical mask indicating which elements of the input are NaN.",
    .category = "logical/tests",
    .keywords = "isnan,nan,logical,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = common::logical_unary_result,
    .implementation = isnan_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::tests::isnan
