// ne: element-wise inequality through the comparison frame, with implicit expansion.
#include <complex>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/comparison_frame.hpp"

namespace marvex_runtime::builtins::logical::rel::ne {

namespace {

// Registers the element-wise inequality builtin, the counterpart of eq with the same layout.
// ne_builtin passes its arguments to compare_frame together with kSpec, which ties the error rows
// to the provider's elem_ne, and a Relation with one overload per operand domain. The registration
// adds the documentation, the GPU description and the fusion template, so device and fused paths
// are declared beside the host path.
constexpr std::string_view kName = "ne";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left operand."},
    {.name = "B", .description = "Right operand."},
};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical inequality result.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = ne(A, B)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.NE.INVALID_INPUT", "Operands contain unsupported types or mixed numeric/string domains.",
     "ne: mixing numeric and string inputs is not supported", "Marvex:ne:InvalidInput"},
    {"MX.NE.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "ne: array sizes are not compatible for broadcasting", "Marvex:ne:SizeMismatch"},
};
// Positions in kRows: a row added before the last one shifts the indices that kSpec carries.
enum Row { kInvalidInput, kSizeMismatch };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// No complex row is given, as std::nullopt shows: inequality needs no ordering, and Relation has
// an overload for complex pairs.
constexpr common::ComparisonSpec kSpec{&kErrors, kInvalidInput, kSizeMismatch, std::nullopt,
                                       &marvex_builtins::AccelProvider::elem_ne};

constexpr uint8_t kPrecisions[] = {0, 1};
// Inequality is symmetric, so the operands may be exchanged without changing the mask.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_ne", .commutative = true}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Prefers provider elem_ne kernels when available; otherwise inputs gather to host tensors automatically.",
    .marks = {0, 0, 0, 0, 1}};

// For "a" and "b" this yields select(0.0, 1.0, (a != b)), so differing operands write 1.0. With
// too few inputs the error carries the index of the first one lacking.
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    if (in.size() < 2) return qv::fail("missing input " + std::to_string(in.size()));
    return "select(0.0, 1.0, (" + in[0] + " != " + in[1] + "))";
}
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Fusion emits comparison kernels that write 1 when operands differ; providers may override with specialised shaders.",
                                 .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit}};

// The relation over numbers, complex numbers and texts (byte order, no case folding).
struct Relation {
    // NaN differs from everything, itself included, which keeps this the exact negation of eq's
    // test; 0.0 and -0.0 do not differ.
    bool operator()(double a, double b) const { return a != b; }
    // One differing part is enough, hence || where eq uses &&: 1+2i and 1+3i differ through the
    // imaginary part alone.
    bool operator()(std::complex<double> a, std::complex<double> b) const { return a.real() != b.real() || a.imag() != b.imag(); }
    bool operator()(const std::string& a, const std::string& b) const { return a != b; }
};

BuiltinResult ne_builtin(BuiltinArgs args) { return common::compare_frame(std::move(args), kSpec, Relation{}); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute element-wise inequality comparisons.",
    .category = "logical/rel",
    .keywords = "ne,not equal,comparison,logical,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::logical_binary_result,
    .implementation = ne_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::rel::ne
