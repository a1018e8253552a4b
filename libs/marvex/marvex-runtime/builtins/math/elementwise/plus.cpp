// plus: elementwise sum with implicit expansion and the 'like' option.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::plus {

namespace {

namespace binary = common::binary;
using binary::Complex;

constexpr std::string_view kName = "plus";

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
    {.name = "C", .description = "Elementwise sum result.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "C = plus(A, B)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "C = plus(A, B, \"like\", prototype)", .inputs = kLikeInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.PLUS.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "plus: invalid argument",
     "Marvex:plus:InvalidArgument"},
    {"MX.PLUS.INVALID_INPUT", "Operands or prototypes cannot be converted into supported numeric/logical forms.",
     "plus: invalid input", "Marvex:plus:InvalidInput"},
    {"MX.PLUS.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "plus: array sizes are not compatible for broadcasting", "Marvex:plus:SizeMismatch"},
    {"MX.PLUS.INTERNAL", "Provider interaction, gather/upload, or internal tensor construction failed.",
     "plus: internal error", "Marvex:plus:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_add", .commutative = true},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_add"},
};
constexpr GpuOpSpec kGpuSpec{
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses elem_add for shape-compatible gpuArrays and scalar_add when one operand is a scalar; falls back "
             "to host execution for implicit expansion or unsupported operand kinds.",
    .marks = {0, 0, 0, 0, 1},
};
qv::Result<std::string, std::string> emit(std::span<const std::string> in) { return binary::fusion_infix(in, "+", false); }
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion emits a plain sum; providers can override with specialised kernels when desirable.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit},
};

constexpr binary::DeviceRules kRules{
    .elem = &binary::AccelProvider::elem_add,
    .scalar_left = &binary::AccelProvider::scalar_add,
    .scalar_right = &binary::AccelProvider::scalar_add,
};

struct Kernel {
    static constexpr bool kKeepSingle = false;
    static constexpr bool kSwap = false;
    static double rr(double a, double b) { return a + b; }
    static Complex cr(Complex a, double b) { return {a.real() + b, a.imag()}; }
    static Complex rc(double a, Complex b) { return {a + b.real(), b.imag()}; }
    static Complex cc(Complex a, Complex b) { return {a.real() + b.real(), a.imag() + b.imag()}; }
};

BuiltinResult plus_builtin(std::vector<Value> args) {
    return binary::arithmetic_frame<Kernel>(kErrors, kRules, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute element-wise addition.",
    .category = "math/elementwise",
    .keywords = "plus,element-wise addition,gpu,+",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = plus_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::plus
