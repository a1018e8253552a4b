// log: natural logarithm; one negative element makes the whole result complex.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/libm_entries.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/logarithm.hpp"

namespace marvex_runtime::builtins::math::elementwise::log {

namespace {

namespace unary = common::unary;
using unary::Complex;

constexpr ErrorRow kRows[] = {
    {"MX.LOG.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "log: invalid input", "Marvex:log:InvalidInput"},
    {"MX.LOG.INTERNAL", "Internal tensor construction or provider interaction failed.", "log: internal error",
     "Marvex:log:Internal"},
};

// The call has the same text for each scalar type, since no typed constant appears in it, so the
// type is not consulted.
unary::EmitResult log_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    (void)scalar_type;
    return unary::emit_call(in, "log");
}

constexpr unary::UnaryText kText{
    .name = "log",
    .summary = "Natural logarithm of scalars, vectors, matrices, or N-D tensors.",
    .keywords = "log,natural logarithm,elementwise,gpu,complex",
    .form = "Y = log(X)",
    .output = "Elementwise natural-log result.",
    .rows = kRows,
    .hook = "unary_log",
    .gpu_notes =
        "Providers may execute log directly on device buffers; runtimes gather to host when complex outputs are "
        "required or the hook is unavailable.",
    .fusion_notes = "Fusion planner emits WGSL `log` calls; providers can override with fused kernels when available.",
    .emitter = log_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// Real data first takes the plain libm::log route, and elements matching below_zero switch the
// result to complex through natural_element. The input [1, -1] therefore gives [0, 0 + 3.1416i],
// with both elements stored as complex. Zero is not below zero and stays real as -Inf. NaN does
// not promote either, unlike in log10 and log2, which test with below_zero_or_nan; exchanging the
// predicates would change the class of results that contain NaN.
constexpr unary::UnaryRules kRules = unary::prefixed_rules(
    &unary::AccelProvider::unary_log,
    unary::promoting_real_map<libm::log, logarithm::natural_element, logarithm::below_zero, false,
                              unary::Report::Prefixed>,
    logarithm::complex_scalar<logarithm::natural>,
    unary::complex_map<logarithm::natural, true, unary::Report::Prefixed>, unary::MinCheck::SignBit);

// The frame receives the whole behaviour through kRules, so a change to promotion or to the
// complex formula belongs there and not in this function.
BuiltinResult log_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, log_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::log
