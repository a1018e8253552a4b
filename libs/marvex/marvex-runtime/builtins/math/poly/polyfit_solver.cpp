/*
 * Fits a polynomial of degree n to samples by weighted least squares and returns its coefficients
 * in powers of the original x. polyfit_host checks the input, centres and scales x, builds the
 * design matrix and passes it with the right-hand side to the QR step, which overwrites both. Back
 * substitution then reads the triangle left in the matrix, and the expansion undoes the centring
 * and scaling. The residual norm and R are also taken from the overwritten arrays, so they can be
 * read only after the QR step.
 */
#include "marvex/marvex-runtime/builtins/math/poly/polyfit_solver.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace marvex_runtime::builtins::math::poly {

namespace {

qv::Failure<PolyfitFailure> input(std::string m) { return qv::fail(PolyfitFailure{std::move(m), false}); }

// Householder reflections of A (m x k, column-major) applied to b alongside; a column whose
// remaining squared norm or reflector norm is at most 1e-12 is skipped but still uses up its row.
void householder_qr_in_place(std::vector<double>& a, uint64_t m, uint64_t k, std::vector<Complex>& b) {
    const uint64_t steps = std::min(k, m);
    for (uint64_t j = 0; j < steps; ++j) {
        double* col = a.data() + j * m;
        double t = 0.0;
        for (uint64_t i = j; i < m; ++i) t += col[i] * col[i];
        if (t <= 1e-12) continue;
        const double aj = col[j];
        // Taking the sign opposite to aj makes aj - alpha add two magnitudes, which avoids
        // cancellation. For the column (3, 4), t is 25, alpha is -5, v is (8, 4) and h is 80, and
        // the reflection maps the column to (-5, 0).
        const double alpha = aj >= 0.0 ? -std::sqrt(t) : std::sqrt(t);
        std::vector<double> v(m - j);
        v[0] = aj - alpha;
        for (uint64_t u = 1; u < m - j; ++u) v[u] = col[j + u];
        double h = -0.0;
        for (double x : v) h += x * x;
        if (h <= 1e-12) continue;
        // The reflected column is known beforehand, so it is written directly and the entries
        // below the diagonal are exactly zero instead of rounding residue.
        col[j] = alpha;
        for (uint64_t i = j + 1; i < m; ++i) col[i] = 0.0;
        const double two_h = 2.0 / h;
        for (uint64_t c = j + 1; c < k; ++c) {
            double* cc = a.data() + c * m;
            double s = 0.0;
            for (uint64_t u = 0; u < m - j; ++u) s += v[u] * cc[j + u];
            for (uint64_t u = 0; u < m - j; ++u) cc[j + u] -= v[u] * s * two_h;
        }
        // v is real, so the real and imaginary parts of b can be reflected separately; one real
        // factorisation serves complex Y.
        double sr = 0.0, si = 0.0;
        for (uint64_t u = 0; u < m - j; ++u) {
            sr += b[j + u].real() * v[u];
            si += v[u] * b[j + u].imag();
        }
        const double tr = two_h * sr, ti = two_h * si;
        for (uint64_t u = 0; u < m - j; ++u) b[j + u] = Complex(b[j + u].real() - tr * v[u], b[j + u].imag() - ti * v[u]);
    }
}

// Solves the triangular system from the last row up. An unknown with no row (h >= m) or with a
// diagonal of at most 1e-12 stays zero, and the rows above are solved with that zero, so a fit
// with fewer samples than coefficients still gets an answer.
std::vector<Complex> back_substitute(const std::vector<double>& a, uint64_t m, uint64_t k, const std::vector<Complex>& b) {
    std::vector<Complex> q(k, Complex(0.0, 0.0));
    for (uint64_t h = k; h-- > 0;) {
        if (h >= m) continue;
        const double d = a[h + h * m];
        if (std::abs(d) <= 1e-12) continue;
        double sr = b[h].real(), si = b[h].imag();
        for (uint64_t j = h + 1; j < k; ++j) {
            const double e = a[h + j * m];
            sr -= e * q[j].real() - 0.0 * q[j].imag();
            si -= e * q[j].imag() + 0.0 * q[j].real();
        }
        q[h] = Complex((sr * d) / (d * d), (si * d) / (d * d));
    }
    return q;
}

// Horner's scheme on coefficient lists: acc holds ascending powers of x, and each round multiplies
// it by (x / scale - shift) and adds the next coefficient. With c = {2, 3}, mean 4 and scale 2,
// acc goes from {2} to {-1, 1}, returned reversed as {1, -1}, that is x - 1.
std::vector<Complex> unscale_coefficients(const std::vector<Complex>& c, double mean, double scale) {
    std::vector<Complex> acc;
    const double shift = mean / scale;
    for (const Complex& cj : c) {
        std::vector<Complex> next(acc.size() + 1, Complex(0.0, 0.0));
        for (size_t i = 0; i < acc.size(); ++i) {
            next[i + 1] = Complex(acc[i].real() / scale + next[i + 1].real(), acc[i].imag() / scale + next[i + 1].imag());
            next[i] = Complex(next[i].real() - shift * acc[i].real(), next[i].imag() - shift * acc[i].imag());
        }
        next[0] = Complex(cj.real() + next[0].real(), cj.imag() + next[0].imag());
        acc = std::move(next);
    }
    return {acc.rbegin(), acc.rend()};
}

}  // namespace

