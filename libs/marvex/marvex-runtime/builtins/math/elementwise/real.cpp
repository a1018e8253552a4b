// real: the real part; real data returned as it is.
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"

namespace marvex_runtime::builtins::math::elementwise::real {

namespace {

namespace unary = common::unary;
using unary::Complex;

// The rows go through kText into Records, and real_builtin hands Records::errors to the shared
// frame, so the wording and identifiers of real's errors are set here.
constexpr ErrorRow kRows[] = {
    {"MX.REAL.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "real: invalid input", "Marvex:real:InvalidInput"},
    {"MX.REAL.INTERNAL", "Internal tensor conversion/allocation/provider interaction failed.", "real: internal error",
     "Marvex:real:Internal"},
};

// Both complex rules take this as a template argument, so scalars and arrays drop the imaginary
// part alike: 3-4i gives 3, and 2+NaNi gives 2, since the imaginary part is not looked at.
double real_part(Complex z) {
    return z.real();
}

// UnaryRecords takes kText as a template argument, so it must stay a compile-time constant, as
// must what it refers to.
constexpr unary::UnaryText kText{
    .name = "real",
    .summary = "Extract the real part of scalars, vectors, matrices, or N-D tensors.",
    .keywords = "real,real part,complex,elementwise,gpu",
    .form = "Y = real(X)",
    .output = "Real component of X.",
    .rows = kRows,
    .hook = "unary_real",
    .gpu_notes =
        "Providers may execute real in-place via unary_real; the runtime gathers to the host when the hook is absent "
        "or when host-only conversions (e.g. complex tensors) are required.",
    .fusion_notes =
        "Fusion kernels treat real as an identity transform for real tensors; providers can override via fused "
        "pipelines when advantageous.",
    .emitter = unary::emit_parenthesised,
};
using Records = unary::UnaryRecords<kText>;

// Real arrays go through collapse_tensor with no element function, since there is nothing to
// compute.
constexpr unary::UnaryRules kRules{
    .hook = &unary::AccelProvider::unary_real,
    .real = unary::collapse_tensor,
    .complex_scalar = unary::complex_to_real_scalar<real_part>,
    .complex_array = unary::complex_to_real_map<real_part>,
    .unsupported_suffix = "; expected numeric, logical, or char input",
};

BuiltinResult real_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

// Nothing refers to this object by name; constructing it during static initialisation is what ties
// the records to real_builtin.
const unary::UnaryRegistration kRegistration(Records{}, real_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::real
