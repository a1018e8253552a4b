// eig and svd: the library's Schur form and singular value decomposition, with this family's own
// eigenvector back-substitution, ordering and completion.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/common/elementwise_unary.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor_arith.hpp"

namespace marvex_runtime::builtins::math::linalg::factor {

namespace {

namespace la = common::linalg;
namespace dl = common::dense_linalg;

}  // namespace

// ---- eig: the library's complex Schur form, eigenvectors by back-substitution.

namespace {

// Computes eigenvalues with right and left eigenvectors, and singular value decompositions, as
// lists of values in a fixed order. For eig, eig_decompose takes a Schur form, solves for the
// vectors of the triangular factor and maps them back, and eig_evaluate shapes the results,
// calling left_vectors on request. For svd, svd_evaluate brings the input to real or complex host
// data and svd_of sorts the library's factors, fills up missing columns and sizes S. Matrices are
// column-major throughout: element (i, j) of an n-row matrix is at i + j * n. Lapses of
// convergence on non-finite eig input, and NaN in svd input, give NaN results instead of errors.
struct EigCore {
    std::vector<Complex> values;
    std::vector<Complex> vectors;  // n x n, unit columns
};

qv::Result<EigCore, std::string> eig_decompose(const CMatrix& a) {
    const uint64_t n = a.rows;
    // Real data takes the real Schur form, its complex pairs then rotated to triangular form.
    bool real = true;
    // The comparison is exact, so one tiny or NaN imaginary part sends the whole matrix down the
    // complex route.
    for (const Complex& z : a.data) real = real && z.imag() == 0;
    // The failure is only a starting value; one of the two branches replaces it.
    qv::Result<dl::ComplexSchur, std::string> schur = qv::fail(std::string());
    if (real) {
        std::vector<double> re;
        common::unary::reserve_output(re, n * n);
        for (const Complex& z : a.data) re.push_back(z.real());
        schur = dl::complex_schur(dl::column_major(re.data(), n, n));
    } else {
        schur = dl::complex_schur(dl::column_major(a.data.data(), n, n));
    }
    if (!schur) {
        // Non-finite data that the library cannot iterate on: NaN eigenvalues and vectors.
        const bool finite = std::all_of(a.data.begin(), a.data.end(), [](const Complex& z) {
            return std::isfinite(z.real()) && std::isfinite(z.imag());
        });
        // Finite data that fails is a real error and is passed on; only data holding an infinity
        // or NaN gets the NaN result.
        if (finite) return qv::fail(std::move(schur).error());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return EigCore{std::vector<Complex>(n, Complex(nan, 0)), std::vector<Complex>(n * n, Complex(nan, 0))};
    }
    dl::ComplexSchur s = std::move(schur).value();
    const Complex* t = s.t.data();
    EigCore out;
    out.values.reserve(n);
    // T is upper triangular, so its diagonal holds the eigenvalues, and column k of every later
    // array belongs to values[k].
    for (uint64_t k = 0; k < n; ++k) out.values.push_back(t[k + k * n]);
    double norm = 0;  // largest column sum of |T|
    for (uint64_t j = 0; j < n; ++j) {
        double c = 0;
        for (uint64_t i = 0; i <= j; ++i) c += modulus(t[i + j * n]);
        norm = std::max(norm, c);
    }
    // Y upper triangular: column k solves (T - lambda_k I) y = 0 with y(k) = 1.
    std::vector<Complex> y(n * n, Complex(0, 0));
    for (uint64_t k = 0; k < n; ++k) {
        const Complex lk = out.values[k];
        // Differences of eigenvalues below this size are rounding noise relative to T. DBL_MIN
        // keeps the bound above zero for a zero matrix, since it later serves as a divisor.
        const double small = std::max(DBL_EPSILON * std::max(modulus(lk), norm), DBL_MIN);
        Complex* yk = y.data() + k * n;
        // The second attempt runs only if the first gives a norm that is not above kTiny, for
        // example NaN. It starts from the k-th unit vector, and that vector is also the final
        // answer if the retry fails too.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 1) {
                std::fill(yk, yk + n, Complex(0, 0));
                yk[k] = 1;
            }
            // Counts down from k to 0 with an unsigned index: the test compares before
            // decrementing, so i never wraps inside the body. Row i needs the entries below it,
            // hence the direction.
            for (uint64_t i = k + 1; i-- > 0;) {
                // This s is the sum for the current row and hides the Schur result of the same
                // name inside the loop.
                Complex s = 0;
                for (uint64_t j = i + 1; j <= k; ++j) s += mul(t[i + j * n], yk[j]);
                Complex d = t[i + i * n] - lk;
                if (modulus(d) <= small) {
                    // On the diagonal the difference is zero, which fixes the free entry at 1.
                    if (i == k && attempt == 0) {
                        yk[i] = 1;
                        continue;
                    }
                    if (s.real() == 0 && s.imag() == 0) continue;
                    // A repeated eigenvalue with coupling would divide by zero. For T = [1 1; 0 1]
                    // and k = 1, norm is 2 and small about 4.4e-16, so y(0) is about -2.25e15;
                    // after scaling the column is nearly (-1, 0), parallel to the first one, as a
                    // matrix with a single eigenvector direction requires.
                    d = Complex(small, 0);
                }
                yk[i] = quotient(-s, d);
            }
            double r = 0;
            for (uint64_t i = 0; i <= k; ++i) r += std::norm(yk[i]);
            r = std::sqrt(r);
            // Written so that a NaN norm fails the test and leads to the retry.
            if (r > kTiny) {
                for (uint64_t i = 0; i <= k; ++i) yk[i] /= r;
                break;
            }
            if (attempt == 1) {
                std::fill(yk, yk + n, Complex(0, 0));
                yk[k] = 1;
            }
        }
    }
    // X = Q Y, Y upper triangular, in Q's own buffer.
    dl::multiply_upper_right(n, y.data(), s.q.data());
    out.vectors = std::move(s.q);
    // Q is unitary, so the columns already have a length near 1; this removes the rounding left by
    // the product. A column whose norm is NaN is left as it stands.
    for (uint64_t k = 0; k < n; ++k) {
        Complex* x = out.vectors.data() + k * n;
        double r = 0;
        for (uint64_t i = 0; i < n; ++i) r += std::norm(x[i]);
        r = std::sqrt(r);
        if (r > kTiny)
            for (uint64_t i = 0; i < n; ++i) x[i] /= r;
    }
    return out;
}

