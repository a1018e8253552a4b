// ldivide: elementwise quotient B ./ A with implicit expansion and the 'like' option.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::ldivide {

namespace {

namespace binary = common::binary;

// The operands arrive in call order, A then B, while the quotient wanted is B over A. This flag,
// .swap in the device rules and DivideKernel<true> each set that order for their own route, so the
// three must agree: ldivide(2, 10) is 5 on all of them, not 0.2.
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    return binary::fusion_infix(in, "/", true);
}

// The codes, messages and identifiers are parallel lists: position 0 is the invalid argument, then
// invalid input, size mismatch and internal error. An entry moved in one list has to move in the
// others.
constexpr binary::ArithmeticText kText{
    .name = "ldivide",
    .form = "C = ldivide(A, B)",
    .like_form = "C = ldivide(A, B, \"like\", prototype)",
    .a = "Left divisor operand.",
    .b = "Right dividend operand.",
    .result = "Elementwise left quotient result.",
    .codes = {"MX.LDIVIDE.INVALID_ARGUMENT", "MX.LDIVIDE.INVALID_INPUT", "MX.LDIVIDE.SIZE_MISMATCH",
              "MX.LDIVIDE.INTERNAL"},
    .messages = {"ldivide: invalid argument", "ldivide: invalid input",
                 "ldivide: array sizes are not compatible for broadcasting", "ldivide: internal error"},
    .identifiers = {"Marvex:ldivide:InvalidArgument", "Marvex:ldivide:InvalidInput", "Marvex:ldivide:SizeMismatch",
                    "Marvex:ldivide:Internal"},
    .hooks = binary::kDivideHooks,
    .gpu_notes =
        "Uses elem_div for B./A when shapes match, scalar_div for tensor ./ scalar cases (B ./ a), and scalar_rdiv for "
        "scalar ./ tensor cases (b ./ A); implicit expansion or unsupported operand kinds fall back to the CPU before "
        "'like' prototypes are honoured.",
    .fusion_notes = "Fusion emits a plain quotient; providers can override with specialised kernels when desirable.",
    .emitter = emit,
};
using Records = binary::ArithmeticRecords<kText>;
// A reference and not a copy, so the frame and the published signature draw on the same error
// table.
constexpr const BuiltinErrors& kErrors = Records::errors;

// Left and right name the sides of the quotient B ./ A, not the argument positions. With a scalar
// A and a tensor B the scalar is the divisor on the right, which needs scalar_div; a scalar B over
// a tensor A needs scalar_rdiv. Exchanging the two hooks would return reciprocals.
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

constexpr binary::KernelLoops kLoops = binary::kernel_loops<Kernel>();

// The arguments are passed on in call order. Reordering them here as well would undo the swap
// carried by the rules and the kernel.
BuiltinResult ldivide_builtin(BuiltinArgs args) {
    return binary::arithmetic_frame(kErrors, kRules, kLoops, std::move(args));
}

const BuiltinRegistration kRegistration({
    .name = kText.name,
    .summary = "Compute element-wise left division (B ./ A).",
    .category = "math/elementwise",
    .keywords = "ldivide,element-wise left division,gpu,.\\",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = ldivide_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &Records::signature,
    .gpu = &Records::gpu,
    .fusion = &Records::fusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::ldivide
