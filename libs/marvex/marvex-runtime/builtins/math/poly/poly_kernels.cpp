/*
 * Host arithmetic on coefficient lists stored highest power first, plus the shape rules for such
 * lists. The two Horner loops append one value per point to the caller's vector, while the
 * derivative and convolution build new lists that can be chained, as a product's derivative needs.
 * Orientation is read from an input's shape and later turned back into the shape of a result. The
 * functions keep no state; the upload helper alone consults the current provider.
 */
#include "marvex/marvex-runtime/builtins/math/poly/poly_kernels.hpp"

#include "marvex/marvex-builtins/accel.hpp"

namespace marvex_runtime::builtins::math::poly {

// Requires at least one coefficient. Starting from c[0] instead of zero matters for infinite
// points, where 0 * Inf would give NaN. With 20 points, 16 go through one block and 4 through the
// tail loop.
void horner_real(std::span<const double> c, std::span<const double> x, std::vector<double>& out) {
    constexpr size_t kBlock = 16;
    const size_t n = x.size();
    size_t i = 0;
    double block[kBlock];
    for (; i + kBlock <= n; i += kBlock) {
        for (size_t j = 0; j < kBlock; ++j) block[j] = c[0];
        for (size_t k = 1; k < c.size(); ++k) {
            const double ck = c[k];
            for (size_t j = 0; j < kBlock; ++j) block[j] = block[j] * x[i + j] + ck;
        }
        out.insert(out.end(), block, block + kBlock);
    }
    for (; i < n; ++i) {
        double acc = c[0];
        for (size_t k = 1; k < c.size(); ++k) acc = acc * x[i] + c[k];
        out.push_back(acc);
    }
}

void horner_complex(std::span<const Complex> c, std::span<const Complex> z, std::vector<Complex>& out) {
    for (const Complex& p : z) {
        double re = 0.0, im = 0.0;
        for (const Complex& ck : c) {
            // Both parts are computed from the old accumulator before either is stored; assigning
            // re early would corrupt m.
            const double r = (p.real() * re - p.imag() * im) + ck.real();
            const double m = (im * p.real() + re * p.imag()) + ck.imag();
            re = r;
            im = m;
        }
        out.emplace_back(re, im);
    }
}

Orientation orientation_of(std::span<const uint64_t> shape) {
    for (size_t i = 0; i < shape.size(); ++i) {
        // A zero extent also decides, so 0 x 3 is a Column. So is 1 x 1 x 3, where index 2 is the
        // first to differ from 1.
        if (shape[i] != 1) return i == 1 ? Orientation::Row : Orientation::Column;
    }
    return Orientation::Scalar;
}

uint64_t extents_above_one(std::span<const uint64_t> shape) {
    uint64_t count = 0;
    for (uint64_t d : shape) count += d > 1 ? 1 : 0;
    return count;
}

marvex_builtins::Shape coefficient_shape(Orientation o, uint64_t n) {
    if (n <= 1) return {1, 1};
    return o == Orientation::Column ? marvex_builtins::Shape{n, 1} : marvex_builtins::Shape{1, n};
}

std::vector<Complex> poly_derivative(std::span<const Complex> x) {
    const size_t m = x.size();
    if (m < 2) return {Complex(0.0, 0.0)};
    std::vector<Complex> out;
    out.reserve(m - 1);
    for (size_t k = 0; k + 1 < m; ++k) {
        // For [3 2 1] the powers are 2 and 1, giving [6 2]; the constant term is never visited.
        const double power = static_cast<double>(m - 1 - k);
        out.emplace_back(x[k].real() * power, x[k].imag() * power);
    }
    return out;
}

std::vector<Complex> poly_conv(std::span<const Complex> x, std::span<const Complex> y) {
    // Without this check two empty lists would make the unsigned size 0 + 0 - 1 wrap around.
    if (x.empty() || y.empty()) return {};
    std::vector<Complex> out(x.size() + y.size() - 1);
    for (size_t i = 0; i < x.size(); ++i) {
        for (size_t j = 0; j < y.size(); ++j) {
            const double re = x[i].real() * y[j].real() - x[i].imag() * y[j].imag();
            const double im = x[i].real() * y[j].imag() + x[i].imag() * y[j].real();
            out[i + j] = Complex(out[i + j].real() + re, out[i + j].imag() + im);
        }
    }
    return out;
}

std::optional<marvex_builtins::Value> upload_real(std::span<const double> data, std::span<const uint64_t> shape) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    auto h = p->upload({data, shape});
    if (!h) return std::nullopt;
    return marvex_builtins::Value(std::move(h).value());
}

}  // namespace marvex_runtime::builtins::math::poly