// If X holds the right eigenvectors and is invertible, the rows of its inverse are left
// eigenvectors, so W is the conjugate transpose of that inverse. Its columns then follow the order
// of core.values without any matching. When X cannot be inverted, the eigenvectors of A^H are used
// and have to be paired with the eigenvalues.
qv::Result<std::vector<Complex>, std::string> left_vectors(const CMatrix& a, const EigCore& core) {
    const uint64_t n = a.rows;
    std::vector<Complex> w(n * n);
    auto lu = dl::lu_factor(dl::column_major(core.vectors.data(), n, n));
    std::optional<std::vector<Complex>> inverse;
    // A zero pivot means X is singular, as happens when A lacks a full set of eigenvectors;
    // inverse then stays empty.
    if (lu && lu->zero_pivot == 0) {
        auto inv = dl::lu_inverse(std::move(lu).value());
        if (inv) inverse = std::move(inv).value();
    }
    if (inverse) {
        for (uint64_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < n; ++i) w[i + j * n] = std::conj((*inverse)[j + i * n]);
    } else {
        CMatrix ah{n, n, std::vector<Complex>(n * n)};
        for (uint64_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < n; ++i) ah.data[i + j * n] = std::conj(a.data[j + i * n]);
        // The eigenvalues of A^H are the conjugates of those of A, but they may come back in
        // another order.
        EigCore other = QV_TRY(eig_decompose(ah));
        // Marks columns already used, so a repeated eigenvalue takes a different column each time.
        std::vector<bool> taken(n, false);
        for (uint64_t i = 0; i < n; ++i) {
            double best = std::numeric_limits<double>::max();
            std::optional<uint64_t> chosen;
            for (uint64_t j = 0; j < n; ++j) {
                if (taken[j]) continue;
                const Complex mu = other.values[j], l = core.values[i];
                // This is the distance from mu to the conjugate of l, hence the plus sign: for l =
                // 1+2i and mu = 1-2i it is 0.
                const double dist = std::hypot(mu.real() - l.real(), mu.imag() + l.imag());
                if (dist < best) {
                    best = dist;
                    chosen = j;
                }
            }
            // NaN distances never compare below best, so nothing is chosen and the column of the
            // same index is used.
            const uint64_t j = chosen.value_or(i);
            taken[j] = true;
            std::copy_n(other.vectors.data() + j * n, n, w.data() + i * n);
        }
    }
    for (uint64_t i = 0; i < n; ++i) {
        Complex s = 0;
        for (uint64_t k = 0; k < n; ++k) s += mul(w[k + i * n], core.vectors[k + i * n]);
        if (std::isfinite(s.real()) && std::isfinite(s.imag()) && modulus(s) > kTiny) {
            const double q = s.real() * s.real() + s.imag() * s.imag();
            for (uint64_t k = 0; k < n; ++k) w[k + i * n] = mul(w[k + i * n], s) / q;
        }
    }
    return w;
}

}  // namespace

