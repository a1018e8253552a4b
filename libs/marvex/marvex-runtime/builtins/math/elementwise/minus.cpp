// minus: elementwise difference with implicit expansion and the 'like' option.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::minus {

namespace {

namespace binary = common::binary;
using binary::Complex;

constexpr std::string_view kName = "minus";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left numeric/logical operand.", .kind = ParamKind::Any},
    {.name = "B", .description = "Right numeric/logical operand.", .kind = ParamKind::Any},
};
constexpr ParamDoc kLikeInputs[] = {
    kInputs[0],
    kInputs[1],
    {.name = "like", .description = "Literal string \"like\".", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Output class/device prototype.", .kind = ParamKind::Prototype},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "C", .description = "Elementwise difference result.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "C = minus(A, B)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "C = minus(A, B, \"like\", prototype)", .inputs = kLikeInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.MINUS.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "minus: invalid argument",
     "Marvex:minus:InvalidArgument"},
    {"MX.MINUS.INVALID_INPUT", "Operands or prototypes cannot be converted into supported numeric/logical forms.",
     "minus: invalid input", "Marvex:minus:InvalidInput"},
    {"MX.MINUS.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "minus: array sizes are not compatible for broadcasting", "Marvex:minus:SizeMismatch"},
    {"MX.MINUS.INTERNAL", "Provider interaction, gather/upload, or internal tensor construction failed.",
     "minus: internal error", "Marvex:minus:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_sub", .commutative = false},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_sub"},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_rsub"},
};
constexpr GpuOpSpec kGpuSpec{
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses elem_sub for equal-shape gpuArrays and specialised scalar_sub / scalar_rsub hooks for scalar broadcast "
             "cases; unsupported shapes fall back to host execution.",
    .marks = {0, 0, 0, 0, 1},
};
qv::Result<std::string, std::string> emit(std::span<const std::string> in) { return binary::fusion_infix(in, "-", false); }
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion emits a straightforward difference; providers can override with specialised kernels when desirable.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit},
};

constexpr binary::DeviceRules kRules{
    .elem = &binary::AccelProvider::elem_sub,
    .scalar_left = &binary::AccelProvider::scalar_sub,
    .scalar_right = &binary::AccelProvider::scalar_rsub,
    .scalar_read = binary::ScalarRead::Download,
    .fallback_failure = binary::GatherFailure::Unchanged,
    .like_host_failure = binary::GatherFailure::Unchanged,
};

// IEEE subtraction; a real minus a complex element negates the imaginary part (0 becomes -0).
struct Kernel {
    static constexpr bool kKeepSingle = false;
    static constexpr bool kSwap = false;
    static double rr(double a, double b) { return a - b; }
    static Complex cr(Complex a, double b) { return {a.real() - b, a.imag()}; }
    static Complex rc(double a, Complex b) { return {a - b.real(), -b.imag()}; }
    static Complex cc(Complex a, Complex b) { return {a.real() - b.real(), a.imag() - b.imag()}; }
};

BuiltinResult minus_builtin(std::vector<Value> args) {
    return binary::arithmetic_frame<Kernel>(kErrors, kRules, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Element-wise subtraction with MATLAB-compatible implicit expansion.",
    .category = "math/elementwise",
    .keywords = "minus,element-wise subtraction,gpu,-",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = minus_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::minus
