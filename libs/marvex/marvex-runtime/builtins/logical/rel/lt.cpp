// lt: element-wise less-than comparison through the comparison frame, with implicit expansion.
#include <complex>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/comparison_frame.hpp"

namespace marvex_runtime::builtins::logical::rel::lt {

namespace {

// Registers an ordering builtin that is true where the left operand is strictly below the right.
// Calls go from the registration to lt_builtin and on to compare_frame, which receives the error
// table, row indices and provider method bundled in kSpec. Relation decides a single pair on the
// host, while emit writes the equivalent expression for fused kernels, and the two must stay in
// step.
constexpr std::string_view kName = "lt";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left operand."},
    {.name = "B", .description = "Right operand."},
};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical less-than result.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = lt(A, B)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.LT.INVALID_INPUT", "Operands contain unsupported types or mixed numeric/string domains.",
     "lt: mixing numeric and string inputs is not supported", "Marvex:lt:InvalidInput"},
    {"MX.LT.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "lt: array sizes are not compatible for broadcasting", "Marvex:lt:SizeMismatch"},
    {"MX.LT.COMPLEX_UNSUPPORTED", "At least one operand is complex.",
     "lt: complex numbers are not supported", "Marvex:lt:ComplexNotSupported"},
};
// The values index kRows, so row order and enumerator order form one contract: 2 has to remain the
// complex row that kSpec passes on.
enum Row { kInvalidInput, kSizeMismatch, kComplexUnsupported };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
constexpr common::ComparisonSpec kSpec{&kErrors, kInvalidInput, kSizeMismatch, kComplexUnsupported,
                                       &marvex_builtins::AccelProvider::elem_lt};

// Used by both the GPU description and the fusion template, so the two declare the same
// precisions.
constexpr uint8_t kPrecisions[] = {0, 1};
// Swapping operands would turn a < b into b < a, so the hook is declared non-commutative.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_lt", .commutative = false}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Prefers provider elem_lt kernels when available; otherwise inputs gather to host tensors automatically.",
    .marks = {0, 0, 0, 0, 1}};

qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    if (in.size() < 2) return qv::fail("missing input " + std::to_string(in.size()));
    return "select(0.0, 1.0, (" + in[0] + " < " + in[1] + "))";
}
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Fusion emits comparison kernels that write 1 when the left operand is less than the right.",
                                 .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit}};

// The relation over numbers and texts (byte order, no case folding).
struct Relation {
    // Equal values give false, and so does a NaN on either side; -0.0 is not less than 0.0.
    bool operator()(double a, double b) const { return a < b; }
    // A negative compare result means the left text sorts first: "Z" < "a" since 90 is below 97,
    // and "ab" < "abc" since a proper prefix comes first.
    bool operator()(const std::string& a, const std::string& b) const { return a.compare(b) < 0; }
};

BuiltinResult lt_builtin(BuiltinArgs args) { return common::compare_frame(std::move(args), kSpec, Relation{}); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute element-wise less-than comparisons.",
    .category = "logical/rel",
    .keywords = "lt,less than,comparison,logical,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::logical_binary_result,
    .implementation = lt_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::rel::lt
