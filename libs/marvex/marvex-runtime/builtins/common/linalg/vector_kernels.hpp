// Fixed-order kernels of the vector builtins: dot products along a dimension, cross products,
// diagonal sums. Every sum starts at +0.0 and adds its rounded products one by one in index order.
//
// Arrays are column-major and described around one dimension: `before` elements between
// consecutive steps along it, `n` steps, `after` blocks of before * n elements.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace marvex_runtime::builtins::common::linalg {

using Complex = std::complex<double>;

struct Lanes {
    uint64_t before = 1;
    uint64_t n = 1;
    uint64_t after = 1;
};

// Appends before * after sums, element j * before + k being the sum over t of a * b at
// j * before * n + k + t * before (complex: conj(a) * b, each part's term formed first).
void dot_lanes(const double* a, const double* b, Lanes l, std::vector<double>& out);
void dot_lanes(const Complex* a, const Complex* b, Lanes l, std::vector<Complex>& out);
// Appends the count elementwise products a * b (complex: conj(a) * b).
void dot_elementwise(const double* a, const double* b, uint64_t count, std::vector<double>& out);
void dot_elementwise(const Complex* a, const Complex* b, uint64_t count, std::vector<Complex>& out);

// Appends the cross products along a dimension of extent 3 (l.n is 3): before * 3 * after elements
// in the operands' order, complex products formed as (re re - im im, re im + im re), no conjugation.
void cross_lanes(const double* a, const double* b, Lanes l, std::vector<double>& out);
void cross_lanes(const Complex* a, const Complex* b, Lanes l, std::vector<Complex>& out);

// The sum of elements i * stride for i < count.
double strided_sum(const double* data, uint64_t count, uint64_t stride);
// The real and imaginary parts summed apart.
Complex strided_sum(const Complex* data, uint64_t count, uint64_t stride);

}  // namespace marvex_runtime::builtins::common::linalg
