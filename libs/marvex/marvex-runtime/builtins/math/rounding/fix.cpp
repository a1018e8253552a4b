// fix: rounds every element toward zero; a zero result is +0.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/rounding/rounding_frame.hpp"

namespace marvex_runtime::builtins::math::rounding::fix {

namespace {

namespace unary = common::unary;

// Truncation toward zero is set up for two routes: the shared rounding frame for ordinary calls,
// and an emitted WGSL expression for fused kernels. One text record, kText, is expanded at compile
// time into the descriptive records, and both the error table used by fix_builtin and the final
// registration come from that expansion.
constexpr ErrorRow kRows[] = {
    {"MX.FIX.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, or complex data.", "fix: invalid input",
     "Marvex:fix:InvalidInput"},
    {"MX.FIX.INTERNAL", "Internal tensor conversion or allocation failed.", "fix: internal error",
     "Marvex:fix:Internal"},
};

// select(trunc(x), 0, trunc(x) == 0): a zero truncation becomes +0.
unary::EmitResult fix_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    // QV_TRY leaves the function early with the error when there is no operand, so the text below
    // is built only from a real one.
    const std::string x = QV_TRY(unary::first_operand(in));
    const std::string zero = QV_TRY(unary::typed_literal("0.0", scalar_type));
    const std::string t = "trunc(" + x + ")";
    // WGSL select takes the value for false first and the value for true second. For x = -0.3 the
    // truncation is -0, which compares equal to zero, so the literal +0 is chosen.
    return "select(" + t + ", " + zero + ", " + t + " == " + zero + ")";
}

// This record is a template argument of UnaryRecords, so it has to stay a compile-time constant.
constexpr unary::UnaryText kText{
    .name = "fix",
    .summary = "Round values toward zero.",
    .keywords = "fix,truncate,rounding,toward zero,gpu",
    .form = "Y = fix(X)",
    .input = "Numeric, logical, or complex input array.",
    .output = "Rounded values toward zero.",
    .category = "math/rounding",
    .rows = kRows,
    .hook = "unary_fix",
    .gpu_notes =
        "Providers may implement unary_fix to keep fix on device; otherwise the runtime gathers to host and applies "
        "CPU truncation.",
    .fusion_notes =
        "Fusion planner emits WGSL truncation; providers can substitute custom kernels when unary_fix is available.",
    .emitter = fix_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// The documented form takes X alone, hence digits is off.
constexpr frame::RoundingRules kRules{
    .op = frame::Op::Fix,
    .hook = &marvex_builtins::AccelProvider::unary_fix,
    .digits = false,
};

BuiltinResult fix_builtin(BuiltinArgs args) {
    return frame::rounding_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, fix_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::rounding::fix
