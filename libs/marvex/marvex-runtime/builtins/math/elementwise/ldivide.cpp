// ldivide: elementwise quotient B ./ A with implicit expansion and the 'like' option.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::ldivide {

namespace {

namespace binary = common::binary;

constexpr std::string_view kName = "ldivide";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left divisor operand.", .kind = ParamKind::Any},
    {.name = "B", .description = "Right dividend operand.", .kind = ParamKind::Any},
};
constexpr ParamDoc kLikeInputs[] = {
    kInputs[0],
    kInputs[1],
    {.name = "like", .description = "Literal string \"like\".", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Output class/device prototype.", .kind = ParamKind::Prototype},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "C", .description = "Elementwise left quotient result.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "C = ldivide(A, B)", .inputs = kInputs, .outputs = kOutputs},
    {.form = "C = ldivide(A, B, \"like\", prototype)", .inputs = kLikeInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.LDIVIDE.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "ldivide: invalid argument",
     "Marvex:ldivide:InvalidArgument"},
    {"MX.LDIVIDE.INVALID_INPUT", "Operands or prototypes cannot be converted into supported numeric/logical forms.",
     "ldivide: invalid input", "Marvex:ldivide:InvalidInput"},
    {"MX.LDIVIDE.SIZE_MISMATCH", "Operands are not broadcast-compatible.",
     "ldivide: array sizes are not compatible for broadcasting", "Marvex:ldivide:SizeMismatch"},
    {"MX.LDIVIDE.INTERNAL", "Provider interaction, gather/upload, or internal tensor construction failed.",
     "ldivide: internal error", "Marvex:ldivide:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_div", .commutative = false},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_div"},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_rdiv"},
};
constexpr GpuOpSpec kGpuSpec{
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses elem_div for B./A when shapes match, scalar_div for tensor ./ scalar cases (B ./ a), and scalar_rdiv for "
             "scalar ./ tensor cases (b ./ A); implicit expansion or unsupported operand kinds fall back to the CPU before "
             "'like' prototypes are honoured.",
    .marks = {0, 0, 0, 0, 1},
};
qv::Result<std::string, std::string> emit(std::span<const std::string> in) { return binary::fusion_infix(in, "/", true); }
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion emits a plain quotient; providers can override with specialised kernels when desirable.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, emit},
};

constexpr binary::DeviceRules kRules{
    .elem = &binary::AccelProvider::elem_div,
    .scalar_left = &binary::AccelProvider::scalar_rdiv,
    .scalar_right = &binary::AccelProvider::scalar_div,
    .swap = true,
    .scalar_read_failure = binary::GatherFailure::Wrap,
    .like_host_failure = binary::GatherFailure::Wrap,
};

// B ./ A: the divisor is the first argument.
using Kernel = binary::DivideKernel<true>;

BuiltinResult ldivide_builtin(std::vector<Value> args) {
    return binary::arithmetic_frame<Kernel>(kErrors, kRules, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute element-wise left division (B ./ A).",
    .category = "math/elementwise",
    .keywords = "ldivide,element-wise left division,gpu,.\\",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = ldivide_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::ldivide
