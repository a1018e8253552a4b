// plus: elementwise sum with implicit expansion and the 'like' option.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::plus {

namespace {

namespace binary = common::binary;
using binary::Complex;

// A sum does not depend on operand order, so elem_add is marked commutative and one scalar_add
// hook covers a scalar on either side.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_add", .commutative = true},
    {.kind = marvex_builtins::ProviderHookKind::Custom, .name = "scalar_add"},
};

// Gives the fused form of the same sum that Kernel computes on the host; the operator here and the
// arithmetic there have to stay in step.
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    return binary::fusion_infix(in, "+", false);
}

// Position matters in codes, messages and identifiers: the same index in each of the three lists
// describes the same error.
constexpr binary::ArithmeticText kText{
    .name = "plus",
    .form = "C = plus(A, B)",
    .like_form = "C = plus(A, B, \"like\", prototype)",
    .a = "Left numeric/logical operand.",
    .b = "Right numeric/logical operand.",
    .result = "Elementwise sum result.",
    .codes = {"MX.PLUS.INVALID_ARGUMENT", "MX.PLUS.INVALID_INPUT", "MX.PLUS.SIZE_MISMATCH", "MX.PLUS.INTERNAL"},
    .messages = {"plus: invalid argument", "plus: invalid input",
                 "plus: array sizes are not compatible for broadcasting", "plus: internal error"},
    .identifiers = {"Marvex:plus:InvalidArgument", "Marvex:plus:InvalidInput", "Marvex:plus:SizeMismatch",
                    "Marvex:plus:Internal"},
    .hooks = kHooks,
    .gpu_notes =
        "Uses elem_add for shape-compatible gpuArrays and scalar_add when one operand is a scalar; falls back "
        "to host execution for implicit expansion or unsupported operand kinds.",
    .fusion_notes = "Fusion emits a plain sum; providers can override with specialised kernels when desirable.",
    .emitter = emit,
};
using Records = binary::ArithmeticRecords<kText>;
// An alias, not a copy: the rows come from kText by way of Records.
constexpr const BuiltinErrors& kErrors = Records::errors;

// Both scalar entries name scalar_add because 2 + x equals x + 2. The fields not listed keep the
// defaults of DeviceRules, whereas minus overrides several of them.
constexpr binary::DeviceRules kRules{
    .elem = &binary::AccelProvider::elem_add,
    .scalar_left = &binary::AccelProvider::scalar_add,
    .scalar_right = &binary::AccelProvider::scalar_add,
};

struct Kernel {
    static constexpr bool kKeepSingle = false;
    static constexpr bool kSwap = false;
    // Follows IEEE rules, so Inf + (-Inf) is NaN and an overflowing sum becomes Inf.
    static double rr(double a, double b) { return a + b; }
    // The imaginary part is passed through rather than added to 0, which preserves a negative
    // zero: -0 + 0 would be +0. So (1 - 0i) + 2 stays 3 - 0i.
    static Complex cr(Complex a, double b) { return {a.real() + b, a.imag()}; }
    // Mirrors cr with the real operand on the left; here too the imaginary part keeps the sign of
    // its zero.
    static Complex rc(double a, Complex b) { return {a + b.real(), b.imag()}; }
    static Complex cc(Complex a, Complex b) { return {a.real() + b.real(), a.imag() + b.imag()}; }
};

// The host loops are generated from Kernel at compile time; the frame is handed this table and
// never names Kernel itself.
constexpr binary::KernelLoops kLoops = binary::kernel_loops<Kernel>();

// Only wires the tables together. The arguments are moved, so args must not be read after the
// call.
BuiltinResult plus_builtin(BuiltinArgs args) {
    return binary::arithmetic_frame(kErrors, kRules, kLoops, std::move(args));
}

// A namespace-scope object, so its constructor runs during static initialisation. It holds
// pointers to the static members of Records.
const BuiltinRegistration kRegistration({
    .name = kText.name,
    .summary = "Compute element-wise addition.",
    .category = "math/elementwise",
    .keywords = "plus,element-wise addition,gpu,+",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = plus_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &Records::signature,
    .gpu = &Records::gpu,
    .fusion = &Records::fusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::plus
