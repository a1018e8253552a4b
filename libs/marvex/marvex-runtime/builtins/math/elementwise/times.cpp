// times: elementwise product with implicit expansion and the 'like' option.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::times {

namespace {

namespace binary = common::binary;
using binary::Complex;

constexpr std::string_view kName = "times";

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
    {.name = "C", .description = "Elementwise product result.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "C = times(A, B)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "C = times(A, B, \"like\", prototype)", .inputs = kLikeInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.TIMES.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "times: invalid argument",
     "Marvex:times:InvalidArgument"},
    {"MX.TIMES.INVALID_INPUT", "Operands or prototypes cannot be converted into supported numeric/logical forms.",
     "times: invalid input", "Marvex:times:InvalidInput"},
    {"MX.TIMES.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "times: array sizes are not compatible for broadcasting", "Marvex:times:SizeMismatch"},
    {"MX.TIMES.INTERNAL", "Provider interaction, gather/upload, or internal tensor construction failed.",
     "times: internal error", "Marvex:times:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_mul", .commutative = true},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_mul"},
};
constexpr GpuOpSpec kGpuSpec{
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses elem_mul for shape-compatible gpuArrays and scalar_mul when one operand is a scalar; falls back to host "
             "execution for implicit expansion or unsupported operand kinds.",
    .marks = {0, 0, 0, 0, 1},
};
qv::Result<std::string, std::string> emit(std::span<const std::string> in) { return binary::fusion_infix(in, "*", false); }
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion emits a plain product; providers can override with specialised kernels when desirable.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit},
};

constexpr binary::DeviceRules kRules{
    .elem = &binary::AccelProvider::elem_mul,
    .scalar_left = &binary::AccelProvider::scalar_mul,
    .scalar_right = &binary::AccelProvider::scalar_mul,
};

// A real operand scales each part of a complex one; two single arrays keep single.
struct Kernel {
    static constexpr bool kKeepSingle = true;
    static constexpr bool kSwap = false;
    static double rr(double a, double b) { return a * b; }
    static Complex cr(Complex a, double b) { return {b * a.real(), a.imag() * b}; }
    static Complex rc(double a, Complex b) { return {a * b.real(), b.imag() * a}; }
    static Complex cc(Complex a, Complex b) {
        return {a.real() * b.real() - a.imag() * b.imag(), a.imag() * b.real() + a.real() * b.imag()};
    }
};

BuiltinResult times_builtin(std::vector<Value> args) {
    return binary::arithmetic_frame<Kernel>(kErrors, kRules, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Multiply arrays element-wise with MATLAB-compatible implicit expansion.",
    .category = "math/elementwise",
    .keywords = "times,element-wise multiply,gpu,.*",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = times_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::times
