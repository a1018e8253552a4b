/*
 * Builds repeatable random inputs, computes reference spectra straight from the DFT sum and
 * compares builtin results with them. Tests pass a random value both to a builtin and to
 * literal_dft, then hand the two results to expect_near, or let expect_call_near make the call and
 * the comparison. elements and shape_of bring scalars and arrays to one form, complex elements
 * plus a shape, so the other helpers need no case per kind. No state is shared: each generator is
 * seeded inside its call.
 */
#include "marvex/marvex-runtime/builtins/math/fft/fft_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace marvex_runtime::testing::fft {

Value random_real(Shape shape, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // The element count is taken before the shape is moved into the tensor on the last line.
    std::vector<double> xs(element_count(shape));
    for (double& x : xs) x = u(rng);
    return Value(*make_tensor(std::move(xs), std::move(shape)));
}

Value random_complex(Shape shape, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> zs(element_count(shape));
    // Braced initialisation evaluates left to right, so the real part is drawn first and a seed
    // gives the same data each time.
    for (Complex& z : zs) z = {u(rng), u(rng)};
    return Value(*make_complex_tensor(std::move(zs), std::move(shape)));
}

std::vector<Complex> elements(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Num: return {Complex(v.as<double>())};
        case Value::Kind::Complex: return {v.as<Complex>()};
        case Value::Kind::Tensor: return {v.as<Tensor>().data.begin(), v.as<Tensor>().data.end()};
        case Value::Kind::ComplexTensor: return v.as<ComplexTensor>().data.vec();
        // Any other kind records a test failure and yields an empty vector, so the caller goes on
        // with no elements.
        default: ADD_FAILURE() << "not numeric: " << v.fmt_debug(); return {};
    }
}

Shape shape_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Tensor: return v.as<Tensor>().shape;
        case Value::Kind::ComplexTensor: return v.as<ComplexTensor>().shape;
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().shape;
        default: return {1, 1};
    }
}

Value literal_dft(const Value& x, size_t dim, std::optional<uint64_t> n, bool inverse) {
    Shape shape = shape_of(x);
    // A dimension past the rank gets extent 1: a 6-by-5 input with dim 2 is treated as 6 by 5 by
    // 1.
    if (shape.size() <= dim) shape.resize(dim + 1, 1);
    const std::vector<Complex> in = elements(x);
    const uint64_t extent = shape[dim], len = n.value_or(extent);
    // Storage is column-major: inner is the stride along a lane and outer the number of blocks.
    // For 37x19x3 and dim 1, inner is 37 and outer is 3.
    uint64_t inner = 1, outer = 1;
    for (size_t k = 0; k < dim; ++k) inner *= shape[k];
    for (size_t k = dim + 1; k < shape.size(); ++k) outer *= shape[k];
    std::vector<Complex> out(len * inner * outer);
    const long double sign = inverse ? 1.0L : -1.0L;
    for (uint64_t o = 0; o < outer; ++o)
        for (uint64_t i = 0; i < inner; ++i)
            for (uint64_t k = 0; k < len; ++k) {
                std::complex<long double> acc;
                // Stopping at the smaller length covers both cases: padded elements are zero and
                // add nothing, and truncated ones are never read.
                for (uint64_t j = 0; j < std::min(len, extent); ++j) {
                    // Reducing j * k modulo len keeps the angle below one turn and its rounding
                    // error small. With len 8, j = 3 and k = 5, 15 becomes 7.
                    const long double angle = sign * 2 * std::numbers::pi_v<long double> *
                                              static_cast<long double>(j * k % len) / static_cast<long double>(len);
                    const Complex e = in[o * extent * inner + i + j * inner];
                    acc += std::complex<long double>(e.real(), e.imag()) *
                           std::complex<long double>(std::cos(angle), std::sin(angle));
                }
                // The inverse divides by the transform length after padding or truncation, not by
                // the input's extent.
                if (inverse) acc /= static_cast<long double>(len);
                out[o * len * inner + i + k * inner] =
                    Complex(static_cast<double>(acc.real()), static_cast<double>(acc.imag()));
            }
    shape[dim] = len;
    return Value(*make_complex_tensor(std::move(out), std::move(shape)));
}

void expect_near(std::string_view label, const Value& got, const Value& expected, double tol) {
    // These assertions leave this function alone, not the test that called it. Equal shapes must
    // be established before the loop indexes both vectors with i.
    ASSERT_EQ(got.kind(), expected.kind()) << label << ": got " << got.fmt_debug();
    ASSERT_EQ(shape_of(got), shape_of(expected)) << label;
    const std::vector<Complex> a = elements(got), b = elements(expected);
    // Starting at 1 keeps the tolerance from shrinking towards zero when the expected values are
    // tiny or all zero.
    double scale = 1.0;
    for (const Complex& z : b) scale = std::max(scale, std::abs(z));
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_LE(std::abs(a[i] - b[i]), tol * scale) << label << " element " << i << ": " << a[i] << " vs " << b[i];
    }
}

void expect_call_near(std::string_view label, std::string_view name, std::vector<Value> args, const Value& expected,
                      double tol) {
    auto r = call(name, std::move(args));
    // The check must come before *r, which has no value when the call failed.
    ASSERT_TRUE(r) << label << ": " << r.error().message;
    expect_near(label, *r, expected, tol);
}

}  // namespace marvex_runtime::testing::fft
