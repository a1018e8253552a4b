// sqrt: principal square root; one negative element makes the whole result complex.
#include <immintrin.h>

#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/math/elementwise/logarithm.hpp"

namespace marvex_runtime::builtins::math::elementwise::sqrt {

namespace {

namespace unary = common::unary;
using unary::Complex;

// The rows reach both unary_frame and sqrt_real as the BuiltinErrors built by Records, so a
// failure in either is reported in the same terms.
constexpr ErrorRow kRows[] = {
    {"MX.SQRT.INVALID_INPUT", "Input cannot be interpreted as numeric, logical, char, or complex data.",
     "sqrt: invalid input", "Marvex:sqrt:InvalidInput"},
    {"MX.SQRT.INTERNAL", "Internal tensor construction or provider interaction failed.", "sqrt: internal error",
     "Marvex:sqrt:Internal"},
};

// The scalar type has no effect, as the WGSL sqrt call is written the same way for each float
// width.
unary::EmitResult sqrt_fusion_emit(std::span<const std::string> in, uint8_t scalar_type) {
    (void)scalar_type;
    return unary::emit_call(in, "sqrt");
}

constexpr unary::UnaryText kText{
    .name = "sqrt",
    .summary = "Compute principal square roots element-wise across array inputs.",
    .keywords = "sqrt,square root,elementwise,gpu,complex",
    .form = "Y = sqrt(X)",
    .output = "Elementwise square-root result.",
    .rows = kRows,
    .hook = "unary_sqrt",
    .gpu_notes =
        "Providers execute sqrt directly on device buffers when inputs are non-negative; runtime gathers "
        "to host when complex promotion is required.",
    .fusion_notes = "Fusion planner emits WGSL sqrt calls; providers may replace them with fused elementwise kernels.",
    .emitter = sqrt_fusion_emit,
};
using Records = unary::UnaryRecords<kText>;

// The correctly rounded square root, two at a time, or four with the wider unit.
void sqrt_run(const double* x, double* out, size_t n) {
    // With n=5 the first loop handles elements 0-1 and 2-3 and the second takes element 4. Testing
    // i + 2 <= n keeps the load inside the array, and the unaligned load and store ask nothing of
    // the pointers.
    size_t i = 0;
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, _mm_sqrt_pd(_mm_loadu_pd(x + i)));
    for (; i < n; ++i) out[i] = std::sqrt(x[i]);
}
#if MARVEX_HAS_AVX2_CLONES
// The function below uses 256-bit instructions, so it may be called only after
// common::simd::wide() has returned true, as sqrt_real does.
MARVEX_AVX2_BEGIN
void sqrt_run_wide(const double* x, double* out, size_t n) {
    // With n=7 one step takes elements 0-3 and the scalar loop takes 4-6. Vector and scalar square
    // roots are both correctly rounded, so an element's value does not depend on which loop
    // reached it.
    size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, _mm256_sqrt_pd(_mm256_loadu_pd(x + i)));
    for (; i < n; ++i) out[i] = std::sqrt(x[i]);
}
MARVEX_AVX2_END
#endif

// Non-negative (or NaN) elements.
BuiltinResult sqrt_real(const BuiltinErrors& e, Tensor t) {
    const size_t n = t.data.size();
    // The buffer starts uninitialised, so the chosen run must write all n elements; both do,
    // through their scalar tails.
    auto out = marvex_builtins::CowVec<double>::uninit(n);
#if MARVEX_HAS_AVX2_CLONES
    if (common::simd::wide()) {
        sqrt_run_wide(t.data.data(), out.mut_data(), n);
    } else {
        sqrt_run(t.data.data(), out.mut_data(), n);
    }
#else
    sqrt_run(t.data.data(), out.mut_data(), n);
#endif
    return unary::real_result(e, unary::Report::Prefixed, std::move(out), std::move(t.shape));
}
// Gives the complex form of one real element: -9 becomes 0+3i and 4 becomes 2+0i. A NaN fails the
// comparison and lands in the real part.
Complex sqrt_element(double x) {
    if (x < 0) return {0.0, std::sqrt(-x)};
    return {std::sqrt(x), 0.0};
}
// A zero imaginary part of either sign takes the real rule; otherwise the half-angle formulas.
Complex sqrt_complex(Complex z) {
    const double a = z.real();
    const double b = z.imag();
    // Comparing with 0 also catches -0.0, so -4-0i gives 0+2i and not 0-2i.
    if (b == 0) return a < 0 ? Complex(0.0, std::sqrt(-a)) : Complex(std::sqrt(a), 0.0);
    // hypot avoids overflow in the squares. For 3+4i, r=5, m=sqrt(1)=1 and the real part is
    // sqrt(4)=2, giving 2+1i; for 3-4i the sign of b turns it into 2-1i.
    const double r = std::hypot(a, b);
    if (r == 0) return {0.0, 0.0};
    const double m = std::sqrt((r - a) * 0.5);
    return {std::sqrt((a + r) * 0.5), b >= 0 ? m : -m};
}

// The promoting map joins the two real paths: sqrt_real serves arrays with no negative element,
// and sqrt_element serves the whole array once below_zero finds one, so [4, -9] becomes [2+0i,
// 0+3i].
constexpr unary::UnaryRules kRules = unary::prefixed_rules(
    &unary::AccelProvider::unary_sqrt,
    unary::promoting_map<sqrt_real, sqrt_element, logarithm::below_zero, false, unary::Report::Prefixed>,
    logarithm::complex_scalar<sqrt_complex>, unary::complex_map<sqrt_complex, true, unary::Report::Prefixed>,
    unary::MinCheck::Below0);

BuiltinResult sqrt_builtin(BuiltinArgs args) {
    return unary::unary_frame(Records::errors, kRules, std::move(args));
}

const unary::UnaryRegistration kRegistration(Records{}, sqrt_builtin);

}  // namespace

}  // namespace marvex_runtime::builtins::math::elementwise::sqrt
