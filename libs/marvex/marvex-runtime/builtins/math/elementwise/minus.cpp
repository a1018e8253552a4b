// minus: elementwise difference with implicit expansion and the 'like' option.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::minus {

namespace {

namespace binary = common::binary;
using binary::Complex;

// Subtraction depends on operand order (5 - 2 is 3, 2 - 5 is -3), so elem_sub is marked
// non-commutative and the scalar case needs two hooks where plus gets by with one.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_sub", .commutative = false},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_sub"},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_rsub"},
};

qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    return binary::fusion_infix(in, "-", false);
}

// The codes, messages and identifiers are parallel lists: invalid argument, invalid input, size
// mismatch, internal. A change of order in one has to be made in all three, or an error pairs a
// code with another error's text.
constexpr binary::ArithmeticText kText{
    .name = "minus",
    .form = "C = minus(A, B)",
    .like_form = "C = minus(A, B, \"like\", prototype)",
    .a = "Left numeric/logical operand.",
    .b = "Right numeric/logical operand.",
    .result = "Elementwise difference result.",
    .codes = {"MX.MINUS.INVALID_ARGUMENT", "MX.MINUS.INVALID_INPUT", "MX.MINUS.SIZE_MISMATCH", "MX.MINUS.INTERNAL"},
    .messages = {"minus: invalid argument", "minus: invalid input",
                 "minus: array sizes are not compatible for broadcasting", "minus: internal error"},
    .identifiers = {"Marvex:minus:InvalidArgument", "Marvex:minus:InvalidInput", "Marvex:minus:SizeMismatch",
                    "Marvex:minus:Internal"},
    .hooks = kHooks,
    .gpu_notes =
        "Uses elem_sub for equal-shape gpuArrays and specialised scalar_sub / scalar_rsub hooks for scalar broadcast "
        "cases; unsupported shapes fall back to host execution.",
    .fusion_notes =
        "Fusion emits a straightforward difference; providers can override with specialised kernels when desirable.",
    .emitter = emit,
};
using Records = binary::ArithmeticRecords<kText>;
// Refers to the table that Records derives from kText, so the registration and the runtime errors
// draw on the same strings.
constexpr const BuiltinErrors& kErrors = Records::errors;

// The two scalar entries are not interchangeable. Swapping scalar_sub and scalar_rsub would flip
// the sign of each result that has a scalar operand.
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
    // Plain IEEE arithmetic with no clamping: Inf - Inf gives NaN.
    static double rr(double a, double b) { return a - b; }
    static Complex cr(Complex a, double b) { return {a.real() - b, a.imag()}; }
    // Negating directly differs from widening a to (a, 0) and calling cc, because 0 - 0 is +0
    // while -(0) is -0. So 1 - (3 + 0i) gives -2 - 0i, whose atan2 angle is -pi rather than pi.
    static Complex rc(double a, Complex b) { return {a - b.real(), -b.imag()}; }
    static Complex cc(Complex a, Complex b) { return {a.real() - b.real(), a.imag() - b.imag()}; }
};

// Built at compile time from the four pairings in Kernel, so a change to the arithmetic there
// reaches the host loops without further edits.
constexpr binary::KernelLoops kLoops = binary::kernel_loops<Kernel>();

// Makes no checks of its own. The argument list is moved into the shared frame, which gets
// everything specific to subtraction through kErrors, kRules and kLoops.
BuiltinResult minus_builtin(BuiltinArgs args) {
    return binary::arithmetic_frame(kErrors, kRules, kLoops, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kText.name,
    .summary = "Element-wise subtraction with MATLAB-compatible implicit expansion.",
    .category = "math/elementwise",
    .keywords = "minus,element-wise subtraction,gpu,-",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = minus_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &Records::signature,
    .gpu = &Records::gpu,
    .fusion = &Records::fusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::minus
