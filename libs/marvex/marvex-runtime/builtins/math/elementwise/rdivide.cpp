// rdivide: elementwise quotient A ./ B with implicit expansion and the 'like' option.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_binary.hpp"

namespace marvex_runtime::builtins::math::elementwise::rdivide {

namespace {

namespace binary = common::binary;

// Describes the same quotient as Kernel in fused form, dividend first; the two have to agree.
qv::Result<std::string, std::string> emit(std::span<const std::string> in) {
    return binary::fusion_infix(in, "/", false);
}

// The hook list is the shared binary::kDivideHooks rather than a local table, so a change there
// affects more than this builtin's text. The three error lists correspond by position.
constexpr binary::ArithmeticText kText{
    .name = "rdivide",
    .form = "C = rdivide(A, B)",
    .like_form = "C = rdivide(A, B, \"like\", prototype)",
    .a = "Dividend operand.",
    .b = "Divisor operand.",
    .result = "Elementwise quotient result.",
    .codes = {"MX.RDIVIDE.INVALID_ARGUMENT", "MX.RDIVIDE.INVALID_INPUT", "MX.RDIVIDE.SIZE_MISMATCH",
              "MX.RDIVIDE.INTERNAL"},
    .messages = {"rdivide: invalid argument", "rdivide: invalid input",
                 "rdivide: array sizes are not compatible for broadcasting", "rdivide: internal error"},
    .identifiers = {"Marvex:rdivide:InvalidArgument", "Marvex:rdivide:InvalidInput", "Marvex:rdivide:SizeMismatch",
                    "Marvex:rdivide:Internal"},
    .hooks = binary::kDivideHooks,
    .gpu_notes =
        "Uses elem_div when shapes match, scalar_div for tensor ./ scalar, and scalar_rdiv for scalar ./ tensor; "
        "implicit expansion or unsupported operand kinds fall back to the CPU before 'like' prototypes are honoured.",
    .fusion_notes = "Fusion emits a plain quotient; providers can override with specialised kernels when desirable.",
    .emitter = emit,
};
using Records = binary::ArithmeticRecords<kText>;
// Bound to the rows built from kText, so the error texts are edited there and not here.
constexpr const BuiltinErrors& kErrors = Records::errors;

// scalar_div serves tensor ./ scalar and scalar_rdiv serves scalar ./ tensor. Swapping them would
// return reciprocals: 6 ./ 2 is 3, 2 ./ 6 is about 0.333. Failures of the scalar read and of the
// 'like' step on the host use Wrap, where minus sets Unchanged for the latter.
constexpr binary::DeviceRules kRules{
    .elem = &binary::AccelProvider::elem_div,
    .scalar_left = &binary::AccelProvider::scalar_div,
    .scalar_right = &binary::AccelProvider::scalar_rdiv,
    .read_right_first = true,
    .scalar_read_failure = binary::GatherFailure::Wrap,
    .like_host_failure = binary::GatherFailure::Wrap,
};

// A ./ B; complex quotients by scaled division.
using Kernel = binary::DivideKernel<false>;

// The loops come from the shared DivideKernel, so a change to the arithmetic belongs in that
// template and not in this builtin.
constexpr binary::KernelLoops kLoops = binary::kernel_loops<Kernel>();

// Hands the moved arguments to the same frame as plus and minus; only the tables passed along make
// it a division.
BuiltinResult rdivide_builtin(BuiltinArgs args) {
    return binary::arithmetic_frame(kErrors, kRules, kLoops, std::move(args));
}

// Constructed during static initialisation. The signature, gpu and fusion entries are pointers
// into Records, so they follow any edit to kText.
const BuiltinRegistration kRegistration({
    .name = kText.name,
    .summary = "Element-wise division with MATLAB-compatible implicit expansion.",
    .category = "math/elementwise",
    .keywords = "rdivide,element-wise division,gpu,./",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = binary::binary_result_type,
    .implementation = rdivide_builtin,
    .accel_tags = {AccelTag::Elementwise},
    .signature = &Records::signature,
    .gpu = &Records::gpu,
    .fusion = &Records::fusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::rdivide