std::optional<PolyfitFailure> validate_weights(std::span<const double> w) {
    // A weight of zero is allowed and cancels its sample's row. Positions in the message count
    // from 1.
    for (size_t i = 0; i < w.size(); ++i) {
        if (!std::isfinite(w[i])) return PolyfitFailure{fmt::format("polyfit: weight at position {} must be finite", i + 1), true};
        if (w[i] < 0.0) return PolyfitFailure{"polyfit: weights must be non-negative", true};
    }
    return std::nullopt;
}

qv::Result<PolyfitResult, PolyfitFailure> polyfit_host(std::span<const double> x, std::span<const Complex> y,
                                                       uint64_t n, std::optional<std::span<const double>> w) {
    const uint64_t m = x.size();
    if (y.size() != m) return input("polyfit: X and Y vectors must be the same length");
    if (m == 0) return input("polyfit: X and Y must contain at least one sample");
    if (w) {
        if (w->size() != m) return qv::fail(PolyfitFailure{"polyfit: weight vector must match the size of X", true});
        if (auto f = validate_weights(*w)) return qv::fail(std::move(*f));
    }
    // A degree whose design matrix cannot be held ends in an error, not in an allocation failure.
    if (n >= (uint64_t{1} << 31) || (n + 1) > (uint64_t{1} << 40) / m)
        return input(fmt::format("polyfit: degree {} is too large for {} data points", n, m));
    // The check above bounds n below 2^31 and m * k by 2^40, so neither n + 1 here nor the matrix
    // size below can wrap.
    const uint64_t k = n + 1;
    double sum = -0.0;
    for (double v : x) sum += v;
    const double mean = sum / static_cast<double>(m);
    // A NaN or infinity in x carries through the sum into the mean, so this one test also covers
    // the finiteness of the samples.
    if (!std::isfinite(mean)) return input("polyfit: mean of X must be finite");
    double scale = 1.0;
    if (m > 1) {
        double ss = 0.0;
        for (double v : x) ss += (v - mean) * (v - mean);
        const double s = std::sqrt(ss / static_cast<double>(std::max<uint64_t>(m - 1, 1)));
        // Coinciding points have no spread, and a scale of 1 keeps the later division by it valid.
        scale = std::abs(s) > 1e-12 ? s : 1.0;
        if (!std::isfinite(scale)) return input("polyfit: failed to compute a stable scaling factor");
    }
    std::vector<Complex> b(y.begin(), y.end());
    for (uint64_t i = 0; i < m; ++i)
        if (!std::isfinite(b[i].real()) || !std::isfinite(b[i].imag()))
            return input(fmt::format("polyfit: Y must contain finite values (encountered NaN/Inf at position {})", i + 1));
    if (w)
        for (uint64_t i = 0; i < m; ++i) {
            // Residuals are squared in the fit, so rows take the root of the weight: weight 4
            // doubles the row. The matrix rows below must get the same factor.
            const double s = std::sqrt((*w)[i]);
            b[i] = Complex(b[i].real() * s, b[i].imag() * s);
        }
    std::vector<double> a(m * k, 0.0);
    for (uint64_t i = 0; i < m; ++i) {
        const double z = (x[i] - mean) / scale;
        double p = 1.0;
        // Filling from the last column backwards puts the highest power first: for n = 2 a row is
        // z*z, z, 1.
        for (uint64_t c = k; c-- > 0;) {
            a[i + c * m] = p;
            p *= z;
        }
        if (w) {
            const double s = std::sqrt((*w)[i]);
            for (uint64_t c = 0; c < k; ++c) a[i + c * m] *= s;
        }
    }
    householder_qr_in_place(a, m, k, b);
    const std::vector<Complex> c = back_substitute(a, m, k, b);
    PolyfitResult out;
    out.coefficients = unscale_coefficients(c, mean, scale);
    double rs = 0.0;
    // After the reflections, the entries of b past the triangle hold what the fit cannot reach.
    // With m <= k there are none and normr is 0.
    for (uint64_t i = std::min(k, m); i < m; ++i) rs += b[i].imag() * b[i].imag() + b[i].real() * b[i].real();
    out.normr = std::sqrt(rs);
    out.r.assign(k * k, 0.0);
    // r has stride k while a has stride m; when m < k the rows from m on keep their zeros.
    for (uint64_t col = 0; col < k; ++col)
        for (uint64_t i = 0; i <= col && i < m; ++i) out.r[i + col * k] = a[i + col * m];
    out.mean = mean;
    out.scale = scale;
    // m and k are unsigned, so the comparison keeps the difference from wrapping.
    out.df = m > k ? static_cast<double>(m - k) : 0.0;
    out.k = k;
    return out;
}

}  // namespace marvex_runtime::builtins::math::poly
