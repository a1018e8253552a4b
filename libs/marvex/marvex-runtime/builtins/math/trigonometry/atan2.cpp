// atan2: the four-quadrant inverse tangent atan2(Y, X) of real operands, with implicit expansion.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/binary_math.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::trigonometry::atan2 {

namespace {

namespace binary_math = common::binary_math;

// One constant feeds the error table, the GPU and fusion specs and the registration, so the name
// cannot drift apart between them.
constexpr std::string_view kName = "atan2";

constexpr ParamDoc kInputs[] = {
    {.name = "Y", .description = "Numerator operand.", .kind = ParamKind::Any},
    {.name = "X", .description = "Denominator operand.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "Z", .description = "Quadrant-aware inverse tangent result.", .kind = ParamKind::Array},
};
constexpr SignatureForm kForms[] = {
    {.form = "Z = atan2(Y, X)", .inputs = kInputs, .outputs = kOutputs},
};
// The same rows serve kSignature, which documents the errors, and kErrors, which the frame
// receives. Complex operands have a row of their own because kRules has only a real kernel.
constexpr ErrorRow kRows[] = {
    {"MX.ATAN2.INVALID_INPUT", "An input cannot be interpreted as supported numeric/logical/char data.",
     "atan2: invalid input", "Marvex:atan2:InvalidInput"},
    {"MX.ATAN2.COMPLEX_UNSUPPORTED", "At least one operand is complex.", "atan2: complex inputs are not supported",
     "Marvex:atan2:ComplexUnsupported"},
    {"MX.ATAN2.SIZE_MISMATCH", "Input operands are not broadcast-compatible.", "atan2: size mismatch",
     "Marvex:atan2:SizeMismatch"},
    {"MX.ATAN2.INTERNAL", "Internal gather/conversion/allocation/provider flow failed.", "atan2: internal error",
     "Marvex:atan2:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Shared by the GPU spec and the fusion template, so both declare the same precisions.
constexpr uint8_t kPrecisions[] = {0, 1};
// The hook is named here as text and in kRules as a member pointer. The compiler checks only the
// latter, so a renamed hook must be changed here by hand.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_atan2"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Providers can implement elem_atan2 to keep the computation on device; the runtime gathers operands to the "
        "host when the hook is unavailable or broadcasting is required.",
    .marks = {0, 0, 0, 0, 1},
};
// The operands have to arrive as y, then x; swapping them yields a different angle, not an error.
qv::Result<std::string, std::string> atan2_fusion_emit(std::span<const std::string> in) {
    return common::binary::fusion_call(in, "atan2");
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion emits WGSL atan2(y, x); providers may override via elem_atan2 for standalone execution.",
    .elementwise = marvex_builtins::FusionTemplate{kPrecisions, atan2_fusion_emit},
};

// The signs of both operands select the quadrant, which the quotient y / x cannot do: (1, -1)
// gives 2.3562 and (-1, 1) gives -0.7854, though both quotients are -1. A zero x needs no special
// case, as (1, 0) gives 1.5708.
double atan2_real(double y, double x) {
    return std::atan2(y, x);
}

// The device hook and the host function must keep the same operand order, y first, or results
// would depend on where the operation runs.
constexpr binary_math::BinaryMathRules kRules{
    .elem = &binary_math::AccelProvider::elem_atan2,
    .real = atan2_real,
};

// Conversion of the operands, their expansion and the choice of device or host are left to the
// frame; args is moved from here.
BuiltinResult atan2_builtin(BuiltinArgs args) {
    return binary_math::binary_math_frame(kErrors, kRules, std::move(args));
}

// atan2 fills in the registration itself, since the UnaryText and UnaryRegistration used by its
// neighbours describe one operand. The signature, gpu and fusion fields are pointers, so the
// objects they name must keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Quadrant-aware inverse tangent atan2(y, x).",
    .category = "math/trigonometry",
    .keywords = "atan2,inverse tangent,quadrant,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::binary::binary_result_type,
    .implementation = atan2_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::trigonometry::atan2
