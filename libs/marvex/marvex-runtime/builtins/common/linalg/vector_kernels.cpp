// Compiled without contraction into fused multiply-add, like the product engine.
#include "marvex/marvex-runtime/builtins/common/linalg/vector_kernels.hpp"

#include <algorithm>

namespace marvex_runtime::builtins::common::linalg {

namespace {

// conj(a) * b as its two terms.
inline double conj_re(Complex a, Complex b) { return a.real() * b.real() + a.imag() * b.imag(); }
// For a = 1+2i and b = 3+4i the real term is 3 + 8 = 11 and this one is 4 - 6 = -2.
inline double conj_im(Complex a, Complex b) { return a.real() * b.imag() - a.imag() * b.real(); }

// A plain product without conjugation, used by the complex cross product; the dot kernels use the
// conjugating pair above.
inline Complex times(Complex x, Complex y) {
    return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

}  // namespace

void dot_lanes(const double* a, const double* b, Lanes l, std::vector<double>& out) {
    if (l.before == 1) {
        // One chain per output; four run side by side.
        uint64_t j = 0;
        for (; j + 4 <= l.after; j += 4) {
            double s[4] = {0.0, 0.0, 0.0, 0.0};
            const double* x = a + j * l.n;
            const double* y = b + j * l.n;
            for (uint64_t t = 0; t < l.n; ++t) {
#pragma GCC unroll 4
                // Each chain adds its own terms in order of t, so the sums equal those of the
                // single-lane loop below. Spreading one lane over four accumulators would change
                // the rounding.
                for (int c = 0; c < 4; ++c) s[c] = s[c] + x[t + c * l.n] * y[t + c * l.n];
            }
            out.insert(out.end(), s, s + 4);
        }
        // Takes the lanes left over from the groups of four: with six lanes, the last two.
        for (; j < l.after; ++j) {
            double s = 0.0;
            const double* x = a + j * l.n;
            const double* y = b + j * l.n;
            for (uint64_t t = 0; t < l.n; ++t) s = s + x[t] * y[t];
            out.push_back(s);
        }
        return;
    }
    // Neighbouring outputs are neighbouring elements: a block of them accumulates step by step.
    constexpr uint64_t kBlock = 256;
    double acc[kBlock];
    for (uint64_t j = 0; j < l.after; ++j) {
        for (uint64_t k0 = 0; k0 < l.before; k0 += kBlock) {
            // The last block may be short: 600 neighbouring lanes run as 256, 256 and 88.
            const uint64_t w = std::min(kBlock, l.before - k0);
            std::fill(acc, acc + w, 0.0);
            for (uint64_t t = 0; t < l.n; ++t) {
                // With before = 2 and n = 3, step t = 2 of group j = 1 starts at 6 + 4 = 10.
                const uint64_t at = j * l.before * l.n + t * l.before + k0;
                const double* x = a + at;
                const double* y = b + at;
                for (uint64_t k = 0; k < w; ++k) acc[k] = acc[k] + x[k] * y[k];
            }
            out.insert(out.end(), acc, acc + w);
        }
    }
}

// The first operand is conjugated, so swapping a and b conjugates the result. The two parts are
// summed separately, each from +0.0.
void dot_lanes(const Complex* a, const Complex* b, Lanes l, std::vector<Complex>& out) {
    for (uint64_t j = 0; j < l.after; ++j) {
        for (uint64_t k = 0; k < l.before; ++k) {
            double re = 0.0, im = 0.0;
            for (uint64_t t = 0; t < l.n; ++t) {
                const uint64_t at = j * l.before * l.n + k + t * l.before;
                const double tre = conj_re(a[at], b[at]);
                const double tim = conj_im(a[at], b[at]);
                re = re + tre;
                im = im + tim;
            }
            out.emplace_back(re, im);
        }
    }
}

// No sum is started here, so a product of -0 keeps its sign, whereas dot_lanes over a length of
// one would return +0.
void dot_elementwise(const double* a, const double* b, uint64_t count, std::vector<double>& out) {
    for (uint64_t i = 0; i < count; ++i) out.push_back(a[i] * b[i]);
}

void dot_elementwise(const Complex* a, const Complex* b, uint64_t count, std::vector<Complex>& out) {
    for (uint64_t i = 0; i < count; ++i) out.emplace_back(conj_re(a[i], b[i]), conj_im(a[i], b[i]));
}

// Lanes always have three components here; l.n is not read, so the caller must ensure that length.
template <class T, class Mul>
void cross_impl(const T* a, const T* b, Lanes l, std::vector<T>& out, Mul mul) {
    const uint64_t s = l.before;
    for (uint64_t blk = 0; blk < l.after; ++blk) {
        const uint64_t start = blk * 3 * s;
        const size_t at = out.size();
        out.resize(at + 3 * s);
        // The pointer is taken after the resize, which may have moved the buffer.
        T* r = out.data() + at;
        for (uint64_t k = 0; k < s; ++k) {
            const uint64_t i = start + k;
            const T a1 = a[i], a2 = a[i + s], a3 = a[i + 2 * s];
            const T b1 = b[i], b2 = b[i + s], b3 = b[i + 2 * s];
            // Components lie s apart in input and output alike. (1, 0, 0) x (0, 1, 0) gives 1*1 -
            // 0*0 = 1 in the third and zeros in the others.
            r[k] = mul(a2, b3) - mul(a3, b2);
            r[k + s] = mul(a3, b1) - mul(a1, b3);
            r[k + 2 * s] = mul(a1, b2) - mul(a2, b1);
        }
    }
}

void cross_lanes(const double* a, const double* b, Lanes l, std::vector<double>& out) {
    cross_impl(a, b, l, out, [](double x, double y) { return x * y; });
}

void cross_lanes(const Complex* a, const Complex* b, Lanes l, std::vector<Complex>& out) {
    cross_impl(a, b, l, out, times);
}

// Adds strictly from the first element on, and a count of zero gives +0.0. With count 3 and stride
// 4 it reads elements 0, 4 and 8, the diagonal of a 3x3 matrix.
double strided_sum(const double* data, uint64_t count, uint64_t stride) {
    double s = 0.0;
    for (uint64_t i = 0; i < count; ++i) s = s + data[i * stride];
    return s;
}

// Keeps a separate running sum for each part, in the same element order as the real version.
Complex strided_sum(const Complex* data, uint64_t count, uint64_t stride) {
    double re = 0.0, im = 0.0;
    for (uint64_t i = 0; i < count; ++i) {
        re = re + data[i * stride].real();
        im = im + data[i * stride].imag();
    }
    return {re, im};
}

}  // namespace marvex_runtime::builtins::common::linalg