// The list is the eigenvalue column, then D (or the column again in vector form), then V, and W if
// requested. The matrix must be square; an empty one gives 0 x 0 tensors in every position, with
// the same count as a normal result.
qv::Result<std::vector<Value>, RuntimeError> eig_evaluate(const FactorErrors& e, CMatrix a, bool vector, bool left) {
    if (a.rows != a.cols)
        return qv::fail(e.input(std::string(e.table.builtin()) + ": input matrix must be square"));
    const uint64_t n = a.rows;
    std::vector<Value> out;
    if (n == 0) {
        for (int i = 0; i < (left ? 4 : 3); ++i) out.push_back(Value(*make_tensor({}, {0, 0})));
        return out;
    }
    auto core = eig_decompose(a);
    if (!core) return qv::fail(e.internal_error(std::string(e.table.builtin()) + ": " + core.error()));
    // One imaginary part above kTiny makes the eigenvalue outputs complex as a whole; otherwise
    // the small remainders are cleared so that D and the column agree.
    bool real = true;
    for (const Complex& l : core->values)
        if (std::abs(l.imag()) > kTiny) real = false;
    CMatrix d{n, 1, core->values};
    CMatrix diag{n, n, std::vector<Complex>(n * n, Complex(0, 0))};
    for (uint64_t k = 0; k < n; ++k) diag.data[k + k * n] = core->values[k];
    if (real) {
        for (Complex& z : d.data) z = z.real();
        for (Complex& z : diag.data) z = z.real();
        out.push_back(QV_TRY(matrix_value(e, d)));
        out.push_back(vector ? out[0] : QV_TRY(matrix_value(e, diag)));
    } else {
        out.push_back(QV_TRY(complex_value(e, d.data, n, 1)));
        out.push_back(vector ? out[0] : QV_TRY(complex_value(e, diag.data, n, n)));
    }
    // The vectors do not follow the real flag; matrix_value receives them in complex form either
    // way.
    out.push_back(QV_TRY(matrix_value(e, CMatrix{n, n, core->vectors})));
    if (left) {
        // This needs the original matrix for the A^H route, so a has to stay unmodified up to
        // here.
        auto w = left_vectors(a, *core);
        if (!w)
            return qv::fail(e.internal_error(std::string(e.table.builtin()) +
                                             ": unable to compute left eigenvectors for the requested matrix"));
        out.push_back(QV_TRY(matrix_value(e, CMatrix{n, n, std::move(w).value()})));
    }
    return out;
}

// ---- svd: the library's decomposition, ordered and completed here.

