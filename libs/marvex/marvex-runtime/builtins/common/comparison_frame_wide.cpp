// The AVX-512 kernel of the comparison frame: eight doubles compared into a mask register at a time
// and 64 such results stored as 0/1 bytes in one write, through the same run walk as the other
// widths. A relation is served when it is one of the processor's compare predicates.
#include "marvex/marvex-runtime/builtins/common/comparison_predicates.hpp"

#if MARVEX_HAS_AVX2_CLONES
#include <immintrin.h>
#endif

namespace marvex_runtime::builtins::common {

#if MARVEX_HAS_AVX2_CLONES

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512dq")

namespace avx512 {

// The relation of compare predicate P; its run loops below replace the walk's element loops.
template <int P>
struct MaskRel {
    uint8_t operator()(double x, double y) const {
        return static_cast<uint8_t>(_mm512_cmp_pd_mask(_mm512_set1_pd(x), _mm512_set1_pd(y), P) & 1);
    }
};

// out[i] = P(x(i), y(i)) for i < n, where x and y load eight lanes from an index (all of them, or
// those of a mask with zeros elsewhere).
template <int P, class X, class Y>
inline void mask_run(X x, Y y, uint8_t* out, uint64_t n) {
    const __m512i ones = _mm512_set1_epi8(1);
    uint64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __mmask64 m = 0;
#pragma GCC unroll 8
        for (unsigned k = 0; k < 8; ++k) {
            const __mmask8 part = _mm512_cmp_pd_mask(x(i + 8 * k, __mmask8(0xFF)), y(i + 8 * k, __mmask8(0xFF)), P);
            m |= static_cast<__mmask64>(part) << (8 * k);
        }
        _mm512_storeu_si512(out + i, _mm512_maskz_mov_epi8(m, ones));
    }
    for (; i < n; i += 8) {
        const uint64_t left = n - i;
        const __mmask8 lanes = left >= 8 ? __mmask8(0xFF) : static_cast<__mmask8>((1u << left) - 1);
        const __mmask8 m = _mm512_mask_cmp_pd_mask(lanes, x(i, lanes), y(i, lanes), P);
        _mm_mask_storeu_epi8(out + i, lanes, _mm_maskz_mov_epi8(m, _mm_set1_epi8(1)));
    }
}

inline auto lanes_of(const double* p) {
    return [p](uint64_t i, __mmask8 lanes) { return _mm512_maskz_loadu_pd(lanes, p + i); };
}
inline auto repeated(double v) {
    const __m512d r = _mm512_set1_pd(v);
    return [r](uint64_t, __mmask8) { return r; };
}

template <int P>
inline void zip_elements(const double* x, const double* y, uint8_t* out, uint64_t n, MaskRel<P>&) {
    mask_run<P>(lanes_of(x), lanes_of(y), out, n);
}
template <int P>
inline void map_left(const double* x, const double y, uint8_t* out, uint64_t n, MaskRel<P>&) {
    mask_run<P>(lanes_of(x), repeated(y), out, n);
}
template <int P>
inline void map_right(const double x, const double* y, uint8_t* out, uint64_t n, MaskRel<P>&) {
    mask_run<P>(repeated(x), lanes_of(y), out, n);
}

#include "marvex/marvex-runtime/builtins/common/broadcast_runs_walk.hpp"  // IWYU pragma: keep

template <int P>
void compare(const BroadcastPlan& p, const double* a, const double* b, uint8_t* out) {
    avx512::broadcast_runs(p, a, b, out, MaskRel<P>{});
}

}  // namespace avx512

#pragma GCC pop_options

bool compare_numbers_masked(const BroadcastPlan& p, const double* a, const double* b, uint8_t* out,
                            uint8_t outcomes) {
    auto kernel = [&](auto pred, const BroadcastPlan& q, const double* x, const double* y) {
        avx512::compare<pred()>(q, x, y, out);
    };
    return with_compare_predicate(outcomes, p, a, b, kernel);
}

#else

bool compare_numbers_masked(const BroadcastPlan&, const double*, const double*, uint8_t*, uint8_t) { return false; }

#endif

}  // namespace marvex_runtime::builtins::common
