// Dense matrix products and whole-array scaling of real and complex column-major arrays.
//
// Every element of a product is the sum over p = 0, 1, ..., k-1, in that order from +0.0, of
// left(i, p) * right(p, j), with one rounding per product and per addition: the kernels block,
// vectorise across independent elements and split columns over threads, but each element's
// additions keep that order, so results equal the plain triple loop bit for bit.
//
// A real operand is read as shape[0] rows (1 for an empty shape) by shape[1] columns (1 for fewer
// than two entries), a complex one by its recorded rows and columns; entries after the second are
// not examined (an N-D operand is read as its first page). Dimension failures are plain messages.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common::linalg {

using marvex_builtins::Built;
using marvex_builtins::ComplexTensor;
using marvex_builtins::Tensor;
using Complex = std::complex<double>;

// "Inner matrix dimensions must agree: 2x3 * 2x3" when the left columns differ from the right rows.
Built<Tensor> matmul_real(const Tensor& left, const Tensor& right);
Built<ComplexTensor> matmul_complex(const ComplexTensor& left, const ComplexTensor& right);
Built<ComplexTensor> matmul_complex_real(const ComplexTensor& left, const Tensor& right);
Built<ComplexTensor> matmul_real_complex(const Tensor& left, const ComplexTensor& right);

// Every element times the scalar, the operand's whole shape kept.
Built<Tensor> scalar_mul_real(const Tensor& t, double s);
Built<ComplexTensor> scalar_mul_complex(const Tensor& t, Complex s);
Built<ComplexTensor> scalar_mul_complex_tensor(const ComplexTensor& t, Complex s);

// The raw products: out receives the m*n elements of left (m x k) times right (k x n), all
// column-major. `threads` caps the worker threads (0: as many as the machine and the size suit).
void product_real(const double* left, const double* right, uint64_t m, uint64_t k, uint64_t n,
                  std::vector<double>& out, unsigned threads = 0);
void product_complex(const Complex* left, const Complex* right, uint64_t m, uint64_t k, uint64_t n,
                     std::vector<Complex>& out, unsigned threads = 0);

// The plain triple loop the products must equal (tests and benchmarks compare with it).
std::vector<double> reference_product_real(const double* left, const double* right, uint64_t m, uint64_t k,
                                           uint64_t n);
std::vector<Complex> reference_product_complex(const Complex* left, const Complex* right, uint64_t m, uint64_t k,
                                               uint64_t n);

// The vector unit the product kernels run on: "avx512", "avx2" or "generic".
const char* product_kernel_name();
// The units this machine can run, "generic" first; products of the calling thread then run on the
// named one (any other name: the best unit again). For tests and benchmarks.
std::vector<std::string> product_units();
void use_product_unit(std::string_view unit);

}  // namespace marvex_runtime::builtins::common::linalg