namespace {

template <class T>
T candidate(uint64_t j, uint64_t r, uint64_t p) {
    // Every column is a cyclic shift of the same p numbers, so the result is repeatable from run
    // to run. With p = 3, j = 4 and r = 1, l is 5 mod 3 = 2.
    const double l = static_cast<double>((j + r) % p);
    if constexpr (std::is_same_v<T, double>) {
        return std::sin(l * 1.337);
    } else {
        return T(std::cos(l * 1.137), std::sin(l * 0.911));
    }
}

template <class T>
double abs2(T x) {
    return std::norm(x);
}
// The overloads keep T unchanged; std::conj of a double would return a complex number and break
// the real instantiation.
inline double conj_of(double x) { return x; }
inline Complex conj_of(Complex x) { return std::conj(x); }

// Columns c.. of the p-by-t matrix q filled with orthonormal vectors (modified Gram-Schmidt).
template <class T>
std::vector<T> orthonormal_completion(std::vector<T> q, uint64_t p, uint64_t c, uint64_t t) {
    // The first c columns must already be orthonormal, with p entries each and no gaps, since
    // resize appends the new columns behind them. Both callers keep t at or below p, as no more
    // than p orthonormal vectors of length p exist.
    if (c >= t) return q;
    if (p == 0) return {};
    q.resize(p * t, T(0));
    uint64_t i = c;
    std::vector<T> v(p);
    // Subtracts from a trial vector its part along each finished column, then stores the rest at
    // unit length as column i. It reads i by reference, so a caller has to advance i after a
    // success for the next column to see this one.
    auto try_column = [&](auto make) {
        for (uint64_t r = 0; r < p; ++r) v[r] = make(r);
        for (uint64_t col = 0; col < i; ++col) {
            const T* qc = q.data() + col * p;
            T dot(0);
            for (uint64_t r = 0; r < p; ++r) dot += conj_of(qc[r]) * v[r];
            for (uint64_t r = 0; r < p; ++r) v[r] -= qc[r] * dot;
        }
        double nrm = 0;
        for (uint64_t r = 0; r < p; ++r) nrm += abs2(v[r]);
        nrm = std::sqrt(nrm);
        // What is left of a vector inside the existing span is only rounding noise, and scaling it
        // up would give a column that is not orthogonal. NaN is rejected here as well.
        if (!(nrm > 1e-10)) return false;
        for (uint64_t r = 0; r < p; ++r) q[r + i * p] = v[r] / nrm;
        return true;
    };
    // Unit vectors are tried first, the generated candidates after them. With p = 2 and a first
    // column (1, 0), j = 0 leaves nothing and is rejected, and j = 1 gives (0, 1).
    for (uint64_t j = 0; i < t && j <= 6 * p; ++j) {
        const bool ok = j < p ? try_column([&](uint64_t r) { return T(r == j ? 1.0 : 0.0); })
                              : try_column([&](uint64_t r) { return candidate<T>(j, r, p); });
        if (ok) ++i;
    }
    for (; i < t; ++i) try_column([&](uint64_t r) { return T(r == i % p ? 1.0 : 0.0); });
    return q;
}

// Returns the singular values, S (or the values again in vector form), U and V; for non-empty
// input with vectors off, the values alone. T is double or Complex, and the real case stays in
// real arithmetic to the end.
template <class T>
qv::Result<std::vector<Value>, RuntimeError> svd_of(const FactorErrors& e, const std::vector<T>& a, uint64_t m,
                                                    uint64_t n, bool economy, bool vector, bool vectors) {
    const uint64_t k = std::min(m, n);
    std::vector<double> s;
    std::vector<T> u, v;  // m x k and n x k
    // The library refuses NaN data: every singular value and vector is then NaN.
    const bool nan = std::any_of(a.begin(), a.end(), [](const T& x) { return std::isnan(std::abs(x)); });
    if (k > 0 && nan) {
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        s.assign(k, kNaN);
        // The values-only NaN result has the same shapes as the normal one below: a number for k =
        // 1, otherwise a k x 1 column.
        if (!vectors) {
            if (k == 1) return std::vector<Value>{Value(kNaN)};
            std::vector<Value> out;
            out.push_back(QV_TRY(real_value(e, std::move(s), k, 1)));
            return out;
        }
        u.assign(m * k, T(kNaN));
        v.assign(n * k, T(kNaN));
    }
    if (k > 0 && !nan && !vectors) {
        auto r = dl::singular_values(dl::column_major(a.data(), m, n));
        if (!r) return qv::fail(e.internal_error(std::string(e.table.builtin()) + ": " + r.error()));
        s = std::move(r).value();
        std::stable_sort(s.begin(), s.end(), [](double x, double y) { return x > y; });
        if (k == 1) return std::vector<Value>{Value(s[0])};
        std::vector<Value> out;
        out.push_back(QV_TRY(real_value(e, std::move(s), k, 1)));
        return out;
    }
    if (k > 0 && !nan) {
        auto r = dl::svd(dl::column_major(a.data(), m, n), dl::SvdVectors::Economy);
        if (!r) return qv::fail(e.internal_error(std::string(e.table.builtin()) + ": " + r.error()));
        s = std::move(r->s);
        // The library hands its values largest first; a stable sort keeps them when it does.
        std::vector<uint64_t> order(k);
        std::iota(order.begin(), order.end(), 0);
        // Sorting indices instead of values lets U and V follow the same order. For s = [1, 3]
        // order becomes [1, 0], and column 0 of U is then taken from the library's column 1.
        std::stable_sort(order.begin(), order.end(), [&](uint64_t x, uint64_t y) { return s[x] > s[y]; });
        const bool moved = !std::is_sorted(order.begin(), order.end());
        if (moved) {
            std::vector<double> sorted(k);
            for (uint64_t i = 0; i < k; ++i) sorted[i] = s[order[i]];
            s = std::move(sorted);
        }
        u.reserve(m * k);
        for (uint64_t i = 0; i < k; ++i) {
            const T* col = r->u.data() + order[i] * m;
            u.insert(u.end(), col, col + m);
        }
        // V = (V^H)^H restricted to k columns: V(r, i) = conj(vt(order[i], r)).
        v.reserve(n * k);
        for (uint64_t i = 0; i < k; ++i)
            for (uint64_t row = 0; row < n; ++row) {
                // vt is k x n, so singular vector order[i] is a row of it and successive entries
                // lie k apart.
                const T x = r->vt[order[i] + row * k];
                if constexpr (std::is_same_v<T, double>) {
                    v.push_back(x);
                } else {
                    v.push_back(std::conj(x));
                }
            }
    }
    // V is completed to n x n in the economy size too, because S keeps n columns for a wide
    // matrix.
    const uint64_t v_cols = std::max(k, n);
    v = orthonormal_completion(std::move(v), n, k, n);
    // Only a tall matrix in full size needs extra columns. For 9 x 5, U is 9 x 9 in full and 9 x 5
    // in economy size; for 5 x 9 k equals m, so U is already square.
    const uint64_t u_cols = (m > n && !economy) ? m : k;
    u = orthonormal_completion(std::move(u), m, k, u_cols);
    // Against NaN columns the completion rejects its trial vectors and leaves the added columns
    // zero, so both factors are filled again at their final size.
    if (nan) {
        std::fill(u.begin(), u.end(), T(std::numeric_limits<double>::quiet_NaN()));
        std::fill(v.begin(), v.end(), T(std::numeric_limits<double>::quiet_NaN()));
    }
    std::vector<Value> out;
    if (k == 1) {
        out.push_back(Value(s[0]));
    } else {
        const uint64_t rows = k;
        // An empty matrix gives a 0 x 0 result here, not 0 x 1.
        out.push_back(QV_TRY(real_value(e, s, rows, k == 0 ? 0 : 1)));
    }
    // S has to fit between U and V. For 9 x 5 it is 9 x 5 in full and 5 x 5 in economy size; for 5
    // x 9 it is 5 x 9 in both.
    const uint64_t srows = economy ? k : m;
    const uint64_t scols = !economy ? n : (m >= n ? k : n);
    std::vector<double> sm(srows * scols, 0.0);
    for (uint64_t j = 0; j < std::min({srows, scols, k}); ++j) sm[j + j * srows] = s[j];
    out.push_back(QV_TRY(real_value(e, std::move(sm), srows, scols)));
    // The vector form replaces S by the values, keeping U and V at indices 2 and 3.
    if (vector) out[1] = out[0];
    if constexpr (std::is_same_v<T, double>) {
        out.push_back(QV_TRY(real_value(e, std::move(u), m, u_cols)));
        out.push_back(QV_TRY(real_value(e, std::move(v), n, v_cols)));
    } else {
        out.push_back(QV_TRY(complex_value(e, std::move(u), m, u_cols)));
        out.push_back(QV_TRY(complex_value(e, std::move(v), n, v_cols)));
    }
    return out;
}

}  // namespace

