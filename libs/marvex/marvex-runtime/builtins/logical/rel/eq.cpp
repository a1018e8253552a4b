// eq: element-wise equality through the comparison frame, with implicit expansion.
#include <complex>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/comparison_frame.hpp"

namespace marvex_runtime::builtins::logical::rel::eq {

namespace {

// Registers a two-operand equality builtin whose host side is one call: eq_builtin passes its
// arguments, kSpec and a stateless Relation to compare_frame. The constant tables feed kSpec and
// the registration, which also carries a GPU description and a shader template for fusion. Error
// rows are picked by position through Row, so the table and the enum have to change together.
constexpr std::string_view kName = "eq";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left operand."},
    {.name = "B", .description = "Right operand."},
};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical equality result.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = eq(A, B)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.EQ.INVALID_INPUT", "Operands contain unsupported types or mixed numeric/string domains.",
     "eq: mixing numeric and string inputs is not supported", "Marvex:eq:InvalidInput"},
    {"MX.EQ.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "eq: array sizes are not compatible for broadcasting", "Marvex:eq:SizeMismatch"},
};
enum Row { kInvalidInput, kSizeMismatch };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// std::nullopt sits where ge and lt name their row for complex operands; there is no such row here
// because Relation can compare complex pairs.
constexpr common::ComparisonSpec kSpec{&kErrors, kInvalidInput, kSizeMismatch, std::nullopt,
                                       &marvex_builtins::AccelProvider::elem_eq};

constexpr uint8_t kPrecisions[] = {0, 1};
// Swapping the operands cannot change equality, hence commutative. The hook name is text while
// kSpec holds a member pointer, so a rename has to touch both.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_eq", .commutative = true}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Prefers provider elem_eq kernels when available; otherwise inputs gather to host tensors automatically.",
    .marks = {0, 0, 0, 0, 1}};

// The size doubles as the index of the first absent operand: one input gives "missing input 1".
// With "a" and "b" the result is select(0.0, 1.0, (a == b)), where select yields its second
// argument when the condition holds.
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    if (in.size() < 2) return qv::fail("missing input " + std::to_string(in.size()));
    return "select(0.0, 1.0, (" + in[0] + " == " + in[1] + "))";
}
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Fusion emits comparison kernels that write 0 or 1; providers may override with specialised shaders.",
                                 .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit}};

// The relation over numbers, complex numbers and texts (byte order, no case folding).
struct Relation {
    // IEEE rules apply: NaN equals nothing, itself included, and 0.0 equals -0.0.
    bool operator()(double a, double b) const { return a == b; }
    bool operator()(std::complex<double> a, std::complex<double> b) const { return a.real() == b.real() && a.imag() == b.imag(); }
    bool operator()(const std::string& a, const std::string& b) const { return a == b; }
};

BuiltinResult eq_builtin(BuiltinArgs args) { return common::compare_frame(std::move(args), kSpec, Relation{}); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute element-wise equality.",
    .category = "logical/rel",
    .keywords = "eq,equality,comparison,logical,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::logical_binary_result,
    .implementation = eq_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::rel::eq
