// times: elementwise product with implicit expansion and the 'like' option.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::times {

namespace {

namespace binary = common::binary;
using binary::Complex;

// The two names match the provider methods that kRules points to, so a change of method there
// needs a change here too.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_mul", .commutative = true},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_mul"},
};

// The product is emitted as an infix expression, with the operand handling left to fusion_infix.
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    return binary::fusion_infix(in, "*", false);
}

// The codes, messages and identifiers are parallel lists in the order argument, input, size
// mismatch, internal. Entry i of each describes the same error, so they must be reordered
// together.
constexpr binary::ArithmeticText kText{
    .name = "times",
    .form = "C = times(A, B)",
    .like_form = "C = times(A, B, \"like\", prototype)",
    .a = "Left numeric/logical operand.",
    .b = "Right numeric/logical operand.",
    .result = "Elementwise product result.",
    .codes = {"MX.TIMES.INVALID_ARGUMENT", "MX.TIMES.INVALID_INPUT", "MX.TIMES.SIZE_MISMATCH", "MX.TIMES.INTERNAL"},
    .messages = {"times: invalid argument", "times: invalid input",
                 "times: array sizes are not compatible for broadcasting", "times: internal error"},
    .identifiers = {"Marvex:times:InvalidArgument", "Marvex:times:InvalidInput", "Marvex:times:SizeMismatch",
                    "Marvex:times:Internal"},
    .hooks = kHooks,
    .gpu_notes =
        "Uses elem_mul for shape-compatible gpuArrays and scalar_mul when one operand is a scalar; falls back to host "
        "execution for implicit expansion or unsupported operand kinds.",
    .fusion_notes = "Fusion emits a plain product; providers can override with specialised kernels when desirable.",
    .emitter = emit,
};
using Records = binary::ArithmeticRecords<kText>;
// This is a reference to the records' own errors, not a copy.
constexpr const BuiltinErrors& kErrors = Records::errors;

// Multiplication commutes, so scalar_mul serves a scalar on either side; an operation such as
// subtraction would need two different entries.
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
    // Scaling the parts directly, without first widening b to b+0i, avoids products with a zero
    // that was never in the data. (Inf+1i)*2 gives Inf+2i, whereas the full complex formula would
    // add Inf*0 to the imaginary part and make it NaN.
    static Complex cr(Complex a, double b) { return {b * a.real(), a.imag() * b}; }
    // The mirror case of cr, with the real operand on the left.
    static Complex rc(double a, Complex b) { return {a * b.real(), b.imag() * a}; }
    static Complex cc(Complex a, Complex b) {
        // For (1+2i)*(3+4i) the real part is 3-8=-5 and the imaginary part is 6+4=10.
        return {a.real() * b.real() - a.imag() * b.imag(), a.imag() * b.real() + a.real() * b.imag()};
    }
};

// The loops are generated from Kernel at compile time, so its functions must remain static and its
// flags constant.
constexpr binary::KernelLoops kLoops = binary::kernel_loops<Kernel>();

// The frame gets three tables: kErrors for failures, kRules for the device methods and kLoops for
// the host arithmetic.
BuiltinResult times_builtin(BuiltinArgs args) {
    return binary::arithmetic_frame(kErrors, kRules, kLoops, std::move(args));
}

// Binary builtins fill in the registration field by field here, where the unary ones use
// UnaryRegistration. The signature, gpu and fusion entries are addresses of members of Records,
// which need static storage to stay valid after this constructor ends.
const BuiltinRegistration kRegistration({
    .name = kText.name,
    .summary = "Multiply arrays element-wise with MATLAB-compatible implicit expansion.",
    .category = "math/elementwise",
    .keywords = "times,element-wise multiply,gpu,.*",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = times_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &Records::signature,
    .gpu = &Records::gpu,
    .fusion = &Records::fusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::times
