// The typed products and the scaling kernels over the product engine.
#include "marvex/marvex-runtime/builtins/common/linalg/products.hpp"

#include <fmt/format.h>

#include "marvex/marvex-builtins/buffer.hpp"

namespace marvex_runtime::builtins::common::linalg {

using marvex_builtins::Shape;

namespace {

// The size of one operand as the products read it, whatever the rank of its recorded shape.
struct Dims {
    uint64_t rows;
    uint64_t cols;
};

// A shape of {3} gives 3x1 and {2, 2, 2} gives 2x2. In the second case the kernels are handed only
// these two numbers, so they read the first four elements and leave the rest.
Dims dims_of(const Tensor& t) {
    return {t.shape.empty() ? 1 : t.shape[0], t.shape.size() < 2 ? 1 : t.shape[1]};
}
// Takes the stored fields and not the shape, so a one-entry complex array need not read as a
// column the way a real one does.
Dims dims_of(const ComplexTensor& t) { return {t.rows, t.cols}; }

std::string mismatch(Dims a, Dims b) {
    return fmt::format("Inner matrix dimensions must agree: {}x{} * {}x{}", a.rows, a.cols, b.rows, b.cols);
}

// Past this many elements no result array can be held (empty operands can ask for any size).
constexpr uint64_t kMaxElements = uint64_t{1} << 48;

// The gate each typed product passes first, before it allocates or touches any element. The pair
// it returns satisfies a.cols == b.rows, which lets callers pass a.cols as the one inner length.
template <class L, class R>
Built<std::pair<Dims, Dims>> agreeing(const L& left, const R& right) {
    const Dims a = dims_of(left), b = dims_of(right);
    if (a.cols != b.rows) return qv::fail(mismatch(a, b));
    uint64_t count = 0;
    // The overflow test must come first, because a wrapped count could look small: 2^40 x 2^40 is
    // 2^80, which is 0 modulo 2^64. A count of exactly 2^48 still passes.
    if (__builtin_mul_overflow(a.rows, b.cols, &count) || count > kMaxElements)
        return qv::fail(fmt::format("matmul: a {}x{} result exceeds the maximum array size", a.rows, b.cols));
    return std::pair{a, b};
}

// The real and imaginary parts of the leading `count` elements, each as its own column-major run.
void split(const ComplexTensor& t, uint64_t count, std::vector<double>& re, std::vector<double>& im) {
    re.reserve(count);
    im.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        re.push_back(t.data[i].real());
        im.push_back(t.data[i].imag());
    }
}

// Pairs the parts back up by index, so im must hold at least as many elements as re.
Built<ComplexTensor> joined(const std::vector<double>& re, const std::vector<double>& im, uint64_t rows,
                            uint64_t cols) {
    std::vector<Complex> data;
    data.reserve(re.size());
    for (size_t i = 0; i < re.size(); ++i) data.emplace_back(re[i], im[i]);
    return marvex_builtins::make_complex_tensor_2d(std::move(data), rows, cols);
}

// The vector comes back empty with room for n elements, so callers must append and not index.
// Returning it hands over the same buffer, so the advice applies to the memory the caller then
// fills.
template <class T>
std::vector<T> reserved(size_t n) {
    std::vector<T> out;
    out.reserve(n);
    marvex_builtins::advise_huge_pages(out.data(), n * sizeof(T));
    return out;
}

}  // namespace

Built<Tensor> matmul_real(const Tensor& left, const Tensor& right) {
    const auto [a, b] = QV_TRY(agreeing(left, right));
    std::vector<double> out;
    product_real(left.data.data(), right.data.data(), a.rows, a.cols, b.cols, out);
    auto t = marvex_builtins::make_tensor_2d(std::move(out), a.rows, b.cols);
    if (!t) return qv::fail("matmul: " + t.error());
    return std::move(t).value();
}

Built<ComplexTensor> matmul_complex(const ComplexTensor& left, const ComplexTensor& right) {
    const auto [a, b] = QV_TRY(agreeing(left, right));
    std::vector<Complex> out;
    product_complex(left.data.data(), right.data.data(), a.rows, a.cols, b.cols, out);
    return marvex_builtins::make_complex_tensor_2d(std::move(out), a.rows, b.cols);
}

// A complex left operand times a real one: each part of a term is one real product (a.re * b,
// a.im * b) added to its own sum, so the parts are two real products of the split operand.
Built<ComplexTensor> matmul_complex_real(const ComplexTensor& left, const Tensor& right) {
    const auto [a, b] = QV_TRY(agreeing(left, right));
    std::vector<double> lre, lim, re, im;
    // The count is rows times columns and not the size of the data, so elements beyond the first
    // page are not copied.
    split(left, a.rows * a.cols, lre, lim);
    product_real(lre.data(), right.data.data(), a.rows, a.cols, b.cols, re);
    product_real(lim.data(), right.data.data(), a.rows, a.cols, b.cols, im);
    return joined(re, im, a.rows, b.cols);
}

// The mirror case splits the right operand instead. Widening the real side to complex would change
// results: 2 * (Inf+1i) gives parts Inf and 2 here, while a full complex product would add 0 * Inf
// to the imaginary part and make it NaN.
Built<ComplexTensor> matmul_real_complex(const Tensor& left, const ComplexTensor& right) {
    const auto [a, b] = QV_TRY(agreeing(left, right));
    std::vector<double> rre, rim, re, im;
    split(right, b.rows * b.cols, rre, rim);
    product_real(left.data.data(), rre.data(), a.rows, a.cols, b.cols, re);
    product_real(left.data.data(), rim.data(), a.rows, a.cols, b.cols, im);
    return joined(re, im, a.rows, b.cols);
}

Built<Tensor> scalar_mul_real(const Tensor& t, double s) {
    std::vector<double> out = reserved<double>(t.data.size());
    for (double x : t.data) out.push_back(x * s);
    auto r = marvex_builtins::make_tensor(std::move(out), t.shape);
    if (!r) return qv::fail(std::string("scalar_mul_real: invalid tensor"));
    return std::move(r).value();
}

Built<ComplexTensor> scalar_mul_complex(const Tensor& t, Complex s) {
    std::vector<Complex> out = reserved<Complex>(t.data.size());
    // Two real products with no cross terms: 2 times 0+1i gives 0 and 2.
    for (double x : t.data) out.emplace_back(x * s.real(), x * s.imag());
    auto r = marvex_builtins::make_complex_tensor(std::move(out), t.shape);
    if (!r) return qv::fail(std::string("scalar_mul_complex: invalid tensor"));
    return std::move(r).value();
}

Built<ComplexTensor> scalar_mul_complex_tensor(const ComplexTensor& t, Complex s) {
    std::vector<Complex> out = reserved<Complex>(t.data.size());
    for (const Complex& x : t.data) {
        const double a = x.real(), b = x.imag();
        // The four products are written out because the library's complex multiplication may treat
        // NaN and infinite parts specially. For (1+2i) * (3+4i) this gives 3 - 8 = -5 and 6 + 4 =
        // 10.
        out.emplace_back(a * s.real() - b * s.imag(), b * s.real() + a * s.imag());
    }
    auto r = marvex_builtins::make_complex_tensor(std::move(out), t.shape);
    if (!r) return qv::fail(std::string("scalar_mul_complex_tensor: invalid tensor"));
    return std::move(r).value();
}

}  // namespace marvex_runtime::builtins::common::linalg