// Accepts any value and brings it to one of two forms: complex input goes through factor_matrix,
// while real, integer and logical input becomes a double tensor, with scalars as 1 x 1. A device
// handle is gathered first so that the switch sees the host kind; other kinds are refused as
// unsupported.
qv::Result<std::vector<Value>, RuntimeError> svd_evaluate(const FactorErrors& e, Value a, bool economy, bool vector,
                                                          bool vectors) {
    if (a.is<GpuTensorHandle>()) {
        Tensor t = QV_TRY(la::gather_handle(e.table.builtin(), a.as<GpuTensorHandle>(), la::Pending::PassThrough));
        a = Value(std::move(t));
    }
    switch (a.kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: {
            CMatrix c = QV_TRY(factor_matrix(e, std::move(a)));
            return svd_of(e, c.data, c.rows, c.cols, economy, vector, vectors);
        }
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            Tensor t = a.is<Tensor>() ? a.take<Tensor>()
                       : a.is<LogicalArray>()
                           ? Tensor::from_logical(a.as<LogicalArray>())
                           : *make_tensor({a.is<bool>()  ? (a.as<bool>() ? 1.0 : 0.0)
                                           : a.is<double>() ? a.as<double>()
                                                            : la::int_as_double(a.as<marvex_builtins::IntValue>())},
                                          {1, 1});
            const auto [m, n] = QV_TRY(dims_2d(e, t.shape));
            return svd_of<double>(e, t.data.vec(), m, n, economy, vector, vectors);
        }
        default: return qv::fail(unsupported(e, a));
    }
}

}  // namespace marvex_runtime::builtins::math::linalg::factor
