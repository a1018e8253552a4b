// The AVX2 kernel of the comparison frame: four doubles compared at a time, the sign masks of 32
// results joined and spread into 32 bytes of 0/1 for one write, through the same run walk as the
// other widths. A result too large for the caches is written past them (streaming stores), so its
// lines are not read in first. A relation is served when it is one of the compare predicates.
#include "marvex/marvex-runtime/builtins/common/comparison_predicates.hpp"

#if MARVEX_HAS_AVX2_CLONES
#include <immintrin.h>

#include <algorithm>
#endif

namespace marvex_runtime::builtins::common {

#if MARVEX_HAS_AVX2_CLONES

#pragma GCC push_options
#pragma GCC target("avx2")

namespace avx2_mask {

// Results of at least this many bytes are streamed.
constexpr uint64_t kStreamFrom = uint64_t{4} << 20;

// The relation of compare predicate P; its run loops below replace the walk's element loops.
template <int P>
struct MaskRel {
    bool stream = false;
    uint8_t operator()(double x, double y) const {
        return static_cast<uint8_t>(_mm256_movemask_pd(_mm256_cmp_pd(_mm256_set1_pd(x), _mm256_set1_pd(y), P)) & 1);
    }
};

// 32 bytes of 0/1, byte k from bit k of m.
inline __m256i spread_bits(uint32_t m) {
    const __m256i byte_of_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                                 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)), byte_of_bit);
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(v, bit), bit), _mm256_set1_epi8(1));
}

// out[i] = P(x(i), y(i)) for i < n, where x and y load four lanes from an index and one(i) gives a
// single result: in blocks of 32, streamed ones starting where the output is 32-byte aligned.
template <int P, class X, class Y, class One>
inline void mask_run(X x, Y y, uint8_t* out, uint64_t n, const MaskRel<P>& rel, One one) {
    uint64_t i = 0;
    if (rel.stream) {
        const uint64_t head = std::min<uint64_t>(n, (32 - reinterpret_cast<uintptr_t>(out) % 32) % 32);
        for (; i < head; ++i) out[i] = one(i);
    }
    for (; i + 32 <= n; i += 32) {
        uint32_t m = 0;
#pragma GCC unroll 8
        for (unsigned k = 0; k < 8; ++k) {
            const int part = _mm256_movemask_pd(_mm256_cmp_pd(x(i + 4 * k), y(i + 4 * k), P));
            m |= static_cast<uint32_t>(part) << (4 * k);
        }
        auto* to = reinterpret_cast<__m256i*>(out + i);
        if (rel.stream) {
            _mm256_stream_si256(to, spread_bits(m));
        } else {
            _mm256_storeu_si256(to, spread_bits(m));
        }
    }
    for (; i < n; ++i) out[i] = one(i);
}

inline auto lanes_of(const double* p) {
    return [p](uint64_t i) { return _mm256_loadu_pd(p + i); };
}
inline auto repeated(double v) {
    const __m256d r = _mm256_set1_pd(v);
    return [r](uint64_t) { return r; };
}

// The run loops of the walk.
template <int P>
inline void zip_elements(const double* x, const double* y, uint8_t* out, uint64_t n, MaskRel<P>& rel) {
    mask_run<P>(lanes_of(x), lanes_of(y), out, n, rel, [&](uint64_t i) { return rel(x[i], y[i]); });
}
template <int P>
inline void map_left(const double* x, const double y, uint8_t* out, uint64_t n, MaskRel<P>& rel) {
    mask_run<P>(lanes_of(x), repeated(y), out, n, rel, [&](uint64_t i) { return rel(x[i], y); });
}
template <int P>
inline void map_right(const double x, const double* y, uint8_t* out, uint64_t n, MaskRel<P>& rel) {
    mask_run<P>(repeated(x), lanes_of(y), out, n, rel, [&](uint64_t i) { return rel(x, y[i]); });
}

#include "marvex/marvex-runtime/builtins/common/broadcast_runs_walk.hpp"  // IWYU pragma: keep

template <int P>
void compare(const BroadcastPlan& p, const double* a, const double* b, uint8_t* out) {
    const MaskRel<P> rel{.stream = p.total >= kStreamFrom};
    avx2_mask::broadcast_runs(p, a, b, out, rel);
    if (rel.stream) _mm_sfence();
}

}  // namespace avx2_mask

#pragma GCC pop_options

bool compare_numbers_avx2(const BroadcastPlan& p, const double* a, const double* b, uint8_t* out, uint8_t outcomes) {
    auto kernel = [&](auto pred, const BroadcastPlan& q, const double* x, const double* y) {
        avx2_mask::compare<pred()>(q, x, y, out);
    };
    return with_compare_predicate(outcomes, p, a, b, kernel);
}

#else

bool compare_numbers_avx2(const BroadcastPlan&, const double*, const double*, uint8_t*, uint8_t) {
    return false;
}

#endif

}  // namespace marvex_runtime::builtins::common
