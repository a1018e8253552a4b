// single: rounding to single precision (ties to even); real arrays carry the single tag.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/casts.hpp"

namespace marvex_runtime::builtins::math::elementwise::single {

namespace {

namespace unary = common::unary;

// Unlike the rows of uint8 and uint16, these include one for GPU output, used when a "like"
// prototype asks for a device result and no compatible provider is active.
constexpr ErrorRow kRows[] = {
    {"MX.SINGLE.INVALID_ARGUMENT", "Optional arguments are malformed or unsupported.", "single: invalid argument",
     "Marvex:single:InvalidArgument"},
    {"MX.SINGLE.INVALID_INPUT", "Input value or prototype cannot be converted to single.", "single: invalid input",
     "Marvex:single:InvalidInput"},
    {"MX.SINGLE.GPU_UNSUPPORTED", "GPU output via \"like\" is requested but no compatible provider is active.",
     "single: gpu output not supported", "Marvex:single:GpuUnsupported"},
    {"MX.SINGLE.INTERNAL", "Internal conversion, gather, or provider upload failed.", "single: internal error",
     "Marvex:single:Internal"},
};

// f32 kernels take the operand as it is; f64 kernels round it through f32.
unary::EmitResult single_fusion_kernel(std::span<const std::string> in, uint8_t scalar_type) {
    // A missing operand makes QV_TRY return the error at once, before the scalar type is looked
    // at.
    const std::string x = QV_TRY(unary::first_operand(in));
    if (scalar_type == unary::kF32) return x;
    // The inner cast does the rounding and the outer one restores the kernel's type: 0.1 becomes
    // about 0.10000000149, still held as an f64.
    if (scalar_type == unary::kF64) return "f64(f32(" + x + "))";
    // Any other scalar type is refused, so no kernel text is produced for a type this cast does
    // not cover.
    return qv::fail(unary::unsupported_scalar_type(scalar_type));
}

constexpr unary::UnaryText kText{
    .name = "single",
    .summary = "Convert values to single-precision (`float32`) representation.",
    .keywords = "single,float32,cast,gpu",
    .form = "Y = single(X)",
    .like_form = "Y = single(X, \"like\", prototype)",
    .input = "Input scalar/array value to convert.",
    .output = "Single-precision output value.",
    .rows = kRows,
    .hook = "unary_single",
    .gpu_notes =
        "Casts tensors to float32. Providers may implement `unary_single`; otherwise the runtime gathers, converts, "
        "and re-uploads to keep gpuArray results resident.",
    .fusion_notes = "Fusion emits a cast via `f32` then widens back to the WGSL scalar type when necessary.",
    .emitter = single_fusion_kernel,
};
using Records = unary::UnaryRecords<kText>;

// The cast is described as data and carried out by the shared float_cast, so conversion rules
// belong there and not in this builtin.
constexpr casts::FloatCast kCast{.single = true, .log_target = "marvex_runtime::builtins::math::elementwise::single"};

// This goes to the cast frame and not to unary_frame, so there is no UnaryRules table here. The
// arguments are moved and must not be used afterwards.
BuiltinResult single_builtin(BuiltinArgs args) {
    return casts::float_cast(Records::errors, kCast, std::move(args));
}

// The third argument is true here, as for uint8 and uint16, while real, sign and sqrt leave it at
// its default.
const unary::UnaryRegistration kRegistration(Records{}, single_builtin, true);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::single
